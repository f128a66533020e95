// Whether a host name or address names this machine's loopback interface.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace text {

// HOST as an IPv4 address in any of the forms inet_aton (and libcurl) take:
// "127.0.0.1", but also "127.1", "0x7f.1", "0177.0.0.1" and "2130706433";
// nullopt for anything else.
std::optional<std::array<unsigned char, 4>> ipv4Address(std::string_view host);

// True for "localhost" and the names under ".localhost" (in any case, with or
// without the final dot of a fully qualified name), for the addresses of
// 127.0.0.0/8 in any form ipv4Address reads, for ::1 and for the
// IPv4-mapped form of 127.0.0.0/8 (::ffff:127.x.y.z). IPv6 addresses are
// given without brackets; one with a zone is not loopback, even when the
// zone reads like a name ("::%251.localhost").
bool isLoopbackHost(std::string_view host);

}  // namespace text
