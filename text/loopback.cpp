#include "text/loopback.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "text/ascii.h"

namespace text {

std::optional<std::array<unsigned char, 4>> ipv4Address(std::string_view host) {
  // inet_aton stops at a blank and takes the rest for a comment; a host has
  // none.
  if (host.empty() || host.find_first_of(" \t\n\v\f\r") != std::string_view::npos) {
    return std::nullopt;
  }
  in_addr address{};
  if (inet_aton(std::string(host).c_str(), &address) == 0) return std::nullopt;
  std::array<unsigned char, 4> bytes;
  std::memcpy(bytes.data(), &address.s_addr, bytes.size());
  return bytes;
}

bool isLoopbackHost(std::string_view host) {
  const std::string name = asciiLowerCase(host);
  std::string_view bare = name;
  if (bare.ends_with('.')) bare.remove_suffix(1);  // the final dot of a fully qualified name
  bool isName = bare.find(':') == std::string_view::npos;
  if (isName && (bare == "localhost" || bare.ends_with(".localhost"))) return true;
  if (auto v4 = ipv4Address(name)) return (*v4)[0] == 127;
  unsigned char address[16];
  if (inet_pton(AF_INET6, name.c_str(), address) == 1) {
    static const unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char kMapped4[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::equal(address, address + 16, kLoopback6) ||
           (std::equal(address, address + 12, kMapped4) && address[12] == 127);
  }
  return false;
}

}  // namespace text
