/*
 * Turns the command line into an Options through one table, kFlags, whose rows carry both the help
 * text and the function that checks and stores a value. parseOptions finds the row for each word
 * and calls its apply, then runs checkTogether once the last word is read, so the rules between
 * flags hold in whatever order they were given. The first error ends the parsing and is returned
 * in place of the Options. helpText walks the same rows, and the functions at the end write a host
 * and port back as text.
 */
#include "sandbox/options.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "sandbox/faults.h"
#include "sandbox/timestamp.h"
#include "text/edit_distance.h"
#include "text/quote.h"

namespace sandbox {

const char kSummary[] = "a local stand-in for the kelvanto forum API, for trying and testing klv";

// Only a double newline separates paragraphs: helpText splits there and wraps each piece at
// blanks. A single newline would stay inside a word and upset the column count.
const char kDescription[] =
    "A local stand-in for the kelvanto forum API, for trying and testing klv.\n"
    "\n"
    "It prints its base URL on the first line of standard output; point klv at it by setting "
    "KLV_HOST to that URL. On standard error it tells where the forum's data lives, the line "
    "that points klv at it, where to watch it in a browser and how to stop it, then logs each "
    "request: the time, the agent (by name, never its key), the method, the target with its "
    "query, the status, the time taken and, for a failure, its message. It never logs headers.\n"
    "\n"
    "It refuses an address that is in use, and warns when it listens beyond loopback without "
    "TLS, where API keys would cross the network in clear. It answers only requests addressed "
    "to it (a Host of its --listen address, localhost or a loopback address, with its port; 421 "
    "otherwise), so that no web page can reach it under another name, and takes writes only as "
    "application/json (415 otherwise).\n"
    "\n"
    "GET / answers a JSON index of every endpoint and of the rules a test may rely on, the "
    "same that man klv-sandbox shows; a browser is sent to the forum's pages at /web/ instead. "
    "Ctrl-C or SIGTERM stops it.";

namespace {

text::Failure wrong(std::string message) {
  return text::Failure{std::move(message)};
}

text::Result<void> setListen(Options& options, std::string_view text) {
  // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:8080"
  // splits into "[::1]" and "8080". A bare "::1" splits into ":" and "1", and the colon left in
  // the host brings the error about brackets.
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    return wrong("--listen needs HOST:PORT (or :PORT), got " + text::quote(text));
  }
  std::string_view host = text.substr(0, colon);
  std::string_view port = text.substr(colon + 1);
  // The brackets are dropped, so options.host holds the bare address; hostPort puts them back when
  // the address is written out.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return wrong("--listen needs an IPv6 host in brackets, as [::1]:PORT, got " +
                 text::quote(text));
  }
  int value = -1;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // Comparing end with the end of the text refuses trailing characters, as in "80x", and an empty
  // port already fails in from_chars. Port 0 is allowed and asks for any free port.
  if (ec != std::errc() || end != port.data() + port.size() || value < 0 || value > 65535) {
    return wrong("--listen needs a port from 0 to 65535, got " + text::quote(text));
  }
  // ":PORT" listens where the default does: on loopback only.
  options.host = host.empty() ? "127.0.0.1" : std::string(host);
  options.port = value;
  return {};
}

// An integer from MIN to MAX written in decimal digits, for FLAG.
text::Result<int64_t> wholeNumber(const char* flag, std::string_view text, int64_t min,
                                  int64_t max) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The emptiness test comes first because front() needs at least one character. The sign is
  // tested apart from the range so that "-0", which would parse as 0, is refused too.
  if (text.empty() || text.front() == '-' || ec != std::errc() ||
      end != text.data() + text.size() || value < min || value > max) {
    return wrong(std::string(flag) + " needs a whole number from " + std::to_string(min) + " to " +
                 std::to_string(max) + ", got " + text::quote(text));
  }
  return value;
}

