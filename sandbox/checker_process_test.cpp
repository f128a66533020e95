// One checker run, through real processes: the shell here runs the test's
// own stand-in checkers, never the code, which only ever arrives on
// standard input.
#include "sandbox/checker_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace sandbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CheckerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "klv-checker-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    limits_.time = 10s;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Runs the shell SCRIPT as the checker.
  CheckerRun sh(const std::string& script, std::string_view input = "",
                const std::vector<std::string>& env = {}, int cancelFd = -1) {
    return runChecker("/bin/sh", {"sh", "-c", script}, env, input, limits_, root_, cancelFd);
  }
  // The folders the runs left under the root.
  size_t leftovers() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(root_), {}));
  }
  std::string file(const std::string& name) const { return root_ + "/" + name; }

  std::string root_;
  CheckerLimits limits_;
};

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Whether process PID still runs (a zombie has ended).
bool running(pid_t pid) {
  std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The program found, or the failure's message.
std::string shown(const text::Result<std::string>& found) {
  return found.ok() ? *found : "failure: " + found.failure().message;
}

pid_t pidIn(const std::string& path) {
  return static_cast<pid_t>(std::stol("0" + readAll(path)));
}

// Waits (at most 2 s) until PATH holds a line.
bool waitForLine(const std::string& path) {
  for (int i = 0; i < 200; ++i) {
    if (readAll(path).find('\n') != std::string::npos) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST_F(CheckerProcess, TheCodeArrivesByteForByteOnStandardInput) {
  std::string code =
      "theorem t : 1 = 1 := rfl\n$(touch pwned) `touch pwned` ; rm -rf / | & > x\n"
      "'\"\\ \t\r\n";
  code += std::string("\0\xff\xfe", 3);
  // More than a pipe holds, so that the code is written as the checker reads.
  while (code.size() < (3 << 20)) code += code;
  limits_.outputBytes = code.size() + 1;
  CheckerRun run = sh("cat", code);
  EXPECT_EQ(run.end, CheckerRun::End::Exited);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.outputSize, code.size());
  EXPECT_TRUE(run.output == code) << "the code was changed on its way";
  EXPECT_EQ(leftovers(), 0u);
}

TEST_F(CheckerProcess, ExitStatusesSignalsAndStartFailuresAreTold) {
  CheckerRun failed = sh("echo 'error: type mismatch' >&2; exit 3");
  EXPECT_EQ(failed.end, CheckerRun::End::Exited);
  EXPECT_EQ(failed.code, 3);
  EXPECT_EQ(failed.output, "error: type mismatch\n");

  CheckerRun killed = sh("echo before; kill -SEGV $$");
  EXPECT_EQ(killed.end, CheckerRun::End::Signalled);
  EXPECT_EQ(killed.code, SIGSEGV);
  EXPECT_EQ(killed.output, "before\n");

  CheckerRun missing =
      runChecker(file("no-such-checker"), {"no-such-checker"}, {}, "x", limits_, root_);
  EXPECT_EQ(missing.end, CheckerRun::End::NotStarted);
  EXPECT_EQ(missing.code, ENOENT);

  CheckerRun noFolder = runChecker("/bin/true", {"true"}, {}, "", limits_, file("gone"));
  EXPECT_EQ(noFolder.end, CheckerRun::End::NotStarted);
  EXPECT_EQ(noFolder.code, ENOENT);
  EXPECT_EQ(leftovers(), 0u);
}

TEST_F(CheckerProcess, EachRunHasAFreshFolderThatIsRemovedAfter) {
  std::string script =
      "pwd; echo \"$TMPDIR\"; echo \"$PWD\"; ls -A; mkdir -p deep/er; echo x > deep/er/f; "
      "chmod 000 deep; pwd > " +
      file("seen");
  CheckerRun first = sh(script);
  std::string firstFolder = readAll(file("seen"));
  CheckerRun second = sh(script);
  std::string secondFolder = readAll(file("seen"));
  ASSERT_EQ(first.end, CheckerRun::End::Exited) << first.output;
  EXPECT_NE(firstFolder, secondFolder);
  // Three lines naming the folder, then nothing: it was empty.
  EXPECT_EQ(first.output, firstFolder + firstFolder + firstFolder);
  EXPECT_TRUE(firstFolder.starts_with(root_ + "/klv-sandbox-check-")) << firstFolder;
  EXPECT_FALSE(fs::exists(firstFolder.substr(0, firstFolder.size() - 1)));
  EXPECT_EQ(leftovers(), 1u);  // the file "seen"
}

TEST_F(CheckerProcess, TheCheckerStartsCleanWithTheEnvironmentItIsGiven) {
  // Blocked and ignored here, as the sandbox has them; the checker must not.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGINT);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  auto oldPipe = signal(SIGPIPE, SIG_IGN);
  // Opened without close-on-exec: still none of the checker's.
  int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  setenv("KLV_CHECKER_TEST_KEEP", "kept", 1);
  setenv("KLV_FORMAL_ENV", "overridden", 1);
  limits_.memoryBytes = uint64_t{96} << 20;
  CheckerRun run = sh(
      "echo \"$KLV_FORMAL_ENV $KLV_CHECKER_TEST_KEEP\"; ulimit -d; ulimit -c; "
      "grep -E '^Sig(Blk|Ign)' /proc/self/status; ls /proc/self/fd; cut -d' ' -f5 /proc/$$/stat; "
      "echo $$",
      "", {"KLV_FORMAL_ENV=lean-4.28.0"});
  close(leaked);
  unsetenv("KLV_CHECKER_TEST_KEEP");
  unsetenv("KLV_FORMAL_ENV");
  signal(SIGPIPE, oldPipe);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ASSERT_EQ(run.end, CheckerRun::End::Exited) << run.output;
  std::istringstream lines(run.output);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "lean-4.28.0 kept");
  std::getline(lines, line);
  EXPECT_EQ(line, std::to_string(96 * 1024)) << "the data limit, in KiB";
  std::getline(lines, line);
  EXPECT_EQ(line, "0") << "no core files";
  std::getline(lines, line);
  EXPECT_EQ(line, "SigBlk:\t0000000000000000");
  // The standard signals; those the C library keeps for itself are its own.
  std::getline(lines, line);
  ASSERT_TRUE(line.starts_with("SigIgn:\t")) << line;
  EXPECT_EQ(std::stoull(line.substr(8), nullptr, 16) & 0x7fffffff, 0u) << line;
  // grep's own file is 3; nothing of this process came along.
  std::string fds;
  for (int i = 0; i < 4 && std::getline(lines, line); ++i) fds += line + " ";
  EXPECT_EQ(fds, "0 1 2 3 ") << run.output;
  std::string group, self;
  std::getline(lines, group);
  std::getline(lines, self);
  EXPECT_EQ(std::stol(group), std::stol(self)) << "the checker leads a group of its own";
  EXPECT_NE(std::stol(group), getpgrp());
}

TEST_F(CheckerProcess, AHungCheckerAndWhatItForkedEndAtTheTimeLimit) {
  limits_.time = 300ms;
  CheckerRun run = sh("sleep 30 & echo $! > " + file("child") + "; echo $$ > " + file("parent") +
                      "; echo waiting; exec sleep 30");
  EXPECT_EQ(run.end, CheckerRun::End::TimedOut);
  EXPECT_EQ(run.output, "waiting\n");
  for (const char* who : {"child", "parent"}) {
    pid_t pid = pidIn(file(who));
    ASSERT_GT(pid, 0) << who;
    for (int i = 0; i < 100 && running(pid); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(running(pid)) << who << " " << pid << " outlived the check";
  }
}

TEST_F(CheckerProcess, ACheckerThatExitsEndsItsCheckAndWhatItLeftBehind) {
  // The child holds the output open; the check still ends with its parent,
  // long before the time limit.
  limits_.time = 2s;
  CheckerRun run = sh("sleep 30 & echo $! > " + file("child") + "; echo done");
  EXPECT_EQ(run.end, CheckerRun::End::Exited);
  EXPECT_EQ(run.output, "done\n");
  pid_t child = pidIn(file("child"));
  for (int i = 0; i < 100 && running(child); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(running(child));
}

TEST_F(CheckerProcess, OutputBeyondTheLimitIsCountedNotKept) {
  limits_.outputBytes = 1000;
  CheckerRun run = sh("head -c 5000000 /dev/zero | tr '\\0' x");
  EXPECT_EQ(run.end, CheckerRun::End::Exited);
  EXPECT_EQ(run.output, std::string(1000, 'x'));
  EXPECT_EQ(run.outputSize, 5000000u);

  // Endless output, and a checker that never reads its input: the time
  // limit ends both, and no write into the input stops the sandbox.
  limits_.time = 300ms;
  CheckerRun flood = sh("exec yes", std::string(1 << 20, 'c'));
  EXPECT_EQ(flood.end, CheckerRun::End::TimedOut);
  std::string yes;
  while (yes.size() < 1000) yes += "y\n";
  EXPECT_EQ(flood.output, yes);
  EXPECT_GT(flood.outputSize, 1000u);

  CheckerRun ignoresInput = sh("exit 0", std::string(1 << 20, 'c'));
  EXPECT_EQ(ignoresInput.end, CheckerRun::End::Exited);
}

TEST_F(CheckerProcess, CancellingEndsTheRunningGroup) {
  int cancel[2];
  ASSERT_EQ(pipe(cancel), 0);
  std::thread canceller([&] {
    if (waitForLine(file("started"))) (void)!write(cancel[1], "x", 1);
  });
  CheckerRun run =
      sh("sleep 30 & echo $! > " + file("started") + "; exec sleep 30", "", {}, cancel[0]);
  canceller.join();
  EXPECT_EQ(run.end, CheckerRun::End::Cancelled);
  pid_t child = pidIn(file("started"));
  for (int i = 0; i < 100 && running(child); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(running(child));
  close(cancel[0]);
  close(cancel[1]);
  EXPECT_EQ(leftovers(), 1u);  // the file "started"
}

TEST_F(CheckerProcess, ProgramsAreFoundAsTheShellFindsThem) {
  std::string tool = file("my-lean");
  std::ofstream(tool) << "#!/bin/sh\n";
  fs::permissions(tool, fs::perms::owner_all);
  std::string plain = file("not-executable");
  std::ofstream(plain) << "";
  fs::create_directory(file("folder"));

  EXPECT_EQ(shown(findProgram(tool, "")), tool);
  EXPECT_EQ(shown(findProgram("my-lean", "/nonexistent::" + root_)), tool);
  EXPECT_EQ(shown(findProgram("sh", "/nonexistent:/bin")), "/bin/sh");
  for (const auto& [program, message] : std::vector<std::pair<std::string, std::string>>{
           {"my-lean", "no executable \"my-lean\" in the folders of PATH"},
           {plain, "\"" + plain + "\" is not an executable file"},
           {file("folder"), "\"" + file("folder") + "\" is not an executable file"},
           {"", "the checker's program name is empty"},
       }) {
    auto found = findProgram(program, "/nonexistent:/bin");
    ASSERT_FALSE(found.ok()) << program;
    EXPECT_EQ(found.failure().message, message);
  }
  // A relative path is made absolute: checks run in another folder.
  fs::path here = fs::current_path();
  fs::current_path(root_);
  auto relative = findProgram("./my-lean", "");
  fs::current_path(here);
  EXPECT_EQ(shown(relative), tool);
}

}  // namespace
}  // namespace sandbox
