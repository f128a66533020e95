// Installing from the build tree and uninstalling: the programs, the
// completion files, the manual pages and the documents land where the shells
// and man look for them, and `make uninstall` takes them away again. The
// packages are checked by package_test.
#include <gtest/gtest.h>

#include "tests/support/process.h"

namespace {

using testsupport::readFile;
using testsupport::run;
using testsupport::RunResult;
using testsupport::TempDir;

// Installs the finished build into a temporary folder with cmake and checks the result through the
// programs that will use it: bash, zsh, fish, man and make. install() and inShell() each run one
// process and hand back its status and output, and installed files are compared with those in the
// build tree. The build in KLV_BUILD_DIR must be complete beforehand, and the shells must exist at
// the paths given here. Each test has its own TempDir, used either as the prefix or as DESTDIR, so
// the system's own folders are not written to.
const std::string kBuild = KLV_BUILD_DIR;

// CMake puts DESTDIR in front of the install paths: prefix /usr with destdir /tmp/x fills
// /tmp/x/usr. With an empty DESTDIR the variable is not added and the files go straight under
// PREFIX.
RunResult install(const std::string& prefix, const std::string& destdir = "") {
  testsupport::Env env;
  if (!destdir.empty()) env.emplace_back("DESTDIR", destdir);
  return run({"/usr/bin/cmake", "--install", kBuild, "--prefix", prefix}, env);
}

// Runs a shell command with only the installed tree on PATH and in XDG_DATA_DIRS.
RunResult inShell(const std::string& shell, const std::string& prefix, const std::string& home,
                  const std::string& script) {
  // The prefix comes first in PATH so that its klv wins over one installed on the machine; the
  // system folders stay for the tools the shells need. HOME points into the test's folder, which
  // keeps the user's own start-up files out.
  return run({shell, "-c", script}, {{"PATH", prefix + "/bin:/usr/bin:/bin"},
                                     {"HOME", home},
                                     {"XDG_DATA_DIRS", prefix + "/share"}});
}

TEST(SandboxInstall, ShellsAndManFindWhatALocalInstallPutsUnderItsPrefix) {
  TempDir dir;
  std::string prefix = dir.file("local");
  RunResult installed = install(prefix);
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;

  RunResult version = run({prefix + "/bin/klv", "version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, run({kBuild + "/klv", "version"}).out);
  EXPECT_EQ(run({prefix + "/bin/klv-sandbox", "--help"}).status, 0);

  struct Installed {
    std::string path;
    std::string built;
  } files[] = {
      {"/share/bash-completion/completions/klv", "/completions/klv"},
      {"/share/zsh/site-functions/_klv", "/completions/_klv"},
      {"/share/fish/vendor_completions.d/klv.fish", "/completions/klv.fish"},
      {"/share/bash-completion/completions/klv-sandbox", "/completions/klv-sandbox"},
      {"/share/zsh/site-functions/_klv-sandbox", "/completions/_klv-sandbox"},
      {"/share/fish/vendor_completions.d/klv-sandbox.fish", "/completions/klv-sandbox.fish"},
  };
  for (const auto& file : files) {
    std::string content = readFile(prefix + file.path);
    // Two unreadable files would both give "" and compare equal, so the content must first be
    // shown to be there.
    EXPECT_FALSE(content.empty()) << file.path;
    EXPECT_EQ(content, readFile(kBuild + file.built)) << file.path;
  }

  // __load_completion is what bash-completion runs when a command is first completed; it looks for
  // the file by the command's name. complete -p then fails if that file registered nothing, and
  // the && chain carries any failure into the status.
  RunResult bash = inShell("/bin/bash", prefix, dir.path(),
                           "source /usr/share/bash-completion/bash_completion && "
                           "__load_completion klv && complete -p klv");
  EXPECT_EQ(bash.status, 0) << bash.err;
  EXPECT_NE(bash.out.find(" klv\n"), std::string::npos) << bash.out;
  // Debian's zsh has /usr/local/share/zsh/site-functions in $fpath; the same
  // folder under the test prefix is put there by hand.
  RunResult zsh = inShell("/usr/bin/zsh", prefix, dir.path(),
                          "fpath=(" + prefix +
                              "/share/zsh/site-functions $fpath); "
                              "autoload -U compinit && compinit -u -D && print -r -- $_comps[klv]");
  // compinit scans $fpath and records in _comps which function completes which command, so this
  // shows that the file was found and its first line understood. The flags -u and -D keep it from
  // asking about folder permissions and from writing a dump file.
  EXPECT_EQ(zsh.out, "_klv\n") << zsh.err;
  RunResult fish = inShell("/usr/bin/fish", prefix, dir.path(), "complete -C'klv thr'");
  // complete -C prints the candidates for a command line, each with a tab and its description.
  // Comparing the whole output also shows that "thr" has no other match.
  EXPECT_EQ(fish.out, "thread\tManage threads\n") << fish.err;
  // klv-sandbox's files are found the same ways.
  RunResult sandboxBash = inShell("/bin/bash", prefix, dir.path(),
                                  "source /usr/share/bash-completion/bash_completion && "
                                  "__load_completion klv-sandbox && complete -p klv-sandbox");
  EXPECT_NE(sandboxBash.out.find(" klv-sandbox\n"), std::string::npos)
      << sandboxBash.out << sandboxBash.err;
  RunResult sandboxZsh =
      inShell("/usr/bin/zsh", prefix, dir.path(),
              "fpath=(" + prefix +
                  "/share/zsh/site-functions $fpath); "
                  "autoload -U compinit && compinit -u -D && print -r -- $_comps[klv-sandbox]");
  EXPECT_EQ(sandboxZsh.out, "_klv-sandbox\n") << sandboxZsh.err;
  RunResult sandboxFish =
      inShell("/usr/bin/fish", prefix, dir.path(), "complete -C'klv-sandbox --exit'");
  EXPECT_EQ(sandboxFish.out, "--exit-on-stdin-eof\tstop when standard input is closed\n")
      << sandboxFish.err;

  RunResult where = inShell("/bin/sh", prefix, dir.path(), "man -w klv klv-sandbox");
  // No MANPATH is set here: man works out prefix/share/man from prefix/bin in PATH.
  EXPECT_EQ(where.out,
            prefix + "/share/man/man1/klv.1.gz\n" + prefix + "/share/man/man1/klv-sandbox.1.gz\n")
      << where.err;
  for (const char* doc :
       {"/share/doc/klv/README.md", "/share/doc/klv/copyright", "/share/doc/klv/changelog.gz",
        "/share/doc/klv-sandbox/copyright", "/share/doc/klv-sandbox/changelog.gz"}) {
    EXPECT_FALSE(readFile(prefix + doc).empty()) << doc;
  }
  // A fixed width keeps the line breaks from depending on the terminal, and cat as the pager keeps
  // man from waiting for a key.
  RunResult page = run({"/usr/bin/man", "-l", prefix + "/share/man/man1/klv.1.gz"},
                       {{"MANWIDTH", "100"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}});
  EXPECT_EQ(page.status, 0) << page.err;
  for (const char* part : {"klv thread create", "--formal-code string", "klv notify read-thread",
                           "KLV_TOKEN", "EXIT STATUS"}) {
    EXPECT_NE(page.out.find(part), std::string::npos) << part;
  }
}

TEST(SandboxInstall, UnderUsrZshCompletionGoesToVendorCompletions) {
  TempDir dir;
  // The prefix is really /usr here, which selects the other zsh folder, while DESTDIR keeps the
  // files inside the test's folder.
  RunResult installed = install("/usr", dir.path());
  ASSERT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(readFile(dir.file("usr/share/zsh/vendor-completions/_klv")),
            readFile(kBuild + "/completions/_klv"));
  // An empty string here stands for a file that is not there: the function must not be installed
  // in both folders.
  EXPECT_EQ(readFile(dir.file("usr/share/zsh/site-functions/_klv")), "");
  EXPECT_EQ(readFile(dir.file("usr/share/zsh/vendor-completions/_klv-sandbox")),
            readFile(kBuild + "/completions/_klv-sandbox"));
}

// Every file under a folder, as paths relative to it, sorted.
std::string filesUnder(const std::string& dir) {
  // The folder is passed as $0 instead of being pasted into the script, so characters special to
  // the shell in its name do no harm. Folders themselves are not listed, so one left empty does
  // not show.
  return run({"/bin/sh", "-c", "cd \"$0\" && find . ! -type d | sort", dir}).out;
}

TEST(SandboxInstall, UninstallRemovesWhatInstallPutUnderThePrefixAndNothingElse) {
  TempDir dir;
  std::string prefix = dir.file("local");
  testsupport::writeFile(dir.file("mine"), "kept\n");
  // These two files stand for what others keep under the same prefix: one beside the programs and
  // one beside the document folders.
  ASSERT_EQ(run({"/usr/bin/install", "-D", dir.file("mine"), prefix + "/bin/mine"}).status, 0);
  ASSERT_EQ(run({"/usr/bin/install", "-D", dir.file("mine"), prefix + "/share/doc/other/x"}).status,
            0);
  std::string before = filesUnder(prefix);
  RunResult installed = install(prefix);
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  // Without this, an install that put nothing there would make the comparison after the uninstall
  // pass.
  ASSERT_NE(filesUnder(prefix), before);

  RunResult removed = run({"/usr/bin/make", "-s", "-C", KLV_SOURCE_DIR, "uninstall",
                           "BUILD=" + kBuild, "PREFIX=" + prefix});
  EXPECT_EQ(removed.status, 0) << removed.out << removed.err;
  EXPECT_EQ(filesUnder(prefix), before);
  // filesUnder() does not see folders, so the removal of klv's own document folder, and the
  // survival of its neighbour, are checked separately.
  EXPECT_NE(run({"/usr/bin/test", "-e", prefix + "/share/doc/klv"}).status, 0);
  EXPECT_EQ(run({"/usr/bin/test", "-d", prefix + "/share/doc/other"}).status, 0);

  // A second run finds nothing left to remove and still succeeds.
  RunResult again = run({"/usr/bin/make", "-s", "-C", KLV_SOURCE_DIR, "uninstall",
                         "BUILD=" + kBuild, "PREFIX=" + prefix});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out.find("Removing"), std::string::npos) << again.out;
}

}  // namespace