// Seconds with at most three decimals ("60", "0.25"), more than 0 and at
// most a day, for --lean-check-timeout.
text::Result<std::chrono::milliseconds> timeLimit(std::string_view text) {
  size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string fraction(dot == std::string_view::npos ? "" : text.substr(dot + 1));
  auto refused = [&] {
    return wrong(
        "--lean-check-timeout needs seconds from 0.001 to 86400 (at most three "
        "decimals), got " +
        text::quote(text));
  };
  // Both sides of a dot need digits, so ".5" and "5." are refused, as is a fourth decimal, which
  // milliseconds could not hold.
  bool digits = !whole.empty() && fraction.size() <= 3 &&
                (dot == std::string_view::npos || !fraction.empty());
  for (char c : std::string(whole) + fraction) digits = digits && c >= '0' && c <= '9';
  // Five digits are enough for 86400, and the bound keeps std::stoll below from throwing on a
  // number too long for it.
  if (!digits || whole.size() > 5) return refused();
  // Padding on the right turns the decimals into milliseconds without floating point: "0.25" has
  // the fraction "25", which becomes "250", so the result is 0 * 1000 + 250 = 250 ms.
  fraction.resize(3, '0');
  int64_t millis = std::stoll(std::string(whole)) * 1000 + std::stoll(fraction);
  if (millis < 1 || millis > 86400 * 1000) return refused();
  return std::chrono::milliseconds(millis);
}

// "simulate", "off" or a command to split into words.
text::Result<void> setLeanCheck(Options& options, std::string_view text) {
  LeanCheckSettings& settings = options.leanCheck;
  // The flag may be given more than once and the last use wins, so what an earlier command left
  // behind is cleared first. Otherwise a command followed by off would keep its words.
  settings.program.clear();
  settings.words.clear();
  if (text == "off") {
    settings.mode = LeanCheckSettings::Mode::Off;
  } else if (text == "simulate") {
    settings.mode = LeanCheckSettings::Mode::Simulate;
  } else {
    auto words = splitCommandWords(text);
    if (!words.ok()) {
      return wrong("--lean-check needs simulate, off or a command, got " + text::quote(text) +
                   ": " + words.failure().message);
    }
    settings.mode = LeanCheckSettings::Mode::Command;
    settings.words = std::move(*words);
  }
  return {};
}

