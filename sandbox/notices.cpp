/*
 * Composes what klv-sandbox tells its user about the way it runs: a warning given before it
 * listens, and the notes given once its URL is known. Both come from the parsed options and are
 * returned as text for main to print. startupNotes joins the data location, the shell line for klv
 * and the line on Lean checks, while exposureWarning stands by itself.
 */
#include "sandbox/notices.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "text/loopback.h"

namespace sandbox {
namespace {

// WORD as the shell reads it back unchanged: quoted when it holds anything
// beyond letters, digits and /:._- (an IPv6 URL's brackets are glob patterns).
std::string shellWord(const std::string& word) {
  // The unsigned char matters: std::isalnum is undefined for negative values, which bytes beyond
  // ASCII can be.
  bool plain = std::all_of(word.begin(), word.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '/' || c == ':' || c == '.' || c == '_' || c == '-';
  });
  // all_of is true for an empty word, so that case is tested apart and comes out as '' instead of
  // vanishing from the command.
  if (plain && !word.empty()) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A relative name is resolved against the current directory: "data/../f.db" started in /srv shows
// as /srv/f.db. The cleanup works on the text alone and follows no symbolic links; if the
// directory cannot be found, the name is shown as given.
std::string dataLocation(const Options& options) {
  if (options.db == ":memory:") {
    return "in memory, lost when klv-sandbox stops (--db FILE keeps it in a file)";
  }
  std::error_code error;
  auto absolute = std::filesystem::absolute(options.db, error);
  return error ? options.db : absolute.lexically_normal().string();
}

// The line on how attachments are checked; empty when they are not. A
// command gets a warning: it runs what the forum's posters wrote.
std::string checkLine(const Options& options) {
  const LeanCheckSettings& checks = options.leanCheck;
  if (checks.mode == LeanCheckSettings::Mode::Simulate) {
    std::string line =
        "Lean checks: simulated, no Lean runs (sorry or admit fails; see --lean-check in "
        "klv-sandbox --help)";
    if (checks.delaySeconds > 0) {
      line += "; results show " + std::to_string(checks.delaySeconds) +
              " s after each write, on the forum's clock";
    }
    return line + "\n";
  }
  if (checks.mode != LeanCheckSettings::Mode::Command) return "";
  std::string command;
  // Each word is quoted by itself, so the printed command shows where its arguments begin and end.
  for (const auto& word : checks.words) command += (command.empty() ? "" : " ") + shellWord(word);
  std::string who = text::isLoopbackHost(options.host)
                        ? "whoever posts to this forum"
                        : "anyone who can reach " + options.host + " and posts to this forum";
  // The shift by 20 turns bytes into whole MiB, rounding down: 2147483648 gives 2048.
  return "Warning: --lean-check runs code from " + who +
         " on this machine: every Lean "
         "attachment goes to " +
         command + " (at most " + durationText(checks.limits.time) + " and " +
         std::to_string(checks.limits.memoryBytes >> 20) + " MiB each, " +
         std::to_string(checks.jobs) + " at once, " + std::to_string(checks.queue) + " waiting)\n";
}

}  // namespace

// Either TLS or a loopback host is enough for no warning; only a certificate's presence is tested
// here, not whether it loads.
std::optional<std::string> exposureWarning(const Options& options) {
  if (!options.tlsCert.empty() || text::isLoopbackHost(options.host)) return std::nullopt;
  return "warning: " + options.host +
         " is not a loopback address and TLS is off: API keys will cross the network in "
         "clear (add --tls-cert and --tls-key, or listen on 127.0.0.1)";
}

// URL must come without a final slash, since "/web/" is appended to it. It is quoted only in the
// export line, which is meant for a shell.
std::string startupNotes(const Options& options, const std::string& url, long pid) {
  std::string notes = "Forum data: " + dataLocation(options) + "\n";
  notes += "Point klv at it: export KLV_HOST=" + shellWord(url) + "\n";
  notes += "Watch it in a browser: " + url + "/web/\n";
  if (!options.tlsCert.empty()) {
    notes += "Trust its certificate: export SSL_CERT_FILE=<the CA certificate that signed it>\n";
  }
  notes += checkLine(options);
  notes += "Stop it: Ctrl-C or kill " + std::to_string(pid) +
           (options.exitOnStdinEof ? ", or close its standard input\n" : "\n");
  return notes;
}

}  // namespace sandbox
