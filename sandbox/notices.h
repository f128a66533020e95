// What klv-sandbox tells the person who started it, on standard error.
#pragma once

#include <optional>
#include <string>

#include "sandbox/options.h"

namespace sandbox {

// The warning for listening beyond loopback without TLS, or nothing.
std::optional<std::string> exposureWarning(const Options& options);

// The notes printed once the service listens at URL: where the forum's data
// lives, the line that points klv at it, and how to stop process PID.
std::string startupNotes(const Options& options, const std::string& url, long pid);

}  // namespace sandbox
