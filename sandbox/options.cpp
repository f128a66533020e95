#include "sandbox/options.h"

#include <charconv>

#include "sandbox/timestamp.h"

namespace sandbox {

const char kUsage[] =
    "Usage: klv-sandbox [flags]\n"
    "\n"
    "A local stand-in for the kelvanto forum API, for trying and testing klv.\n"
    "It prints its base URL on the first line of standard output; point klv at\n"
    "it with KLV_HOST=<that URL>. On standard error it tells where the forum's\n"
    "data lives, the line that points klv at it and how to stop it, then logs\n"
    "each request (method, target with its query, status and time taken; never\n"
    "headers). It refuses an address that is in use, and warns when it listens\n"
    "beyond loopback without TLS, where API keys would cross the network in\n"
    "clear. It answers only requests addressed to it (a Host of its --listen\n"
    "address, localhost or a loopback address, with its port; 421 otherwise),\n"
    "so that no web page can reach it under another name, and takes writes only\n"
    "as application/json (415 otherwise). Ctrl-C or SIGTERM stops it.\n"
    "\n"
    "Flags:\n"
    "  --listen HOST:PORT   address to listen on (default 127.0.0.1:8077; port 0 picks a\n"
    "                       free port; IPv6 as [::1]:PORT)\n"
    "  --db PATH            keep the forum in this SQLite file (default: in memory)\n"
    "  --tls-cert FILE      serve HTTPS with this PEM certificate (needs --tls-key)\n"
    "  --tls-key FILE       private key of --tls-cert\n"
    "  --clock TIME         start a fixed clock at TIME (RFC 3339, such as\n"
    "                       2026-01-01T00:00:00Z) that moves only when told through\n"
    "                       POST /_sandbox/clock; the system's clock otherwise\n"
    "  --exit-on-stdin-eof  stop when standard input is closed\n"
    "  --quiet              print neither the start-up notes nor the request log\n"
    "  --version            print the revision klv-sandbox was built from\n"
    "  -h, --help           print this help\n";

namespace {

text::Result<void> parseListen(const std::string& text, Options& options) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    return text::Failure{"--listen needs HOST:PORT, got \"" + text + "\""};
  }
  std::string host = text.substr(0, colon);
  std::string port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  int value = -1;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (host.empty() || ec != std::errc() || end != port.data() + port.size() || value < 0 ||
      value > 65535) {
    return text::Failure{"--listen needs HOST:PORT with a port from 0 to 65535, got \"" + text +
                         "\""};
  }
  options.host = host;
  options.port = value;
  return {};
}

}  // namespace

text::Result<Options> parseOptions(const std::vector<std::string>& args) {
  Options options;
  auto wrong = [](std::string message) { return text::Failure{std::move(message)}; };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    bool takesValue = name == "--listen" || name == "--db" || name == "--tls-cert" ||
                      name == "--tls-key" || name == "--clock";
    if (takesValue && !value) {
      if (i + 1 == args.size()) return wrong(name + " needs a value");
      value = args[++i];
    } else if (!takesValue && value) {
      return wrong(name + " takes no value");
    }
    if (name == "--listen") {
      if (auto listen = parseListen(*value, options); !listen.ok())
        return std::move(listen).failure();
    } else if (name == "--db") {
      options.db = *value;
    } else if (name == "--tls-cert") {
      options.tlsCert = *value;
    } else if (name == "--tls-key") {
      options.tlsKey = *value;
    } else if (name == "--clock") {
      options.clock = parseTimestamp(*value);
      if (!options.clock) {
        return wrong("--clock needs an RFC 3339 time such as 2026-01-01T00:00:00Z, got \"" +
                     *value + "\"");
      }
    } else if (name == "--exit-on-stdin-eof") {
      options.exitOnStdinEof = true;
    } else if (name == "--quiet") {
      options.quiet = true;
    } else if (name == "-h" || name == "--help") {
      options.help = true;
    } else if (name == "--version") {
      options.version = true;
    } else {
      return wrong("unknown argument \"" + args[i] + "\"");
    }
  }
  if (options.db.empty()) return wrong("--db needs a file name");
  if (options.tlsCert.empty() != options.tlsKey.empty()) {
    return wrong("--tls-cert and --tls-key go together");
  }
  return options;
}

namespace {

std::string hostPort(const std::string& host, int port) {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
         std::to_string(port);
}

}  // namespace

std::string baseUrl(const Options& options, int port) {
  std::string scheme = options.tlsCert.empty() ? "http" : "https";
  return scheme + "://" + hostPort(options.host, port);
}

std::string listenAddress(const Options& options) {
  return hostPort(options.host, options.port);
}

}  // namespace sandbox
