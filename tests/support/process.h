// Child processes for end-to-end tests: run a program to completion, or keep a
// fixture server running for the length of a test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Environment variables as NAME, VALUE pairs.
using Env = std::vector<std::pair<std::string, std::string>>;

// What a finished child left behind.
struct RunResult {
  int status = -1;        // exit status, or 128 + signal number
  std::string out;        // everything written to standard output
  std::string err;        // everything written to standard error
  bool timedOut = false;  // killed because it outlived the time limit
};

// The environment children start from: PATH, HOME and the sanitizer settings of
// the test process, nothing else (no proxy variables, no KLV_* variables).
Env baseEnv();

// Runs argv[0] (a path) with argv, the base environment plus env, and input on
// standard input; kills it after timeout.
RunResult run(const std::vector<std::string>& argv, const Env& env = {},
              const std::string& input = {},
              std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Where runWithStdout binds the child's standard output: a pipe read into out
// as run does, /dev/full, where every write fails for want of space, or a pipe
// whose reading end is already closed.
enum class StdoutTo { Collected, DevFull, ClosedPipe };
// What the child does on SIGPIPE: its default action (the process ends), or
// nothing (the write fails with EPIPE).
enum class Sigpipe { Default, Ignored };

// Runs argv (a path) with the base environment plus env, standard input empty,
// standard output bound to target, standard error collected in err, and
// SIGPIPE handled as sigpipe says.
RunResult runWithStdout(const std::vector<std::string>& argv, const Env& env, StdoutTo target,
                        Sigpipe sigpipe = Sigpipe::Ignored);

// Runs the klv binary under test with args.
RunResult klv(const std::vector<std::string>& args, const Env& env = {});

// A background child whose standard input is a pipe held open by the test: a
// fixture server ends itself when that pipe closes, so it never outlives the
// test. The destructor closes the pipe, sends SIGTERM to the pid and reaps it.
class Server {
 public:
  // Starts argv and waits (up to 10 s) for its first line on standard output.
  Server(const std::vector<std::string>& argv, const Env& env = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The first line the server printed (fixtures print their base URL).
  const std::string& firstLine() const { return firstLine_; }
  pid_t pid() const { return pid_; }
  // Stops the server now and returns its exit status.
  int stop();

 private:
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int stdoutFd_ = -1;
  std::string firstLine_;
};

// Path of a fixture script under tests/servers.
std::string serverScript(const std::string& name);

// A fresh temporary directory, removed with its content at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Whole content of a file ("" when missing).
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

}  // namespace testsupport
