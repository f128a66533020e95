// Reading the process's environment.
#pragma once

#include <string>

namespace text {

// The value of the environment variable name; "" when it is unset.
std::string getEnv(const char* name);

}  // namespace text
