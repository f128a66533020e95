// How each script treats the directive bits and passes the typed words. klv
// itself only ever answers with 0 or 4, so a stand-in program on PATH gives
// the answers here and records the arguments it was called with.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/completion_shells.h"

namespace {

using completiontest::kKillLine;
using completiontest::kTab;

// Lets real shells run the generated scripts against a replacement klv, so that a test can pick
// any candidates and directive. SetUp obtains the three scripts first and swaps the program
// afterwards. A test then hands an answer to one of the screen helpers or to fish, standIn stores
// it in a file and passes the path through the environment, and the completion script fetches it
// by calling the replacement. Bash and zsh are typed into and their screens searched, while fish
// prints its candidates, which are compared exactly. The arguments of the latest call can be read
// back with args.
class Directives : public completiontest::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    bash_ = script("bash", "klv.bash");
    ::mkdir(dir_.file("functions").c_str(), 0755);
    // Saved as _klv in a folder of its own, which zshScreen puts on fpath, where compinit finds
    // completion functions by file name.
    zsh_ = script("zsh", "functions/_klv");
    fish_ = script("fish", "klv.fish");
    ::unlink(dir_.file("bin/klv").c_str());
    // The old entry is unlinked before this, so the write creates a new file and cannot pass
    // through a link to the program behind it. Brackets around each argument make empty ones and
    // inner blanks visible, and ">" truncates the log, so it holds one call only.
    testsupport::writeFile(dir_.file("bin/klv"),
                           "#!/bin/sh\n"
                           "for a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$STANDIN_LOG\"\n"
                           "cat \"$STANDIN_ANSWER\"\n");
    ::chmod(dir_.file("bin/klv").c_str(), 0755);
    ::mkdir(dir_.file("work/sub").c_str(), 0755);
    ::mkdir(dir_.file("work/sub/inner").c_str(), 0755);
    for (const char* f : {"a.json", "b.yaml"}) testsupport::writeFile(dir_.file("work/") + f, "");
  }

  // There is one answer file, overwritten by each call, so an answer has to be used before the
  // next one is set.
  testsupport::Env standIn(const std::string& answer) {
    testsupport::writeFile(dir_.file("answer"), answer);
    return {{"STANDIN_ANSWER", dir_.file("answer")}, {"STANDIN_LOG", dir_.file("args")}};
  }
  std::string args() { return testsupport::readFile(dir_.file("args")); }

  // The screen after typing line (Tab included) in an interactive shell.
  std::string bashScreen(const std::string& answer, const std::string& line,
                         const std::string& folder = "") {
    // The session gives a screen per typed entry: 0 is the setup, 1 the line under test, and the
    // last entry clears the unfinished line. If the session stopped early the result is empty, so
    // a search for expected text fails without reading past the end.
    auto s = session({"bash", "--norc", "--noprofile", "-i"},
                     {"PS1='$ '; source /usr/share/bash-completion/bash_completion; source " +
                          bash_ + "; cd " + (folder.empty() ? work() : folder) + "\n",
                      line, kKillLine},
                     standIn(answer));
    return s.size() > 1 ? s[1] : "";
  }
  // In zsh, the command ref completes with zsh's own _files -g '*.txt', the
  // behaviour an answer of "txt" and directive 8 stands for.
  std::string zshScreen(const std::string& answer, const std::string& line,
                        const std::string& folder = "") {
    // fpath has to be extended before compinit, which scans it once for "#compdef" files. With -u
    // it does not stop to ask about folder permissions, and with -D it writes no dump file.
    auto s = session({"zsh", "-f", "-i"},
                     {"PS1='$ '; fpath=(" + dir_.file("functions") +
                          " $fpath); autoload -U compinit; compinit -u -D; "
                          "_ref() { _files -g '*.txt' }; compdef _ref ref; cd " +
                          (folder.empty() ? work() : folder) + "\n",
                      line, kKillLine},
                     standIn(answer));
    return s.size() > 1 ? s[1] : "";
  }
  std::string fish(const std::string& answer, const std::string& line,
                   const std::string& folder = "") {
    // "complete -C" prints the candidates for a line without a terminal, one per line with a tab
    // before the description. The line is put between single quotes, so it must not contain one
    // itself.
    auto r = testsupport::run({"/usr/bin/fish", "--no-config", "-c",
                               "source " + fish_ + "; cd " + (folder.empty() ? work() : folder) +
                                   "; complete -C '" + line + "'"},
                              env(standIn(answer)));
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  std::string bash_, zsh_, fish_;
};

