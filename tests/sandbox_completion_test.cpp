// klv-sandbox's completion files, as the build writes them from its flag
// table, in real bash, zsh and fish: every flag of its help is offered, a flag
// given is not offered again, and a flag's value completes as the table says
// (file names, or nothing for an address).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/completion_shells.h"
#include "tests/support/text.h"

namespace {

using completiontest::kKillLine;
using completiontest::kTab;
using testsupport::Env;
using Lines = std::vector<std::string>;

const std::string kCompletions = std::string(KLV_BUILD_DIR) + "/completions/";

// The long flags `klv-sandbox --help` lists, in its order.
Lines helpFlags() {
  std::string help = testsupport::run({std::string(KLV_BUILD_DIR) + "/klv-sandbox", "--help"}).out;
  Lines out;
  std::regex flag(R"(\n  (?:-[a-z], )?(--[a-z-]+))");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), flag); it != std::sregex_iterator();
       ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

Lines without(Lines lines, const std::string& gone) {
  std::erase(lines, gone);
  return lines;
}

class SandboxCompletion : public completiontest::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    ASSERT_EQ(::symlink((std::string(KLV_BUILD_DIR) + "/klv-sandbox").c_str(),
                        dir_.file("bin/klv-sandbox").c_str()),
              0);
    flags_ = helpFlags();
    ASSERT_GE(flags_.size(), 8u);
  }

  // A copy of the build's completion file NAME under FOLDER (made if missing).
  std::string install(const std::string& folder, const std::string& name) {
    std::string path;
    for (size_t slash = 0; (slash = folder.find('/', slash + 1)) != std::string::npos;) {
      ::mkdir(dir_.file(folder.substr(0, slash)).c_str(), 0755);
    }
    ::mkdir(dir_.file(folder).c_str(), 0755);
    path = dir_.file(folder + "/" + name);
    testsupport::writeFile(path, testsupport::readFile(kCompletions + name));
    return path;
  }

  Lines flags_;
};

// Calls the function the bash file registers as bash would, in the work
// folder, and prints COMPREPLY one entry per line.
const char kBashDriver[] = R"(
script=$1 bc=$2; shift 2
[[ $bc == yes ]] && source /usr/share/bash-completion/bash_completion
source "$script"
spec=$(complete -p klv-sandbox) || exit 3
func=${spec#*-F }; func=${func%% *}
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
"$func" klv-sandbox "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
)";

TEST_F(SandboxCompletion, BashOffersTheTableAndTheValuesItNames) {
  std::string script = kCompletions + "klv-sandbox";
  ASSERT_EQ(testsupport::run({"/bin/bash", "-n", script}).status, 0);
  testsupport::writeFile(dir_.file("driver.sh"), kBashDriver);
  auto complete = [&](const Lines& words, bool bashCompletion) {
    Lines argv = {"/bin/bash", dir_.file("driver.sh"), script, bashCompletion ? "yes" : "no"};
    argv.insert(argv.end(), words.begin(), words.end());
    Lines cmd = {"/bin/sh", "-c", "cd \"$0\" && shift && exec \"$@\"", work(), "-"};
    cmd.insert(cmd.end(), argv.begin(), argv.end());
    auto run = testsupport::run(cmd, env());
    EXPECT_EQ(run.status, 0) << run.err;
    Lines lines = testsupport::lines(run.out);
    if (lines == Lines{""}) lines.clear();
    return lines;
  };
  struct Case {
    Lines words;
    Lines expected;
  } cases[] = {
      {{"klv-sandbox", ""}, flags_},
      {{"klv-sandbox", "--"}, flags_},
      {{"klv-sandbox", "--li"}, {"--listen"}},
      {{"klv-sandbox", "--quiet", "--q"}, {}},  // given once is enough
      {{"klv-sandbox", "-h", "--"}, without(flags_, "--help")},
      {{"klv-sandbox", "--db", ""}, {"only-file.txt"}},
      {{"klv-sandbox", "--tls-key", "on"}, {"only-file.txt"}},
      {{"klv-sandbox", "--db", "=", ""}, {"only-file.txt"}},  // --db=, as bash splits it
      {{"klv-sandbox", "--db", "=", "o"}, {"only-file.txt"}},
      {{"klv-sandbox", "--db=o"}, {"--db=only-file.txt"}},  // "=" kept in the word
      {{"klv-sandbox", "--listen", ""}, {}},                // an address: nothing to offer
      {{"klv-sandbox", "--listen", ":0", "--e"}, {"--exit-on-stdin-eof"}},
      {{"klv-sandbox", "--db", "=", "f", "--d"}, {}},
      {{"klv-sandbox", "--fault", "GET /threads status=503", "--fa"}, {"--fault"}},  // again
  };
  for (bool bashCompletion : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE((bashCompletion ? "with bash-completion: " : "alone: ") + c.words.back());
      EXPECT_EQ(complete(c.words, bashCompletion), c.expected);
    }
  }
}

