// The bash script in a real bash: the registered function called with the
// words of a line as bash hands them over, and an interactive bash typed into.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/completion_shells.h"
#include "tests/support/text.h"

namespace {

using completiontest::kKillLine;
using completiontest::kTab;
using testsupport::Env;

// Calls the function registered for klv as bash would: COMP_WORDS, COMP_CWORD,
// COMP_LINE and COMP_POINT set, the cursor at the end of the last word; prints
// COMPREPLY one entry per line.
const char kDriver[] = R"(
script=$1 bc=$2; shift 2
[[ $bc == yes ]] && source /usr/share/bash-completion/bash_completion
if [[ -n ${KLV_TEST_ALIAS-} ]]; then
  shopt -s expand_aliases
  alias klv="$KLV_TEST_ALIAS"
fi
source "$script"
spec=$(complete -p klv) || exit 3
func=${spec#*-F }; func=${func%% *}
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
"$func" klv "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
)";

class BashCompletion : public completiontest::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    script_ = script("bash", "klv.bash");
    testsupport::writeFile(dir_.file("driver.sh"), kDriver);
  }

  // COMPREPLY for the words (the last one is the word under the cursor).
  std::vector<std::string> complete(const std::vector<std::string>& words, Env extra = {},
                                    bool bashCompletion = true) {
    std::vector<std::string> argv = {"/bin/bash", dir_.file("driver.sh"), script_,
                                     bashCompletion ? "yes" : "no"};
    argv.insert(argv.end(), words.begin(), words.end());
    if (extra.empty() || extra.front().first != "PATH") extra = env(extra);
    auto r = testsupport::run(argv, extra);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    size_t pos = 0;
    for (size_t nl; (nl = r.out.find('\n', pos)) != std::string::npos; pos = nl + 1) {
      lines.push_back(r.out.substr(pos, nl - pos));
    }
    if (lines == std::vector<std::string>{""}) lines.clear();  // printf of no entries
    return lines;
  }

  std::string script_;
};

using Lines = std::vector<std::string>;

TEST_F(BashCompletion, ScriptParses) {
  EXPECT_EQ(testsupport::run({"/bin/bash", "-n", script_}).status, 0);
}

TEST_F(BashCompletion, DescriptionsAreLaidOutForSeveralCandidates) {
  Env wide = {{"COLUMNS", "60"}};
  // The root's commands, as its help lists them, each padded to the longest
  // name ("environments") and two blanks; a description longer than the room
  // left (60 - 12 - 4 = 44) is cut, with "…" for its last character.
  const Lines root = complete({"klv", ""}, wide);
  const auto listed = testsupport::listedCommands(testsupport::klv({"--help"}).out);
  ASSERT_EQ(root.size(), listed.size());
  for (size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(root[i].substr(0, 14), listed[i].name + std::string(14 - listed[i].name.size(), ' '));
  }
  EXPECT_EQ(root.front(), "auth          (Authentication)");
  EXPECT_NE(std::find(root.begin(), root.end(),
                      "completion    (Generate the autocompletion script for the …)"),
            root.end());
  EXPECT_NE(std::find(root.begin(), root.end(),
                      "environments  (List available verification environments)"),
            root.end());
  EXPECT_EQ(complete({"klv", "thread", "list", "-"}, wide),
            (Lines{"--text    (Pretty-print output (default: raw JSON))",
                   "--author  (Filter by author name)", "--help    (help for list)",
                   "-h        (help for list)", "--limit   (Limit)", "--offset  (Offset)",
                   "--q       (Full-text search query)", "--sort    (Sort: new, hot, top, active)",
                   "--tag     (Filter by tag)"}));
}

TEST_F(BashCompletion, NarrowTerminalsCutOrDropDescriptions) {
  // No room beyond 8 columns: values are not padded and each description gets
  // the width less its own value's length less 4.
  EXPECT_EQ(complete({"klv", "report", "-"}, {{"COLUMNS", "20"}}),
            (Lines{"--reason  (Reason:…)", "--target  (Target …)", "--target-id  (Targ…)"}));
  EXPECT_EQ(complete({"klv", "report", "-"}, {{"COLUMNS", "10"}}),
            (Lines{"--reason", "--target", "--target-id"}));
}

TEST_F(BashCompletion, SingleCandidateIsInsertedWithoutDescription) {
  EXPECT_EQ(complete({"klv", "th"}), Lines{"thread"});
  EXPECT_EQ(complete({"klv", "thread", "l"}), Lines{"list"});
  // Required flags come first: --tag is not offered while --title is missing.
  EXPECT_EQ(complete({"klv", "thread", "create", "--t"}), Lines{"--title"});
  // The partial word is compared without its quotes.
  EXPECT_EQ(complete({"klv", "\"th"}), Lines{"thread"});
  EXPECT_EQ(complete({"klv", "'thread'", "vi"}), Lines{"view"});
}