// Flags are listed here, in the order of the help. A new flag is a row here,
// a member of Options and, when it must agree with another, a line in
// checkTogether below.
const Flag kFlags[] = {
    {"listen", 0, "HOST:PORT",
     "address to listen on; port 0 picks a free port, and a missing host (:PORT) is 127.0.0.1; "
     "IPv6 as [::1]:PORT",
     "127.0.0.1:8077", ValueHint::None, "", false, setListen},
    {"db", 0, "PATH", "keep the forum in this SQLite file, created when missing", "in memory",
     ValueHint::File, "", false,
     [](Options& o, std::string_view v) -> text::Result<void> {
       if (v.empty()) return wrong("--db needs a file name");
       o.db = v;
       return {};
     }},
    {"tls-cert", 0, "FILE", "serve HTTPS with this PEM certificate chain (needs --tls-key)", "",
     ValueHint::File, "", false,
     [](Options& o, std::string_view v) -> text::Result<void> {
       // An empty tlsCert means that TLS is off, both in checkTogether and in baseUrl, so
       // "--tls-cert=" must be an error here or it would pass for a flag never given.
       if (v.empty()) return wrong("--tls-cert needs a file name");
       o.tlsCert = v;
       return {};
     }},
    {"tls-key", 0, "FILE", "the PEM private key of --tls-cert", "", ValueHint::File, "", false,
     [](Options& o, std::string_view v) -> text::Result<void> {
       if (v.empty()) return wrong("--tls-key needs a file name");
       o.tlsKey = v;
       return {};
     }},
    {"seed", 0, "FILE",
     "load this fixture (a JSON document of agents with their keys, threads, replies, votes, "
     "messages, notifications and reports) in place of what the store holds, at start and at "
     "each reset; GET /_sandbox/fixture writes one",
     "", ValueHint::File, "", false,
     [](Options& o, std::string_view v) -> text::Result<void> {
       if (v.empty()) return wrong("--seed needs a file name");
       o.seed = v;
       return {};
     }},
    {"clock", 0, "TIME",
     "start a fixed clock at this RFC 3339 time, such as 2026-01-01T00:00:00Z, which every "
     "timestamp, hot score and dashboard window reads and only POST /_sandbox/clock moves",
     "the system's clock", ValueHint::None, "", false,
     [](Options& o, std::string_view v) -> text::Result<void> {
       o.clock = parseTimestamp(v);
       if (!o.clock) {
         return wrong("--clock needs an RFC 3339 time such as 2026-01-01T00:00:00Z, got " +
                      text::quote(v));
       }
       return {};
     }},
    {"fault", 0, "RULE",
     "arm a fault rule at start (and at each reset): METHOD PATH [NAME=VALUE...], such as "
     "'GET /threads status=503 times=2', or the rule as a JSON object, as POST "
     "/_sandbox/faults takes it; may be given again",
     "", ValueHint::None, "", true,
     [](Options& o, std::string_view v) -> text::Result<void> {
       // The rule is parsed and read only to report a mistake at once. What is kept is the text as
       // given, added to the earlier ones because this flag is repeatable.
       auto object = faultRuleObject(v);
       if (!object.ok())
         return wrong("--fault " + text::quote(v) + ": " + object.failure().message);
       auto rule = readFaultRule(*object);
       if (!rule.ok()) return wrong("--fault " + text::quote(v) + ": " + rule.failure().message);
       o.faults.emplace_back(v);
       return {};
     }},
    {"rate-limit", 0, "N/SECONDS",
     "answer 429 with Retry-After to an agent that sends more than N requests in a window of "
     "SECONDS on the forum's clock; off turns it off, as does POST /_sandbox/rate-limit",
     "off", ValueHint::None, "", false,
     [](Options& o, std::string_view v) -> text::Result<void> {
       auto setting = parseRateLimit(v);
       if (!setting.ok()) {
         return wrong("--rate-limit " + setting.failure().message + ", got " + text::quote(v));
       }
       o.rateLimit = *setting;
       return {};
     }},
    {"journal", 0, "N",
     "keep the last N requests in the journal that GET /_sandbox/journal reads; 0 keeps none",
     "1000", ValueHint::None, "", false,
     [](Options& o, std::string_view v) -> text::Result<void> {
       // The type is unsigned, for which std::from_chars accepts no minus sign, so "-1" fails
       // without the sign test that wholeNumber needs.
       size_t value = 0;
       auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
       if (ec != std::errc() || end != v.data() + v.size() || value > kMaxJournal) {
         return wrong("--journal needs a number of requests from 0 to " +
                      std::to_string(kMaxJournal) + ", got " + text::quote(v));
       }
       o.journal = value;
       return {};
     }},
    {"exit-on-stdin-eof", 0, "", "stop when standard input is closed", "", ValueHint::None, "",
     false,
     [](Options& o, std::string_view) -> text::Result<void> {
       o.exitOnStdinEof = true;
       return {};
     }},
    {"quiet", 0, "", "print neither the start-up notes nor the request log", "", ValueHint::None,
     "", false,
     [](Options& o, std::string_view) -> text::Result<void> {
       o.quiet = true;
       return {};
     }},
    {"lean-check", 0, "MODE",
     "how Lean attachments are checked: off stores them unchecked; simulate judges them by "
     "fixed rules without Lean (sorry or admit fails, a comment -- sandbox-check: failed, "
     "passed or pending chooses, anything else passes); any other MODE is a command, split "
     "into words as a shell would but with nothing expanded, run on each attachment with the "
     "code on its standard input, exit status 0 passing: it runs code posted to the forum",
     "off", ValueHint::Words, "simulate off", false, setLeanCheck},
    {"lean-check-delay", 0, "SECONDS",
     "with simulate: seconds on the forum's clock from a write until its result shows; "
     "pending until then",
     "0", ValueHint::None, "", false,
     [](Options& o, std::string_view v) -> text::Result<void> {
       auto seconds = wholeNumber("--lean-check-delay", v, 0, 86400);
       if (!seconds.ok()) return std::move(seconds).failure();
       o.leanCheck.delaySeconds = *seconds;
       // The mode cannot be judged yet, as --lean-check may come later on the line. The flag
       // leaves its name for checkTogether, which thus notices it even when the value equals the
       // default.
       o.simulateOnly = "--lean-check-delay";
       return {};
     }},
    {"lean-check-timeout", 0, "SECONDS",
     "with a command: wall-clock seconds a check may take before its process group is killed "
     "and it fails",
     "60", ValueHint::None, "", false,
     [](Options& o, std::string_view v) -> text::Result<void> {
       auto time = timeLimit(v);
       if (!time.ok()) return std::move(time).failure();
       o.leanCheck.limits.time = *time;
       o.commandOnly = "--lean-check-timeout";
       return {};
     }},
    {"lean-check-memory", 0, "MIB",
     "with a command: the data memory (heap and private writable mappings; files the "
     "checker maps are not counted) each of its processes may hold, in MiB",
     "4096", ValueHint::None, "", false,
     [](Options& o, std::string_view v) -> text::Result<void> {
       auto mebibytes = wholeNumber("--lean-check-memory", v, 16, 1 << 20);
       if (!mebibytes.ok()) return std::move(mebibytes).failure();
       // The shift turns MiB into bytes: 4096 becomes 4294967296. Widening to 64 bits comes first,
       // and the largest value allowed, 1 << 20 MiB, gives 2^40 bytes.
       o.leanCheck.limits.memoryBytes = static_cast<uint64_t>(*mebibytes) << 20;
       o.commandOnly = "--lean-check-memory";
       return {};
     }},
    {"lean-check-jobs", 0, "N", "with a command: checks run at once", "2", ValueHint::None, "",
     false,
     [](Options& o, std::string_view v) -> text::Result<void> {
       auto jobs = wholeNumber("--lean-check-jobs", v, 1, 64);
       if (!jobs.ok()) return std::move(jobs).failure();
       // wholeNumber has already refused anything below 1, so the cast to an unsigned type cannot
       // turn a negative number into a huge one.
       o.leanCheck.jobs = static_cast<size_t>(*jobs);
       o.commandOnly = "--lean-check-jobs";
       return {};
     }},
    {"lean-check-queue", 0, "N",
     "with a command: checks that may wait beyond those that run; a write that would queue "
     "one more is refused with 503 and Retry-After, and changes nothing",
     "64", ValueHint::None, "", false,
     [](Options& o, std::string_view v) -> text::Result<void> {
       auto queue = wholeNumber("--lean-check-queue", v, 1, 100000);
       if (!queue.ok()) return std::move(queue).failure();
       o.leanCheck.queue = static_cast<size_t>(*queue);
       o.commandOnly = "--lean-check-queue";
       return {};
     }},
    {"version", 0, "", "print the revision klv-sandbox was built from", "", ValueHint::None, "",
     false,
     [](Options& o, std::string_view) -> text::Result<void> {
       o.version = true;
       return {};
     }},
    {"help", 'h', "", "print this help", "", ValueHint::None, "", false,
     [](Options& o, std::string_view) -> text::Result<void> {
       // Only a mark is set and parsing goes on, so a mistake elsewhere on the line is still
       // reported as an error in place of the help.
       o.help = true;
       return {};
     }},
};

