// The fuzz targets. Each takes one input of any bytes, drives real code of
// the program with it and checks what comes out (fuzz/check.h); a libFuzzer
// program is built around each, and the regression test feeds them the
// inputs kept under fuzz/regressions/<name>/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace fuzz {

struct Target {
  std::string_view name;  // also the folder of its seeds and regressions
  void (*run)(const uint8_t* data, size_t size);
};

// JSON reading, compact writing and re-indenting (one string, streamed, on
// two threads) against a reference and each other.
void fuzzJson(const uint8_t* data, size_t size);
// A whole command line through the program's command tree and dispatch,
// requests answered by a stand-in.
void fuzzCommandLine(const uint8_t* data, size_t size);
// Integer, boolean and list conversions of flag values, with round trips.
void fuzzConversions(const uint8_t* data, size_t size);
// Completion requests: __complete and __completeNoDesc with fuzzed words.
void fuzzCompletion(const uint8_t* data, size_t size);
// An HTTP/1.1 response served over loopback to the real client.
void fuzzResponse(const uint8_t* data, size_t size);
// What a client sends on one connection, read by the sandbox's HTTP stack.
void fuzzSandboxHttp(const uint8_t* data, size_t size);

inline constexpr Target kTargets[] = {
    {"json", fuzzJson},
    {"command_line", fuzzCommandLine},
    {"conversions", fuzzConversions},
    {"completion", fuzzCompletion},
    {"response", fuzzResponse},
    {"sandbox_http", fuzzSandboxHttp},
};

}  // namespace fuzz