// 36 is 32 + 4. The names are deliberately out of alphabetical order, so that sorting by the shell
// would show.
const std::string kUnordered = "zeta\tZ\nalpha\tA\nmid\tM\n:36\n";  // keep order, no files
// 6 is 4 + 2: no file names, and no blank after the inserted word.
const std::string kNoSpace = "alpha\tA\n:6\n";
// With directive 8 the lines are file extensions to filter by, not words to offer.
const std::string kExtensions = "json\nyaml\n:8\n";
const std::string kDirs = ":16\n";
// With directive 16 a line names the folder whose subfolders are offered; without a line it is the
// current one.
const std::string kDirsIn = "sub\n:16\n";
const std::string kError = "alpha\n:1\n";

TEST_F(Directives, Bash) {
  // The first Tab finds no common beginning to insert, and bash lists several candidates only on
  // the second. Zsh lists on the first, so its test sends one.
  std::string s = bashScreen(kUnordered, std::string("klv x ") + kTab + kTab);
  EXPECT_LT(s.find("zeta   (Z)"), s.find("alpha  (A)")) << s;
  // Q is typed straight after the completion: an added blank would leave "klv x alpha Q" on the
  // screen.
  EXPECT_NE(bashScreen(kNoSpace, std::string("klv x ") + kTab + "Q").find("klv x alphaQ"),
            std::string::npos);
  s = bashScreen(kExtensions, std::string("klv x ") + kTab + kTab);
  EXPECT_NE(s.find("a.json"), std::string::npos) << s;
  EXPECT_NE(s.find("b.yaml"), std::string::npos) << s;
  EXPECT_EQ(s.find("only-file.txt"), std::string::npos) << s;
  EXPECT_NE(bashScreen(kDirs, std::string("klv x ") + kTab).find("klv x sub/"), std::string::npos);
  // The inner folder appears without "sub/" before it, as the names are relative to the folder in
  // the answer.
  EXPECT_NE(bashScreen(kDirsIn, std::string("klv x ") + kTab).find("klv x inner/"),
            std::string::npos);
  // A sole candidate would be inserted at once, so Q directly after "klv x " shows that alpha was
  // dropped because of the error bit.
  s = bashScreen(kError, std::string("klv x ") + kTab + kTab + "Q");
  EXPECT_NE(s.find("klv x Q"), std::string::npos) << s;
}

TEST_F(Directives, Zsh) {
  std::string s = zshScreen(kUnordered, std::string("klv x ") + kTab);
  EXPECT_LT(s.find("zeta   -- Z"), s.find("alpha  -- A")) << s;
  EXPECT_NE(zshScreen(kNoSpace, std::string("klv x ") + kTab + "Q").find("klv x alphaQ"),
            std::string::npos);
  s = zshScreen(kExtensions, std::string("klv x ") + kTab);
  EXPECT_NE(s.find("a.json"), std::string::npos) << s;
  EXPECT_EQ(s.find("only-file.txt"), std::string::npos) << s;
  EXPECT_NE(zshScreen(kDirs, std::string("klv x ") + kTab).find("klv x sub/"), std::string::npos);
  EXPECT_NE(zshScreen(kDirsIn, std::string("klv x ") + kTab).find("klv x inner/"),
            std::string::npos);
  s = zshScreen(kError, std::string("klv x ") + kTab + "Q");
  EXPECT_NE(s.find("klv x Q"), std::string::npos) << s;
}

