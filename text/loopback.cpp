/*
 * Decides by the text alone, with no name lookup: first the localhost names, then IPv4, then IPv6.
 */
#include "text/loopback.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string>

#include "text/ascii.h"

namespace text {

bool isLoopbackHost(std::string_view host) {
  const std::string name = asciiLowerCase(host);
  std::string_view bare = name;
  if (bare.ends_with('.')) bare.remove_suffix(1);  // the final dot of a fully qualified name
  if (bare == "localhost" || bare.ends_with(".localhost")) return true;
  unsigned char address[16];
  // Parses name, not bare, so "127.0.0.1." with its final dot is no address.
  if (inet_pton(AF_INET, name.c_str(), address) == 1) return address[0] == 127;
  if (inet_pton(AF_INET6, name.c_str(), address) == 1) {
    static const unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char kMapped4[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    // In the mapped form the IPv4 address fills bytes 12 to 15, so byte 12 is its first number.
    return std::equal(address, address + 16, kLoopback6) ||
           (std::equal(address, address + 12, kMapped4) && address[12] == 127);
  }
  return false;
}

}  // namespace text
