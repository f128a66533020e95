// How a fuzz target reports a broken expectation. Under libFuzzer the run
// stops at once, so that the input is kept as a crash; in the regression
// test the failure is recorded and the test goes on to report it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace fuzz {

// Reports what when ok is false.
void expect(bool ok, std::string_view what);

// Replaces how a broken expectation is reported (the default prints it and
// aborts); returns the handler it replaced.
using FailureHandler = std::function<void(std::string_view what)>;
FailureHandler setFailureHandler(FailureHandler handler);

// Runs work on a thread with a stack of 64 MiB and waits for it: the
// reference reader and writer recurse once per nesting level, and a body may
// nest 10000 deep, more than a main thread's 8 MiB holds under the sanitizers.
void onLargeStack(const std::function<void()>& work);

// A text shown in a report: printable ASCII as it is, other bytes as \xNN,
// cut after a few hundred bytes.
std::string shown(std::string_view text);

}  // namespace fuzz
