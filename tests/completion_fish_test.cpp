// The fish script in a real fish: `complete -C LINE` asks fish for the
// completions of a line exactly as a Tab press would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/completion_shells.h"

namespace {

class FishCompletion : public completiontest::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    script_ = script("fish", "klv.fish");
  }

  // fish's completions of line, one "value\tdescription" per entry.
  std::string complete(const std::string& line, const std::string& before = "") {
    std::string cmd = before + "source " + fishQuote(script_) + "; cd " + fishQuote(work()) +
                      "; complete -C " + fishQuote(line);
    auto r = testsupport::run({"/usr/bin/fish", "--no-config", "-c", cmd}, env());
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  static std::string fishQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
      if (c == '\'' || c == '\\') out += '\\';
      out += c;
    }
    return out + "'";
  }

  std::string script_;
};

TEST_F(FishCompletion, ScriptParses) {
  EXPECT_EQ(testsupport::run({"/usr/bin/fish", "--no-config", "-n", script_}).status, 0);
}

TEST_F(FishCompletion, CompletesWordsAndFlags) {
  EXPECT_EQ(complete("klv th"), "thread\tManage threads\n");
  // What klv answers for the group, without its directive line: the list is
  // pinned in the help tests.
  const std::string answer = testsupport::klv({"__complete", "thread", ""}).out;
  EXPECT_EQ(complete("klv thread "), answer.substr(0, answer.rfind(":4\n")));
  EXPECT_EQ(complete("klv thread create --t"), "--title\tThread title\n");
  EXPECT_EQ(complete("klv report --target-"), "--target-id\tTarget ID\n");
  EXPECT_EQ(complete("klv --text thread vi"), "view\tView a thread\n");
}

TEST_F(FishCompletion, FileNamesOnlyWhereTheDirectiveAllows) {
  EXPECT_EQ(complete("klv thread view "), "only-file.txt\n");
  EXPECT_EQ(complete("klv completion bash "), "");
  EXPECT_EQ(complete("klv foo "), "only-file.txt\n");  // an error answer: fish's default
}

TEST_F(FishCompletion, DescriptionsCanBeTurnedOff) {
  std::string out = complete("klv th", "set -gx KLV_COMPLETION_DESCRIPTIONS false; ");
  EXPECT_EQ(out, "thread\n");
}

TEST_F(FishCompletion, ReplacesOtherCompletionsOfKlv) {
  EXPECT_EQ(complete("klv th", "complete -c klv -f -a thrash; "), "thread\tManage threads\n");
}

TEST_F(FishCompletion, TypedWordsAreNeverRun) {
  std::string line = "klv thread view (touch " + marker("f1") + ") $(touch " + marker("f2") +
                     ") \"$(touch " + marker("f3") + ")\" a\\;touch\\ " + marker("f4") +
                     " `touch " + marker("f5") + "` ";
  EXPECT_EQ(complete(line), "only-file.txt\n");
  complete("klv (touch " + marker("f6") + ") th");
  for (const char* m : {"f1", "f2", "f3", "f4", "f5", "f6"}) EXPECT_FALSE(exists(marker(m))) << m;
}

// The file the build writes, autoloaded from a folder of fish's completion
// path the first time klv is completed.
TEST_F(FishCompletion, BuildFileIsAutoloaded) {
  ::mkdir(dir_.file("completions").c_str(), 0755);
  testsupport::writeFile(
      dir_.file("completions/klv.fish"),
      testsupport::readFile(std::string(KLV_BUILD_DIR) + "/completions/klv.fish"));
  auto r = testsupport::run({"/usr/bin/fish", "--no-config", "-c",
                             "set fish_complete_path " + fishQuote(dir_.file("completions")) +
                                 " $fish_complete_path; complete -C 'klv th'"},
                            env());
  EXPECT_EQ(r.out, "thread\tManage threads\n") << r.err;
}

}  // namespace
