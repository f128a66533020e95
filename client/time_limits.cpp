/*
 * Turns a limit into text: zero gives "0s", and 1500 stays "1500ms".
 */
#include "client/time_limits.h"

namespace client {

std::string limitText(std::chrono::milliseconds limit) {
  long long ms = limit.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
  return std::to_string(ms) + "ms";
}

}  // namespace client
