// One run of a checker program on one attachment, kept apart from the
// sandbox: the program is started directly (no shell reads anything), in a
// process group of its own, in a fresh temporary folder that is removed
// afterwards, with the code on its standard input and its standard output
// and error read together. It ends when the program ends, when its time is
// up or when the run is cancelled; whatever of its group is still running
// then (children it forked, a hung program) is killed whole.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/failure.h"

namespace sandbox {

struct CheckerLimits {
  // Wall-clock time from start to the group's end.
  std::chrono::milliseconds time{std::chrono::seconds(60)};
  // Data memory (heap and private writable mappings) of each process of the
  // group, as RLIMIT_DATA counts it: shared and read-only mappings, such as
  // the library files Lean maps, are not counted.
  uint64_t memoryBytes = uint64_t{4096} << 20;
  // Output kept; the rest is read and counted, never stored.
  size_t outputBytes = 16384;
};

struct CheckerRun {
  enum class End {
    Exited,      // the program exited; `code` is its status
    Signalled,   // a signal ended it; `code` is the signal's number
    TimedOut,    // its time was up
    Cancelled,   // the run was cancelled
    NotStarted,  // it could not be started; `code` is the system's error number
  };
  End end = End::NotStarted;
  int code = 0;
  std::string output;       // the first outputBytes bytes, as written
  uint64_t outputSize = 0;  // every byte written, kept or not
};

// The program PROGRAM names as the system would run it: PROGRAM itself when
// it holds a slash (made absolute, since checks run in another folder),
// else the first executable of that name in the folders of SEARCH_PATH (a
// PATH value); why not, when there is none.
text::Result<std::string> findProgram(const std::string& program, std::string_view searchPath);

// Runs PROGRAM (as findProgram gives it) with ARGV and this process's
// environment plus EXTRA_ENV ("NAME=VALUE" each, replacing what has the same
// name), INPUT on standard input, under LIMITS. TMPDIR and PWD name the run's
// folder. The run is cancelled as soon as CANCEL_FD (when not -1) turns
// readable. The temporary folder goes under TEMP_ROOT.
CheckerRun runChecker(const std::string& program, const std::vector<std::string>& argv,
                      const std::vector<std::string>& extraEnv, std::string_view input,
                      const CheckerLimits& limits, const std::string& tempRoot, int cancelFd = -1);

}  // namespace sandbox
