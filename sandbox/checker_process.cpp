#include "sandbox/checker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace sandbox {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A file descriptor with one owner.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
};

bool makePipe(Pipe& pipe) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  pipe.read = Fd(fds[0]);
  pipe.write = Fd(fds[1]);
  return true;
}

bool executable(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

// The run's folder, removed with everything the checker left in it.
class TempFolder {
 public:
  explicit TempFolder(const std::string& root) {
    std::string pattern = (fs::path(root) / "klv-sandbox-check-XXXXXX").string();
    if (mkdtemp(pattern.data())) {
      path_ = pattern;
    } else {
      error_ = errno;
    }
  }
  ~TempFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    // A folder the checker made unreadable is opened up first, so that
    // removing it does not stop there.
    for (auto it = fs::recursive_directory_iterator(
             path_, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        chmod(it->path().c_str(), S_IRWXU);
      }
    }
    chmod(path_.c_str(), S_IRWXU);
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  int error() const { return error_; }

 private:
  std::string path_;
  int error_ = 0;
};

// NAME=VALUE entries: this process's environment, those of EXTRA replacing
// the ones with their names.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
  auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view name = nameOf(*entry);
    bool replaced = false;
    for (const auto& other : extra) replaced = replaced || nameOf(other) == name;
    if (!replaced) out.emplace_back(*entry);
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Ends the child after a failed step, telling the parent why.
[[noreturn]] void failChild(int reportFd) {
  int error = errno;
  (void)!write(reportFd, &error, sizeof error);
  _exit(127);
}

// What the child runs between fork and exec: system calls only, no memory
// allocated, since another thread of the parent may have held a lock when
// it forked. Reports the error number of what failed on REPORT_FD.
[[noreturn]] void startChild(int inputFd, int outputFd, int reportFd, const char* folder,
                             const char* program, char* const* argv, char* const* envp,
                             const rlimit& memory) {
  auto fail = [reportFd]() { failChild(reportFd); };
  if (setpgid(0, 0) != 0) fail();
  // The checker does not outlive the thread that waits for it.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
  // Above the standard three first, so that none is overwritten while moving.
  int input = fcntl(inputFd, F_DUPFD_CLOEXEC, 3);
  int output = fcntl(outputFd, F_DUPFD_CLOEXEC, 3);
  if (input < 0 || output < 0) fail();
  if (dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(output, 2) < 0) fail();
  // Nothing else of the sandbox's (its sockets, its store) reaches the checker.
  if (syscall(SYS_close_range, 3, ~0u, 4 /* CLOSE_RANGE_CLOEXEC */) != 0) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    for (rlim_t fd = 3; fd < files.rlim_cur; ++fd) {
      if (static_cast<int>(fd) != reportFd) fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
  }
  if (chdir(folder) != 0) fail();
  rlimit noCore{0, 0};
  if (setrlimit(RLIMIT_DATA, &memory) != 0 || setrlimit(RLIMIT_CORE, &noCore) != 0) fail();
  // The sandbox blocks and ignores signals for its own reasons; a checker
  // starts as any program would.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  // Those the C library keeps for itself refuse, and need not be told.
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &standard, nullptr);
  execve(program, argv, envp);
  failChild(reportFd);
}

// Whether the child has ended, without reaping it: its number, and so its
// group's, stays taken until it is reaped.
bool ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Kills what is left of the group and reaps the child.
int finish(pid_t pid) {
  kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Blocks SIGPIPE in this thread while it writes into the checker's input, so
// that a checker that does not read all of it fails the write instead of
// ending the sandbox; a SIGPIPE the writes raised is taken back after.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
  }
  ~SigpipeBlock() {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      timespec now{0, 0};
      sigtimedwait(&pipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  sigset_t previous_;
};

// Reads what OUTPUT has now into RUN, a megabyte at most, so that a
// checker that writes without end still meets its time limit; false at the
// output's end.
bool readOutput(int fd, CheckerRun& run, size_t keep) {
  char buffer[65536];
  for (int reads = 0; reads < 16; ++reads) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      size_t room = keep - std::min(keep, run.output.size());
      run.output.append(buffer, std::min(room, static_cast<size_t>(got)));
      run.outputSize += static_cast<uint64_t>(got);
      continue;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN;
  }
  return true;
}

}  // namespace

text::Result<std::string> findProgram(const std::string& program, std::string_view searchPath) {
  if (program.empty()) return text::Failure{"the checker's program name is empty"};
  if (program.find('/') != std::string::npos) {
    std::error_code error;
    fs::path path = fs::absolute(program, error);
    if (error || !executable(path)) {
      return text::Failure{"\"" + program + "\" is not an executable file"};
    }
    return path.lexically_normal().string();
  }
  while (true) {
    size_t colon = searchPath.find(':');
    std::string_view folder = searchPath.substr(0, colon);
    // An empty entry is the current folder, as for the shell.
    fs::path candidate = fs::path(folder.empty() ? "." : std::string(folder)) / program;
    if (executable(candidate)) {
      std::error_code error;
      fs::path path = fs::absolute(candidate, error);
      if (!error) return path.lexically_normal().string();
    }
    if (colon == std::string_view::npos) break;
    searchPath.remove_prefix(colon + 1);
  }
  return text::Failure{"no executable \"" + program + "\" in the folders of PATH"};
}