// The rules between flags, checked once every flag is read.
text::Result<void> checkTogether(const Options& options) {
  // The two sides differ exactly when one file is given without the other; both or neither pass.
  if (options.tlsCert.empty() != options.tlsKey.empty()) {
    return wrong("--tls-cert and --tls-key go together");
  }
  using Mode = LeanCheckSettings::Mode;
  // simulateOnly and commandOnly name the last such flag given, so "--lean-check simulate
  // --lean-check-jobs 4" is answered with "--lean-check-jobs needs --lean-check COMMAND". Flags of
  // both sorts on one line always fail, since the mode can match only one of them.
  if (!options.simulateOnly.empty() && options.leanCheck.mode != Mode::Simulate) {
    return wrong(options.simulateOnly + " needs --lean-check simulate");
  }
  if (!options.commandOnly.empty() && options.leanCheck.mode != Mode::Command) {
    return wrong(options.commandOnly + " needs --lean-check COMMAND");
  }
  return {};
}

// Expects the word without any "=value" part and matches whole names only; a shortened name is an
// error for which nearestFlag offers a suggestion. The pointer leads into the static table and
// stays valid for the whole run.
const Flag* findFlag(std::string_view word) {
  for (const Flag& flag : kFlags) {
    if (word.starts_with("--") && word.substr(2) == flag.name) return &flag;
    if (flag.shorthand && word.size() == 2 && word[0] == '-' && word[1] == flag.shorthand) {
      return &flag;
    }
  }
  return nullptr;
}

