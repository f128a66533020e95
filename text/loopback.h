// Whether a host name or address names this machine's loopback interface.
#pragma once

#include <string_view>

namespace text {

// True for "localhost" and the names under ".localhost" (in any case, with or
// without the final dot of a fully qualified name), for the addresses of
// 127.0.0.0/8, for ::1 and for the IPv4-mapped form of 127.0.0.0/8
// (::ffff:127.x.y.z). IPv6 addresses are given without brackets.
bool isLoopbackHost(std::string_view host);

}  // namespace text