// One extension alone: the files that have it and the folders, nothing else.
TEST_F(Directives, OneExtension) {
  const std::string folder = dir_.file("one");
  ::mkdir(folder.c_str(), 0755);
  for (const char* sub : {"docs", "sub"}) ::mkdir((folder + "/" + sub).c_str(), 0755);
  for (const char* f : {"alpha.txt", "beta.log", "gamma.txt"}) {
    testsupport::writeFile(folder + "/" + f, "");
  }
  const std::string txt = "txt\n:8\n";
  const std::string zsh = zshScreen(txt, std::string("klv x ") + kTab, folder);
  const std::string zshOwn = zshScreen(txt, std::string("ref ") + kTab, folder);
  const std::string bash = bashScreen(txt, std::string("klv x ") + kTab + kTab, folder);
  // Folders have to stay on offer under an extension filter, since matching files may lie further
  // down. The same list is checked for zsh's own _files, which confirms that the expectation is
  // the shell's usual behaviour.
  for (const char* shown : {"alpha.txt", "gamma.txt", "docs/", "sub/"}) {
    EXPECT_NE(zsh.find(shown), std::string::npos) << shown << " in\n" << zsh;
    EXPECT_NE(zshOwn.find(shown), std::string::npos) << shown << " in\n" << zshOwn;
    EXPECT_NE(bash.find(shown), std::string::npos) << shown << " in\n" << bash;
  }
  for (const std::string& screen : {zsh, zshOwn, bash}) {
    EXPECT_EQ(screen.find("beta.log"), std::string::npos) << screen;
  }
  EXPECT_EQ(fish(txt, "klv x ", folder), "alpha.txt\ndocs/\ngamma.txt\nsub/\n");  // fish sorts

  // No extension at all: folders only.
  const std::string none = zshScreen(":8\n", std::string("klv x ") + kTab, folder);
  for (const char* hidden : {"alpha.txt", "beta.log", "gamma.txt"}) {
    EXPECT_EQ(none.find(hidden), std::string::npos) << hidden << " in\n" << none;
  }
  for (const char* shown : {"docs/", "sub/"}) {
    EXPECT_NE(none.find(shown), std::string::npos) << shown << " in\n" << none;
  }
  EXPECT_EQ(fish(":8\n", "klv x ", folder), "docs/\nsub/\n");
}

TEST_F(Directives, Fish) {
  EXPECT_EQ(fish(kUnordered, "klv x "), "zeta\tZ\nalpha\tA\nmid\tM\n");
  // fish adds a space after a sole candidate; a second, longer one prevents it.
  EXPECT_EQ(fish(kNoSpace, "klv x "), "alpha\tA\nalpha.\n");
  // The exact comparison also proves that only-file.txt is left out, while the folder sub stays.
  EXPECT_EQ(fish(kExtensions, "klv x "), "a.json\nb.yaml\nsub/\n");
  EXPECT_EQ(fish(kDirs, "klv x "), "sub/\n");
  EXPECT_EQ(fish(kDirsIn, "klv x "), "inner/\n");
  // The error bit leaves nothing at all, neither the candidate nor file names.
  EXPECT_EQ(fish(kError, "klv x "), "");
}

// Each typed word reaches the program as one argument, its quoting removed and
// nothing in it expanded; the word under the cursor is empty after a space.
TEST_F(Directives, WordsArriveAsPlainData) {
  const std::string typed = "klv 'a b' \"c\\\"d\" e\\ f '$(x)' ";
  const std::string expected = "[__complete][a b][c\"d][e f][$(x)][]";
  // The screen is of no interest here, only the log written by the call. An answer without
  // candidates offers nothing to insert.
  bashScreen(":4\n", typed + kTab);
  EXPECT_EQ(args(), expected);
  zshScreen(":4\n", typed + kTab);
  EXPECT_EQ(args(), expected);
  // The line itself contains single quotes, so it goes into fish double quotes and bypasses the
  // helper. Two layers of escapes are undone, first by C++ and then by fish: c\\\\\\\"d becomes
  // c\\\"d and then c\"d, which reaches the program as c"d.
  auto r = testsupport::run({"/usr/bin/fish", "--no-config", "-c",
                             "source " + fish_ +
                                 "; complete -C \"klv 'a b' c\\\\\\\"d e\\\\ f "
                                 "'\\$(x)' \""},
                            env(standIn(":4\n")));
  EXPECT_EQ(args(), expected) << r.err;
}

}  // namespace
