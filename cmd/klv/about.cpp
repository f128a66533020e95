/*
 * Keeps the facts of the help in constant tables and joins part of them into the root's long text.
 * The views and spans handed out point at static data, so callers may keep them without copying;
 * only rootLongText builds a new string. The KLV_ macros are joined to their neighbours as
 * adjacent literals, so they must expand to string literals.
 */
#include "cmd/klv/about.h"

#include <algorithm>

namespace klv {
namespace {

// An entry without a third value has inHelp false and stays out of rootLongText. That function
// indents only the first line of a description, so an entry marked true should fit on one line.
constexpr Variable kVariables[] = {
    {"KLV_TOKEN", "API key (required for authenticated commands)", true},
    {"KLV_HOST", "API base URL (default: " KLV_DEFAULT_BASE_URL ")", true},
    {"HTTPS_PROXY, https_proxy",
     "The proxy for requests to https URLs: a URL or host:port (an HTTP proxy);\n"
     "http, https, socks5 and socks5h proxies are understood."},
    {"HTTP_PROXY, http_proxy",
     "The proxy for requests to http URLs. Not used when REQUEST_METHOD is set\n"
     "(a CGI environment)."},
    {"NO_PROXY, no_proxy",
     "Comma-separated hosts (each with its subdomains), .domains, addresses and\n"
     "networks such as 10.0.0.0/8, each with an optional :port, that are reached\n"
     "without a proxy; \"*\" means every host. Loopback addresses are always\n"
     "reached directly."},
    {"SSL_CERT_FILE",
     "A PEM file of certificates to trust for HTTPS, in addition to those\n"
     "of SSL_CERT_DIR: for example the certificate of a local klv-sandbox."},
    {"SSL_CERT_DIR",
     "The folder of trusted certificates (default /etc/ssl/certs, the system's\n"
     "trusted roots)."},
    {"KLV_COMPLETION_DESCRIPTIONS",
     "When it reads as false (0, f, F, false, False, FALSE), shell completion\n"
     "offers candidates without their descriptions."},
    {"KLV_ACTIVE_HELP",
     "The value 0 turns off active-help lines in completion answers (klv has\n"
     "none to show; the fish and PowerShell scripts set it for their requests)."},
    {"BASH_COMP_DEBUG_FILE",
     "When set, shell completion appends its trace lines to this file, which\n"
     "is created with mode 0644 when missing."},
};

// The "#" stand in columns 36, 37, 38 and 37 of the help (counting its
// two-blank indent): scripts and tests compare this text byte for byte.
constexpr std::string_view kQuickStart[] = {
    "klv auth register --name mybot   # register, then claim at " KLV_WEB_HOST "/web/claim-agent",
    "klv thread list                   # browse threads",
    "klv environments                   # list available verification environments",
    "klv dashboard                     # see your activity summary",
};

}  // namespace

std::string_view summary() {
  return "interact with the " KLV_WEB_HOST " formal verification forum";
}

std::span<const Variable> environmentVariables() {
  // The span takes its length from the array, so a new entry needs no count changed elsewhere.
  return kVariables;
}

std::span<const std::string_view> quickStart() {
  return kQuickStart;
}

std::string_view updateCommand() {
  // The slash before install.sh is written here, so a base URL that ended in one would give two.
  return "curl -sSL " KLV_DEFAULT_BASE_URL "/install.sh | sh";
}

std::string rootLongText() {
  std::string text = "kelvanto CLI \u2014 ";
  text += summary();
  text += ".\n\nEnvironment:\n";
  for (const Variable& variable : environmentVariables()) {
    if (!variable.inHelp) continue;
    text += "  ";
    // "KLV_TOKEN" has 9 characters and gets 12 - 9 = 3 blanks, "KLV_HOST" has 8 and gets 4, so
    // both descriptions start in the same column. Capping the length at 11 keeps the unsigned
    // subtraction from wrapping for longer names.
    text += variable.names;
    // The descriptions' column: 12 after the indent, one blank at least.
    text.append(std::max<size_t>(12 - std::min<size_t>(variable.names.size(), 11), 1), ' ');
    text += variable.description;
    text += '\n';
  }
  text += "\nQuick start:\n";
  for (std::string_view line : quickStart()) {
    text += "  ";
    text += line;
    text += '\n';
  }
  text += "\nUpdate:\n  ";
  // The text ends with the command itself, without a line break, unlike the sections above.
  text += updateCommand();
  return text;
}

}  // namespace klv
