#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "text/failure.h"

namespace client {

// The proxy variables as the process found them; upper-case names win over
// lower-case ones.
struct ProxySettings {
  std::string httpsProxy;  // HTTPS_PROXY, else https_proxy
  std::string httpProxy;   // HTTP_PROXY, else http_proxy
  std::string noProxy;     // NO_PROXY, else no_proxy
  bool cgi = false;        // REQUEST_METHOD is set: HTTP_PROXY may come from a client
};

using GetEnv = std::function<const char*(const char*)>;

// Reads the proxy variables through GETENV (std::getenv by default).
ProxySettings readProxySettings(const GetEnv& getenv = nullptr);

// The proxy for URL in the HTTP library's form ("" for a direct
// connection): HTTPS_PROXY for https, HTTP_PROXY for http, none for
// loopback hosts and for hosts that NO_PROXY excludes; a failure when the
// variable holds no usable proxy.
text::Result<std::string> chooseProxy(const ProxySettings& settings, std::string_view url);

}  // namespace client