// Where bash-completion looks for a command's completion the first time it
// is needed, as the packages and make install put it; typed into a real bash.
TEST_F(SandboxCompletion, BashLoadsTheFileOnDemand) {
  install("data/bash-completion/completions", "klv-sandbox");
  auto screens =
      session({"bash", "--norc", "--noprofile", "-i"},
              {"PS1='$ '; source /usr/share/bash-completion/bash_completion; cd " + work() + "\n",
               std::string("klv-sandbox --exit") + kTab,
               std::string(kKillLine) + "klv-sandbox --tls-cert " + kTab, kKillLine},
              {{"XDG_DATA_HOME", dir_.file("data")}});
  ASSERT_EQ(screens.size(), 4u);
  EXPECT_NE(screens[1].find("klv-sandbox --exit-on-stdin-eof "), std::string::npos) << screens[1];
  EXPECT_NE(screens[2].find("klv-sandbox --tls-cert only-file.txt"), std::string::npos)
      << screens[2];
}

TEST_F(SandboxCompletion, ZshOffersTheTableWithDescriptions) {
  std::string script = install("functions", "_klv-sandbox");
  ASSERT_EQ(testsupport::run({"/usr/bin/zsh", "-n", script}).status, 0);
  std::vector<std::string> steps = {"PS1='$ '; fpath=(" + dir_.file("functions") +
                                    " $fpath); autoload -U compinit; compinit -u -D; cd " + work() +
                                    "\n"};
  for (const std::string& line :
       {"klv-sandbox --" + std::string(kTab) + kTab, "klv-sandbox --qu" + std::string(kTab),
        "klv-sandbox --db " + std::string(kTab), "klv-sandbox --db=" + std::string(kTab),
        "klv-sandbox --listen " + std::string(kTab),
        "klv-sandbox --quiet --qu" + std::string(kTab)}) {
    steps.push_back(kKillLine + line);
  }
  auto s = session({"zsh", "-f", "-i"}, steps);
  ASSERT_EQ(s.size(), steps.size());
  for (const std::string& flag : flags_) EXPECT_NE(s[1].find(flag), std::string::npos) << flag;
  EXPECT_NE(s[1].find("address to listen on"), std::string::npos) << s[1];
  EXPECT_NE(s[2].find("klv-sandbox --quiet "), std::string::npos) << s[2];
  EXPECT_NE(s[3].find("klv-sandbox --db only-file.txt"), std::string::npos) << s[3];
  EXPECT_NE(s[4].find("klv-sandbox --db=only-file.txt"), std::string::npos) << s[4];
  EXPECT_EQ(s[5].find("only-file.txt"), std::string::npos) << s[5];
  EXPECT_EQ(s[6].find("--quiet --quiet"), std::string::npos) << s[6];
}

TEST_F(SandboxCompletion, FishOffersTheTableAndLoadsTheFileItself) {
  std::string folder = dir_.file("fish");
  install("fish", "klv-sandbox.fish");
  ASSERT_EQ(
      testsupport::run({"/usr/bin/fish", "--no-config", "-n", folder + "/klv-sandbox.fish"}).status,
      0);
  // Autoloaded from fish's completion path the first time, as installed.
  auto complete = [&](const std::string& line) {
    std::string cmd = "set fish_complete_path '" + folder + "' $fish_complete_path; cd '" + work() +
                      "'; complete -C '" + line + "'";
    auto r = testsupport::run({"/usr/bin/fish", "--no-config", "-c", cmd}, env());
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  Lines offered;
  for (const std::string& entry : testsupport::lines(complete("klv-sandbox --"))) {
    if (!entry.empty()) offered.push_back(entry.substr(0, entry.find('\t')));
  }
  EXPECT_EQ(offered.size(), flags_.size());
  for (const std::string& flag : flags_) {
    EXPECT_NE(std::find(offered.begin(), offered.end(), flag), offered.end()) << flag;
  }
  // fish 4 also offers the flags that hold the typed letters further in
  // (--rate-limit for --li); the ones Tab completes to start with them.
  auto startingWith = [&](const std::string& line) {
    std::string word = line.substr(line.rfind(' ') + 1), out;
    for (const std::string& entry : testsupport::lines(complete(line))) {
      if (entry.starts_with(word)) out += entry + "\n";
    }
    return out;
  };
  EXPECT_EQ(startingWith("klv-sandbox --li"), "--listen\taddress to listen on\n");
  EXPECT_EQ(startingWith("klv-sandbox --quiet --qu"), "");
  EXPECT_EQ(complete("klv-sandbox --fault x --fau").substr(0, 8), "--fault\t");  // again
  EXPECT_EQ(complete("klv-sandbox --db "), "only-file.txt\n");
  EXPECT_EQ(complete("klv-sandbox --db=o"), "--db=only-file.txt\n");
  EXPECT_EQ(complete("klv-sandbox --listen "), "");
  EXPECT_EQ(complete("klv-sandbox "), "");  // no words of its own, and no files
}

}  // namespace
