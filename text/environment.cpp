/*
 * Turns getenv's null for an unset variable into an empty string.
 */
#include "text/environment.h"

#include <cstdlib>

namespace text {

std::string getEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace text