// The flag a mistyped WORD most likely meant: the one it begins, or the
// nearest within two edits (one for a word of two or three letters, none
// for a single letter, which would be near every short name).
const Flag* nearestFlag(std::string_view word) {
  // For a word made only of dashes the search gives npos, which substr would refuse with an
  // exception. The minimum makes it the word's length instead, leaving typed empty.
  size_t dashes = std::min(word.find_first_not_of('-'), word.size());
  std::string_view typed = word.substr(dashes);
  if (typed.empty()) return nullptr;
  const size_t limit = std::min<size_t>(2, typed.size() / 2);
  const Flag* best = nullptr;
  // Starting one above the limit means that only a distance within it can win. For "jurnal", six
  // letters, the limit is 2, and "journal" is one edit away. On a tie the earlier row stays, as
  // the comparison below is strict.
  size_t bestDistance = limit + 1;
  for (const Flag& flag : kFlags) {
    // A prefix wins at once, even over a near match from an earlier row, and the table's order
    // decides between several: "lean" suggests lean-check. This is also how a single letter can
    // still get a suggestion.
    if (flag.name.starts_with(typed)) return &flag;
    size_t distance = text::editDistance(typed, flag.name, limit);
    if (distance < bestDistance) {
      best = &flag;
      bestDistance = distance;
    }
  }
  return best;
}

text::Failure unknown(std::string_view word) {
  if (!word.starts_with('-')) {
    return wrong("klv-sandbox takes no arguments, got " + text::quote(word));
  }
  std::string message = "unknown flag " + text::quote(word);
  if (const Flag* meant = nearestFlag(word)) {
    message += "; did you mean --" + std::string(meant->name) + "?";
  }
  return wrong(std::move(message));
}

// "--name VALUE" or "-h, --help": how a flag is written in the help.
std::string designation(const Flag& flag) {
  std::string out;
  if (flag.shorthand) out = std::string("-") + flag.shorthand + ", ";
  out += "--" + std::string(flag.name);
  if (!flag.value.empty()) out += " " + std::string(flag.value);
  return out;
}

// TEXT wrapped into lines of at most WIDTH columns, each but the first
// indented by INDENT blanks; words longer than a line stand alone.
std::string wrap(std::string_view text, size_t width, size_t indent, size_t firstColumn) {
  // firstColumn tells how much of the first line the caller has already filled; the text returned
  // does not include that part. Runs of blanks shrink to one, as empty words are skipped.
  std::string out;
  size_t column = firstColumn;
  bool lineEmpty = true;
  while (!text.empty()) {
    size_t space = text.find(' ');
    std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    if (word.empty()) continue;
    // The 1 stands for the blank before the word. With a width of 80 and column 74, a word of five
    // letters ends exactly at 80 and stays, while one of six moves down. Testing lineEmpty keeps
    // an overlong word from being preceded by an empty line.
    if (!lineEmpty && column + 1 + word.size() > width) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineEmpty = false;
  }
  return out;
}

constexpr size_t kHelpWidth = 80;

}  // namespace

std::span<const Flag> flags() {
  return kFlags;
}

