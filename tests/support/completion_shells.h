// Shared set-up of the shell completion tests: a temporary folder with klv on
// PATH (a link to the binary under test), the generated scripts, and a runner
// that types into a real interactive shell in a pseudo-terminal.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace completiontest {

// A folder with bin/klv, the script of one shell, and a work folder holding one
// file, so that file-name completion has a known answer.
class ShellFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir(dir_.file("bin").c_str(), 0755);
    ::mkdir(dir_.file("work").c_str(), 0755);
    ASSERT_EQ(::symlink(KLV_BIN, dir_.file("bin/klv").c_str()), 0);
    testsupport::writeFile(dir_.file("work/only-file.txt"), "");
  }

  // Writes the script of shell (as `klv completion shell` prints it) to name.
  std::string script(const std::string& shell, const std::string& name) {
    auto r = testsupport::klv({"completion", shell});
    EXPECT_EQ(r.status, 0);
    testsupport::writeFile(dir_.file(name), r.out);
    return dir_.file(name);
  }

  // PATH with klv first.
  std::string path() const { return dir_.file("bin") + ":/usr/local/bin:/usr/bin:/bin"; }
  testsupport::Env env(testsupport::Env extra = {}) const {
    extra.emplace_back("PATH", path());
    return extra;
  }
  std::string work() const { return dir_.file("work"); }
  // A path in the work folder that a word typed by the tests would create if
  // the shell ran it.
  std::string marker(const std::string& name) const { return dir_.file("work/" + name); }
  bool exists(const std::string& path) const { return ::access(path.c_str(), F_OK) == 0; }

  // Types each step into argv (an interactive bash or zsh) and returns the
  // screen output after each step; steps[0] is the set-up command line. Each
  // step ends when the shell has handled all of its keys.
  std::vector<std::string> session(const std::vector<std::string>& argv,
                                   std::vector<std::string> steps,
                                   const testsupport::Env& extra = {}) {
    // Ctrl-X Ctrl-Y prints the marker that the session runner waits for.
    const std::string bindSync =
        argv[0] == "zsh" ? "sync_mark() { print -n -- '<<'SYNC'>>'; }; zle -N sync_mark; "
                           "bindkey '^X^Y' sync_mark; "
                         : "bind -x '\"\\C-x\\C-y\": printf \"<<%s>>\" SYNC'; ";
    steps[0] = bindSync + steps[0];
    std::string input;
    for (const std::string& s : steps) input += jsonString(s) + "\n";
    std::vector<std::string> cmd = {KLV_PYTHON3,
                                    std::string(KLV_SOURCE_DIR) + "/tests/support/shell_session.py",
                                    "--sync", jsonString("\x18\x19")};
    cmd.insert(cmd.end(), argv.begin(), argv.end());
    auto r = testsupport::run(cmd, env(extra), input, std::chrono::seconds(90));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out;
    size_t pos = 0;
    while ((pos = r.out.find("=== step ", pos)) != std::string::npos) {
      size_t body = r.out.find('\n', pos) + 1;
      size_t next = r.out.find("\n=== step ", body);
      out.push_back(
          r.out.substr(body, next == std::string::npos ? std::string::npos : next - body));
      pos = body;
    }
    return out;
  }

  testsupport::TempDir dir_;

 private:
  static std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      } else {
        out += static_cast<char>(c);
      }
    }
    return out + "\"";
  }
};

// Keys: Tab, and Ctrl-U which empties the line without running it.
inline constexpr char kTab[] = "\t";
inline constexpr char kKillLine[] = "\x15";

}  // namespace completiontest
