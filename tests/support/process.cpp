/*
 * Starts child processes over pipes and gathers what they leave behind. The one-shot runners pass
 * the pid and pipe ends from spawn to collect, which feeds input, drains both outputs under one
 * deadline and reaps the child. Server uses the same spawn but keeps the child and its pipes until
 * stop. Whoever holds the descriptors from spawn must close them and wait for the pid. Starting a
 * child also makes the whole test process ignore SIGPIPE from then on.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Entries of env replace those of the same name in the base environment, and a later duplicate in
// env wins over an earlier one. Each name thus reaches the child once.
std::vector<std::string> envStrings(const Env& env) {
  Env merged = baseEnv();
  for (const auto& [name, value] : env) {
    bool replaced = false;
    for (auto& entry : merged) {
      if (entry.first == name) {
        entry.second = value;
        replaced = true;
      }
    }
    if (!replaced) merged.emplace_back(name, value);
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : merged) out.push_back(name + "=" + value);
  return out;
}

// The pointers lead into the given strings, which must stay alive and unchanged while the result
// is in use. The null pointer at the end marks the end of the array for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Spawns argv with the three standard streams connected to new pipes, or its
// standard output bound to stdoutFd when that is not -1 (fds[1] is -1 then);
// returns the pid and the parent's ends (stdin writer, stdout reader, stderr
// reader). With defaultSigpipe the child starts with SIGPIPE at its default
// action, whatever the test process does with it.
pid_t spawn(const std::vector<std::string>& argv, const Env& env, int fds[3], int stdoutFd = -1,
            bool defaultSigpipe = false) {
  int in[2], out[2] = {-1, stdoutFd}, err[2];
  // With O_CLOEXEC the child does not keep the original pipe ends. If it held the writer of its
  // own standard input, it would never see end of file there.
  if (pipe2(in, O_CLOEXEC) || (stdoutFd < 0 && pipe2(out, O_CLOEXEC)) || pipe2(err, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies that dup2 makes on 0, 1 and 2 do not carry the close-on-exec flag, so they are what
  // the child keeps.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (defaultSigpipe) {
    // An ignored signal stays ignored across exec, so the default action has to be asked for
    // explicitly.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  }
  std::vector<std::string> args = argv;
  std::vector<std::string> envs = envStrings(env);
  auto argp = pointers(args);
  auto envp = pointers(envs);
  pid_t pid = -1;
  // argv[0] is taken as a path, with no search through PATH. The error comes back as the return
  // value, not in errno.
  int rc = posix_spawn(&pid, argp[0], &actions, &attributes, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent must drop its copies of the child's ends; while it held a writer, the output pipes
  // would never report end of file. A stdoutFd passed in stays open, as it belongs to the caller.
  close(in[0]);
  if (stdoutFd < 0) close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(in[1]);
    if (out[0] >= 0) close(out[0]);
    close(err[0]);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
  // A child may exit without reading all its input. Writing to it would then end the test process
  // by SIGPIPE; with the signal ignored, write fails with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);
  fds[0] = in[1];
  fds[1] = out[0];
  fds[2] = err[0];
  return pid;
}

// An exit with 3 gives 3, and an end by SIGKILL, signal 9, gives 137. Anything else gives -1.
int decodeStatus(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Feeds input to a spawned child and collects its output until both output
// pipes close (fds[i] of -1: not a pipe of this process), then reaps it.
RunResult collect(pid_t pid, int (&fds)[3], const std::string& input,
                  std::chrono::milliseconds timeout) {
  RunResult result;
  size_t written = 0;
  // With nothing to send, the pipe is closed at once so that the child sees end of input.
  if (input.empty()) {
    close(fds[0]);
    fds[0] = -1;
  }
  auto deadline = Clock::now() + timeout;
  while (fds[1] >= 0 || fds[2] >= 0) {
    pollfd polls[3];
    int n = 0;
    std::string* sinks[3] = {nullptr, &result.out, &result.err};
    // Maps a position in polls back to the stream number, because closed streams are left out.
    // Once standard input is closed, polls[0] is standard output and which[0] is 1.
    int which[3];
    for (int i = 0; i < 3; ++i) {
      if (fds[i] < 0) continue;
      polls[n] = {fds[i], static_cast<short>(i == 0 ? POLLOUT : POLLIN), 0};
      which[n++] = i;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The deadline covers the whole run, so a child that keeps printing cannot extend it. Less
    // than a millisecond left counts as 0.
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    // After an interrupted call every revents is still 0, so the pass below does nothing and the
    // loop works out the time left again.
    if (poll(polls, n, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int k = 0; k < n; ++k) {
      int i = which[k];
      // Any event counts, not just the one asked for: a hang-up or an error also has to reach the
      // read or write below, which then closes the descriptor.
      if (!polls[k].revents) continue;
      if (i == 0) {
        ssize_t w = write(fds[0], input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // A partial write leaves the rest for a later pass. A failed one gives up on the input
        // only; the output is still collected.
        if (w < 0 || written == input.size()) {
          close(fds[0]);
          fds[0] = -1;
        }
        continue;
      }
      char buffer[65536];
      ssize_t r = read(fds[i], buffer, sizeof buffer);
      if (r > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        close(fds[i]);
        fds[i] = -1;
      }
    }
  }
  // Standard input may still be open if the child closed its outputs early, and the outputs too
  // after a timeout or a failed poll.
  for (int fd : fds) {
    if (fd >= 0) close(fd);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  result.status = decodeStatus(raw);
  return result;
}

}  // namespace

Env baseEnv() {
  Env env;
  for (const char* name : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    // A variable that is not set is left out instead of being passed on as empty.
    if (const char* value = std::getenv(name)) env.emplace_back(name, value);
  }
  return env;
}

RunResult run(const std::vector<std::string>& argv, const Env& env, const std::string& input,
              std::chrono::milliseconds timeout) {
  int fds[3];
  pid_t pid = spawn(argv, env, fds);
  return collect(pid, fds, input, timeout);
}

RunResult runWithStdout(const std::vector<std::string>& argv, const Env& env, StdoutTo target,
                        Sigpipe sigpipe) {
  int stdoutFd = -1;
  if (target == StdoutTo::DevFull) {
    stdoutFd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (stdoutFd < 0) throw std::runtime_error("cannot open /dev/full");
  } else if (target == StdoutTo::ClosedPipe) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // With its only reader gone before the child starts, the pipe fails from the child's first
    // write.
    close(ends[0]);  // nobody will ever read
    stdoutFd = ends[1];
  }
  // The test process ignores SIGPIPE once it has started a child; a child
  // inherits that unless it asks for the default.
  if (sigpipe == Sigpipe::Ignored) signal(SIGPIPE, SIG_IGN);
  int fds[3];
  pid_t pid = -1;
  try {
    // This function owns stdoutFd, so it closes it both when spawn throws and after a successful
    // start, once the child has its own copy.
    pid = spawn(argv, env, fds, stdoutFd, sigpipe == Sigpipe::Default);
  } catch (...) {
    if (stdoutFd >= 0) close(stdoutFd);
    throw;
  }
  if (stdoutFd >= 0) close(stdoutFd);
  // For DevFull and ClosedPipe fds[1] is -1, so collect skips that stream and out stays empty.
  return collect(pid, fds, "", std::chrono::seconds(60));
}

RunResult klv(const std::vector<std::string>& args, const Env& env) {
  std::vector<std::string> argv{KLV_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, env);
}

Server::Server(const std::vector<std::string>& argv, const Env& env) {
  int fds[3];
  pid_ = spawn(argv, env, fds);
  stdinFd_ = fds[0];
  stdoutFd_ = fds[1];
  close(fds[2]);
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{stdoutFd_, POLLIN, 0};
    // The wait is renewed for each byte against the same 10 second limit, so a line that arrives
    // slowly or without its newline still ends in the failure below.
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char c;
    if (read(stdoutFd_, &c, 1) != 1) break;
    if (c == '\n') return;
    firstLine_ += c;
  }
  // A destructor does not run for an object whose constructor throws, so the child has to be
  // stopped and reaped here.
  stop();
  throw std::runtime_error("server " + argv.back() + " printed no first line");
}

Server::~Server() {
  stop();
}

// Setting pid_ to -1 at the end makes a second call return -1 without a signal, so the destructor
// does nothing after an explicit stop. A server ended by SIGTERM, signal 15, gives 143.
int Server::stop() {
  if (pid_ < 0) return -1;
  if (stdinFd_ >= 0) close(stdinFd_);
  if (stdoutFd_ >= 0) close(stdoutFd_);
  stdinFd_ = stdoutFd_ = -1;
  kill(pid_, SIGTERM);
  int raw = 0;
  waitpid(pid_, &raw, 0);
  pid_ = -1;
  return decodeStatus(raw);
}

std::string serverScript(const std::string& name) {
  return std::string(KLV_SOURCE_DIR) + "/tests/servers/" + name;
}

TempDir::TempDir() {
  // mkdtemp replaces the six X characters in place, so the string must be writable and holds the
  // real path only afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "klv-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The overload with an error code is used so that a failed removal does not throw out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFile(const std::string& path, const std::string& content) {
  // The unnamed stream is closed at the end of this statement, so the content is written out
  // before the function returns. An existing file is replaced.
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace testsupport