CheckerRun runChecker(const std::string& program, const std::vector<std::string>& argv,
                      const std::vector<std::string>& extraEnv, std::string_view input,
                      const CheckerLimits& limits, const std::string& tempRoot, int cancelFd) {
  CheckerRun run;
  auto deadline = Clock::now() + limits.time;
  TempFolder folder(tempRoot);
  if (folder.path().empty()) {
    run.code = folder.error();
    return run;
  }
  std::vector<std::string> args = argv;
  std::vector<std::string> extra = extraEnv;
  extra.push_back("TMPDIR=" + folder.path());
  extra.push_back("PWD=" + folder.path());
  std::vector<std::string> env = childEnvironment(extra);
  std::vector<char*> argp = pointers(args), envp = pointers(env);
  rlimit memory{static_cast<rlim_t>(limits.memoryBytes), static_cast<rlim_t>(limits.memoryBytes)};

  Pipe in, out, report;
  if (args.empty() || !makePipe(in) || !makePipe(out) || !makePipe(report)) {
    run.code = args.empty() ? ENOENT : errno;
    return run;
  }
  pid_t pid = fork();
  if (pid < 0) {
    run.code = errno;
    return run;
  }
  if (pid == 0) {
    startChild(in.read.get(), out.write.get(), report.write.get(), folder.path().c_str(),
               program.c_str(), argp.data(), envp.data(), memory);
  }
  setpgid(pid, pid);  // also here, so that the group exists whichever runs first
  in.read.reset();
  out.write.reset();
  report.write.reset();
  int startError = 0;
  ssize_t got;
  while ((got = read(report.read.get(), &startError, sizeof startError)) < 0 && errno == EINTR) {
  }
  if (got == sizeof startError) {
    finish(pid);
    run.code = startError;
    return run;
  }
  Fd exitFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  fcntl(in.write.get(), F_SETFL, O_NONBLOCK);
  fcntl(out.read.get(), F_SETFL, O_NONBLOCK);
  SigpipeBlock sigpipe;
  if (input.empty()) in.write.reset();

  bool outputOpen = true;
  run.end = CheckerRun::End::Exited;
  while (true) {
    if (ended(pid)) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      run.end = CheckerRun::End::TimedOut;
      break;
    }
    pollfd fds[4];
    nfds_t count = 0;
    int inputAt = -1, outputAt = -1, cancelAt = -1;
    if (in.write.open()) {
      inputAt = static_cast<int>(count);
      fds[count++] = {in.write.get(), POLLOUT, 0};
    }
    if (outputOpen) {
      outputAt = static_cast<int>(count);
      fds[count++] = {out.read.get(), POLLIN, 0};
    }
    if (cancelFd >= 0) {
      cancelAt = static_cast<int>(count);
      fds[count++] = {cancelFd, POLLIN, 0};
    }
    if (exitFd.open()) fds[count++] = {exitFd.get(), POLLIN, 0};
    // Without a process descriptor (an old kernel), the end is looked for often.
    auto wait = static_cast<int>(std::min<int64_t>(left.count(), exitFd.open() ? 60000 : 10));
    if (poll(fds, count, wait) < 0 && errno != EINTR) break;
    if (cancelAt >= 0 && fds[cancelAt].revents != 0) {
      run.end = CheckerRun::End::Cancelled;
      break;
    }
    if (outputAt >= 0 && fds[outputAt].revents != 0) {
      outputOpen = readOutput(out.read.get(), run, limits.outputBytes);
    }
    if (inputAt >= 0 && fds[inputAt].revents != 0) {
      ssize_t wrote = write(in.write.get(), input.data(), input.size());
      if (wrote > 0) input.remove_prefix(static_cast<size_t>(wrote));
      // All written, or the checker stopped reading: its input ends.
      if (input.empty() || (wrote < 0 && errno != EAGAIN && errno != EINTR)) in.write.reset();
    }
  }
  in.write.reset();
  int status = finish(pid);
  // The group is gone: what it wrote before is still in the pipe, which
  // holds no more than one read takes.
  if (outputOpen) readOutput(out.read.get(), run, limits.outputBytes);
  if (run.end == CheckerRun::End::Exited) {
    if (WIFSIGNALED(status)) {
      run.end = CheckerRun::End::Signalled;
      run.code = WTERMSIG(status);
    } else {
      run.code = WEXITSTATUS(status);
    }
  }
  return run;
}

}  // namespace sandbox
