// The time limits of one call of Client::Do, handed in by whoever makes the
// client: the program passes its fixed values, tests pass short ones.
#pragma once

#include <chrono>
#include <string>

namespace client {

struct TimeLimits {
  // The whole call: connecting, proxy, TLS, every redirect, sending, waiting
  // for the headers and reading the body. Establishing a TCP connection has
  // no shorter limit of its own.
  std::chrono::milliseconds total;
  // Each TLS handshake, counted from the moment its connection is made;
  // within what is left of total.
  std::chrono::milliseconds handshake;
};

// A limit as error texts show it: "30s" for whole seconds, else "250ms".
std::string limitText(std::chrono::milliseconds limit);

}  // namespace client
