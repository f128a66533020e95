// The command line of klv-sandbox.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/failure.h"

namespace sandbox {

struct Options {
  std::string host = "127.0.0.1";  // address to listen on
  int port = 8077;                 // 0: any free port
  std::string db = ":memory:";     // SQLite file, or memory
  std::string tlsCert, tlsKey;     // both set: serve HTTPS
  std::optional<int64_t> clock;    // a fixed clock's start, Unix seconds
  bool exitOnStdinEof = false;     // stop when standard input closes
  bool quiet = false;              // no start-up notes or request log on standard error
  bool help = false;
  bool version = false;
};

// The usage text printed by --help.
extern const char kUsage[];

// The options ARGS (without the program name) ask for, or why they are wrong.
text::Result<Options> parseOptions(const std::vector<std::string>& args);

// The base URL clients use for a server listening on HOST:PORT.
std::string baseUrl(const Options& options, int port);

// HOST:PORT as given to --listen, IPv6 hosts in brackets.
std::string listenAddress(const Options& options);

}  // namespace sandbox
