// The zsh script in a real interactive zsh with its completion system,
// loaded the way users install it: as _klv on the function path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/completion_shells.h"

namespace {

using completiontest::kKillLine;
using completiontest::kTab;

// Each test gets the script as a file named _klv in its own functions folder; type() then drives
// one zsh session through a list of partly typed lines.
class ZshCompletion : public completiontest::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    ::mkdir(dir_.file("functions").c_str(), 0755);
    script_ = script("zsh", "functions/_klv");
  }

  // Screens after each line typed (each followed by Tab); the first screen is
  // the set-up.
  std::vector<std::string> type(const std::vector<std::string>& lines) {
    // fpath is set before compinit, which scans it for files whose names start with an underscore.
    // -u accepts folders that compinit would otherwise ask about, and -D keeps it from writing a
    // dump file.
    std::vector<std::string> steps = {"PS1='$ '; fpath=(" + dir_.file("functions") +
                                      " $fpath); autoload -U compinit; compinit -u -D; cd " +
                                      work() + "\n"};
    // No newline follows a typed line, so the text is still there after the Tab and has to be
    // killed before the next one.
    for (const std::string& l : lines) steps.push_back(kKillLine + l);
    auto screens = session({"zsh", "-f", "-i"}, steps);
    EXPECT_EQ(screens.size(), steps.size());
    // A session that ends early has already failed the check above; padding with empty screens
    // keeps s[7] and the like within bounds.
    screens.resize(steps.size());
    return screens;
  }

  std::string script_;
};

TEST_F(ZshCompletion, ScriptParses) {
  EXPECT_EQ(testsupport::run({"/usr/bin/zsh", "-n", script_}).status, 0);
}

TEST_F(ZshCompletion, CompletesWordsFlagsAndFiles) {
  auto s = type({
      std::string("klv th") + kTab,                 // 1
      std::string("klv thread ") + kTab,            // 2
      std::string("klv thread create --t") + kTab,  // 3
      std::string("klv thread view ") + kTab,       // 4
      std::string("klv completion bash ") + kTab,   // 5
      std::string("klv thread list --l") + kTab,    // 6
      std::string("klv report --target-") + kTab,   // 7
  });
  // The typed text stops at "th", so "thread " can only come from the completion.
  EXPECT_NE(s[1].find("klv thread "), std::string::npos) << s[1];
  EXPECT_NE(s[2].find("close   -- Close a thread"), std::string::npos) << s[2];
  EXPECT_NE(s[2].find("vote    -- Vote on a thread"), std::string::npos) << s[2];
  // Only the missing required flag, not --tag.
  EXPECT_NE(s[3].find("klv thread create --title "), std::string::npos) << s[3];
  EXPECT_EQ(s[3].find("--tag"), std::string::npos) << s[3];
  // Directive 0 falls back to file names, directive 4 does not.
  EXPECT_NE(s[4].find("klv thread view only-file.txt"), std::string::npos) << s[4];
  EXPECT_EQ(s[5].find("bash only-file.txt"), std::string::npos) << s[5];
  EXPECT_NE(s[6].find("klv thread list --limit "), std::string::npos) << s[6];
  EXPECT_NE(s[7].find("klv report --target-id "), std::string::npos) << s[7];
}

TEST_F(ZshCompletion, TypedWordsAreNeverRun) {
  // The third word unquotes to a;touch and a path, which would run touch if the script evaluated
  // it again.
  auto s = type({"klv thread view \"$(touch " + marker("z1") + ")\" `touch " + marker("z2") +
                     "` a\\;touch\\ " + marker("z3") + " $(touch " + marker("z4") + ") " + kTab,
                 "klv $(touch " + marker("z5") + ") 'x;touch " + marker("z6") + "' th" + kTab});
  // The file name after the last parenthesis shows that completion got through the whole line;
  // without it, absent markers would prove little.
  EXPECT_NE(s[1].find(") only-file.txt"), std::string::npos) << s[1];
  for (const char* m : {"z1", "z2", "z3", "z4", "z5", "z6"}) EXPECT_FALSE(exists(marker(m))) << m;
}

TEST_F(ZshCompletion, SourcedScriptRegistersItself) {
  // type() is not used because it puts the functions folder on fpath; here only sourcing can
  // register the completion. compinit comes first because it defines compdef.
  auto screens =
      session({"zsh", "-f", "-i"}, {"PS1='$ '; autoload -U compinit; compinit -u -D; source " +
                                        script_ + "; cd " + work() + "\n",
                                    std::string("klv dashb") + kTab});
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_NE(screens[1].find("klv dashboard "), std::string::npos) << screens[1];
}

}  // namespace
