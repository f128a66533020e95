// The command line of klv-sandbox: the options a run is given, and the one
// table of its flags. The help, the flag errors and their suggestions, the
// manual page's OPTIONS section and the bash, zsh and fish completion scripts
// all walk that table, so a flag is added in one place (see kFlags in
// options.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox/lean_check.h"
#include "sandbox/rate_limit.h"
#include "text/failure.h"

namespace sandbox {

struct Options {
  std::string host = "127.0.0.1";   // address to listen on
  int port = 8077;                  // 0: any free port
  std::string db = ":memory:";      // SQLite file, or memory
  std::string tlsCert, tlsKey;      // both set: serve HTTPS
  std::string seed;                 // the fixture loaded at start and by a reset
  std::optional<int64_t> clock;     // a fixed clock's start, Unix seconds
  std::vector<std::string> faults;  // fault rules armed at start, as given (checked)
  RateLimitSetting rateLimit;       // off unless given
  size_t journal = 1000;            // requests the journal keeps
  bool exitOnStdinEof = false;      // stop when standard input closes
  bool quiet = false;               // no start-up notes or request log on standard error
  // --lean-check and its settings. The program of a command is found at
  // start-up (see findProgram); until then `program` is empty.
  LeanCheckSettings leanCheck;
  std::string simulateOnly;  // the last flag given that only --lean-check simulate takes
  std::string commandOnly;   // the last flag given that only --lean-check COMMAND takes
  bool help = false;
  bool version = false;
};

// The most requests the journal may be asked to keep.
inline constexpr size_t kMaxJournal = 1000000;

// What the shells offer for a flag's value.
enum class ValueHint {
  None,   // a free value: nothing is offered
  File,   // a file name
  Words,  // one of the flag's words
};

// One flag of the command line.
struct Flag {
  std::string_view name;         // without the leading "--"
  char shorthand;                // the letter of "-h", or 0
  std::string_view value;        // its value's placeholder ("HOST:PORT"); empty for a switch
  std::string_view description;  // one or more sentences, without a final full stop
  std::string_view defaultText;  // the default as the help shows it; empty: none to show
  ValueHint hint;
  std::string_view words;  // for ValueHint::Words: the values, separated by blanks
  bool repeatable;         // each use adds to the option (completion offers it again)
  // Sets the option from the flag's value (empty for a switch); why the value
  // is unusable, as a message that names the flag.
  text::Result<void> (*apply)(Options& options, std::string_view value);
};

// Every flag, in the order the help lists them.
std::span<const Flag> flags();

// What klv-sandbox is, in a phrase (the manual page's NAME line).
extern const char kSummary[];
// What it does, in paragraphs separated by blank lines (the help's lead and
// the manual page's DESCRIPTION).
extern const char kDescription[];

// The text of --help: usage, description and every flag with its default.
std::string helpText();
// The short hint printed after a command-line error, one line.
std::string usageHint();

// The options ARGS (without the program name) ask for, or why they are
// wrong, in one line (with a suggestion when a flag was mistyped).
text::Result<Options> parseOptions(const std::vector<std::string>& args);

// The base URL clients use for a server listening on HOST:PORT.
std::string baseUrl(const Options& options, int port);

// HOST:PORT as given to --listen, IPv6 hosts in brackets.
std::string listenAddress(const Options& options);

}  // namespace sandbox