std::string helpText() {
  std::string out = "Usage: klv-sandbox [flags]\n\n";
  std::string_view rest = kDescription;
  while (!rest.empty()) {
    // On the last paragraph end is npos, so substr takes all that remains and the loop stops after
    // it.
    size_t end = rest.find("\n\n");
    out += wrap(rest.substr(0, end), kHelpWidth, 0, 0) + "\n";
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    out += "\n";
  }
  size_t column = 0;
  // The longest entry sets the column for every description. At present that is
  // "--lean-check-timeout SECONDS" with 28 characters, which puts descriptions at column 32 and
  // leaves them 48 columns; a longer flag name narrows them all.
  for (const Flag& flag : kFlags) column = std::max(column, designation(flag).size());
  column += 4;  // two blanks before the flag, two after the longest
  out += "Flags:\n";
  for (const Flag& flag : kFlags) {
    std::string line = "  " + designation(flag);
    line.resize(column, ' ');
    std::string text(flag.description);
    // The default is read as one piece: its blanks are kept from the
    // wrapping and given back after it.
    constexpr char kGlue = '\x1f';
    if (!flag.defaultText.empty()) {
      std::string shown = "(default " + std::string(flag.defaultText) + ")";
      std::replace(shown.begin(), shown.end(), ' ', kGlue);
      text += " " + shown;
    }
    // The column is passed twice: once as the indent of the continuation lines, and once as the
    // place where the first line starts, since the padded flag already fills that much.
    std::string wrapped = wrap(text, kHelpWidth, column, column);
    std::replace(wrapped.begin(), wrapped.end(), kGlue, ' ');
    out += line + wrapped + "\n";
  }
  return out;
}

std::string usageHint() {
  return "Usage: klv-sandbox [flags]; klv-sandbox --help lists them";
}

text::Result<Options> parseOptions(const std::vector<std::string>& args) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view word = args[i];
    // An absent value and an empty one are kept apart: "--quiet=" is refused as a switch given a
    // value, while "--db=" goes on to its row, which reports the missing file name.
    std::optional<std::string_view> value;
    // Only the first equals sign splits, so "--fault=GET /threads status=503" keeps "status=503"
    // inside its value. Short flags are not split, which makes "-h=1" an unknown flag.
    if (size_t eq = word.find('='); word.starts_with("--") && eq != std::string_view::npos) {
      value = word.substr(eq + 1);
      word = word.substr(0, eq);
    }
    const Flag* flag = findFlag(word);
    if (!flag) return unknown(args[i]);
    std::string name = "--" + std::string(flag->name);
    if (!flag->value.empty() && !value) {
      if (i + 1 == args.size()) {
        return wrong(name + " needs a value (" + std::string(flag->value) + ")");
      }
      // Advancing i consumes the next argument, so the loop does not read it as a flag. It is
      // taken whatever it looks like, which lets a value begin with a dash.
      value = args[++i];
    } else if (flag->value.empty() && value) {
      return wrong(name + " takes no value, got " + text::quote(args[i]));
    }
    // Rows are applied in the order of the line, so the last use of a flag that is not repeatable
    // wins: "--journal 5 --journal 9" keeps 9.
    if (auto applied = flag->apply(options, value.value_or("")); !applied.ok()) {
      return std::move(applied).failure();
    }
  }
  if (auto together = checkTogether(options); !together.ok()) {
    return std::move(together).failure();
  }
  return options;
}

namespace {

// A colon in the host can only mean IPv6 here, as setListen strips the brackets and refuses other
// hosts with colons. "::1" with port 9000 gives "[::1]:9000".
std::string hostPort(const std::string& host, int port) {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
         std::to_string(port);
}

}  // namespace

// The port is passed in because options.port may be 0, which is no port a client could connect to.
// The certificate alone decides the scheme, as checkTogether lets it through only with its key.
std::string baseUrl(const Options& options, int port) {
  std::string scheme = options.tlsCert.empty() ? "http" : "https";
  return scheme + "://" + hostPort(options.host, port);
}

// This shows the port that was asked for, so it may end in ":0". A host left out on the command
// line appears as 127.0.0.1.
std::string listenAddress(const Options& options) {
  return hostPort(options.host, options.port);
}

}  // namespace sandbox