TEST_F(BashCompletion, NothingOfferedLeavesTheWordToBash) {
  EXPECT_EQ(complete({"klv", "thread", "view", ""}), Lines{});
  EXPECT_EQ(complete({"klv", "foo", ""}), Lines{});
}

TEST_F(BashCompletion, WorksWithoutBashCompletion) {
  EXPECT_EQ(
      complete({"klv", "thread", ""}, {{"COLUMNS", "80"}}, false),
      (Lines{"close   (Close a thread)", "create  (Create a thread)",
             "delete  (Delete a thread (yours only))", "edit    (Edit a thread)",
             "list    (List threads)", "view    (View a thread)", "vote    (Vote on a thread)"}));
}

TEST_F(BashCompletion, AnAliasedProgramWordStillWorks) {
  // klv is not on PATH, only the alias names the binary.
  Env env = {{"PATH", "/usr/bin:/bin"}, {"KLV_TEST_ALIAS", KLV_BIN}};
  EXPECT_EQ(complete({"klv", "th"}, env), Lines{"thread"});
}

TEST_F(BashCompletion, TypedWordsAreNeverRun) {
  const std::vector<std::string> words = {"klv",
                                          "thread",
                                          "$(touch " + marker("m1") + ")",
                                          "`touch " + marker("m2") + "`",
                                          "\"$(touch " + marker("m3") + ")\"",
                                          "a\\;touch\\ " + marker("m4"),
                                          "'x;touch " + marker("m5") + "'",
                                          "$(touch " + marker("m6") + ")"};
  complete(words);
  complete({"klv", "$(touch " + marker("m7") + ")", "`touch " + marker("m8") + "`"});
  for (const char* m : {"m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8"}) {
    EXPECT_FALSE(exists(marker(m))) << m;
  }
}

TEST_F(BashCompletion, InteractiveBash) {
  auto screens = session(
      {"bash", "--norc", "--noprofile", "-i"},
      {"PS1='$ '; source /usr/share/bash-completion/bash_completion; source " + script_ + "; cd " +
           work() + "\n",
       // Directive 0: the only file of the folder is inserted.
       std::string("klv thread view ") + kTab,
       // Directive 4: no file names.
       std::string(kKillLine) + "klv completion bash " + kTab + kTab,
       std::string(kKillLine) + "klv thread " + kTab + kTab,
       std::string(kKillLine) + "klv thread view \"$(touch " + marker("i1") + ")\" `touch " +
           marker("i2") + "` a\\;touch\\ " + marker("i3") + " " + kTab + kTab,
       kKillLine});
  ASSERT_EQ(screens.size(), 6u);
  EXPECT_NE(screens[1].find("klv thread view only-file.txt"), std::string::npos) << screens[1];
  EXPECT_EQ(screens[2].find("bash only-file.txt"), std::string::npos) << screens[2];
  EXPECT_NE(screens[3].find("close   (Close a thread)"), std::string::npos) << screens[3];
  EXPECT_NE(screens[3].find("vote    (Vote on a thread)"), std::string::npos) << screens[3];
  EXPECT_NE(screens[4].find(marker("i3") + " only-file.txt"), std::string::npos) << screens[4];
  for (const char* m : {"i1", "i2", "i3"}) EXPECT_FALSE(exists(marker(m))) << m;
}

// The file the build writes, where bash-completion looks for a command's
// completion the first time it is needed.
TEST_F(BashCompletion, BuildFileIsLoadedOnDemand) {
  ::mkdir(dir_.file("data").c_str(), 0755);
  ::mkdir(dir_.file("data/bash-completion").c_str(), 0755);
  ::mkdir(dir_.file("data/bash-completion/completions").c_str(), 0755);
  testsupport::writeFile(dir_.file("data/bash-completion/completions/klv"),
                         testsupport::readFile(std::string(KLV_BUILD_DIR) + "/completions/klv"));
  auto screens = session({"bash", "--norc", "--noprofile", "-i"},
                         {"PS1='$ '; source /usr/share/bash-completion/bash_completion\n",
                          std::string("klv th") + kTab, kKillLine},
                         {{"XDG_DATA_HOME", dir_.file("data")}});
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_NE(screens[1].find("klv thread "), std::string::npos) << screens[1];
}

}  // namespace
