// Installing from the build tree and packaging it: the programs, the
// completion files and klv(1) land where the shells and man look for them.
#include <gtest/gtest.h>

#include "tests/support/process.h"

namespace {

using testsupport::readFile;
using testsupport::run;
using testsupport::RunResult;
using testsupport::TempDir;

const std::string kBuild = KLV_BUILD_DIR;

RunResult install(const std::string& prefix, const std::string& destdir = "") {
  testsupport::Env env;
  if (!destdir.empty()) env.emplace_back("DESTDIR", destdir);
  return run({"/usr/bin/cmake", "--install", kBuild, "--prefix", prefix}, env);
}

// Runs a shell command with only the installed tree on PATH and in XDG_DATA_DIRS.
RunResult inShell(const std::string& shell, const std::string& prefix, const std::string& home,
                  const std::string& script) {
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
  };
  for (const auto& file : files) {
    std::string content = readFile(prefix + file.path);
    EXPECT_FALSE(content.empty()) << file.path;
    EXPECT_EQ(content, readFile(kBuild + file.built)) << file.path;
  }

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
  EXPECT_EQ(zsh.out, "_klv\n") << zsh.err;
  RunResult fish = inShell("/usr/bin/fish", prefix, dir.path(), "complete -C'klv thr'");
  EXPECT_EQ(fish.out, "thread\tManage threads\n") << fish.err;

  RunResult where = inShell("/bin/sh", prefix, dir.path(), "man -w klv");
  EXPECT_EQ(where.out, prefix + "/share/man/man1/klv.1.gz\n") << where.err;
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
  RunResult installed = install("/usr", dir.path());
  ASSERT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(readFile(dir.file("usr/share/zsh/vendor-completions/_klv")),
            readFile(kBuild + "/completions/_klv"));
  EXPECT_EQ(readFile(dir.file("usr/share/zsh/site-functions/_klv")), "");
}

TEST(SandboxInstall, TheDebCarriesTheSameFilesAndDeclaresItsDependencies) {
  TempDir dir;
  RunResult packed =
      run({"/usr/bin/cpack", "--config", kBuild + "/CPackConfig.cmake", "-B", dir.path()}, {}, {},
          std::chrono::seconds(100));
  ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
  std::string arch = run({"/usr/bin/dpkg", "--print-architecture"}).out;
  arch.pop_back();
  std::string deb = dir.file("klv_0.1.0_" + arch + ".deb");

  RunResult fields = run({"/usr/bin/dpkg-deb", "-f", deb, "Package", "Architecture", "Depends"});
  ASSERT_EQ(fields.status, 0) << fields.err;
  EXPECT_NE(fields.out.find("Package: klv\n"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("Architecture: " + arch + "\n"), std::string::npos) << fields.out;
  for (const char* dependency : {"libcurl4", "libsqlite3-0", "libcpp-httplib", "libssl3", "zlib1g",
                                 "libc6", "ca-certificates"}) {
    EXPECT_NE(fields.out.find(dependency), std::string::npos) << dependency << " in " << fields.out;
  }

  RunResult contents = run({"/usr/bin/dpkg-deb", "-c", deb});
  ASSERT_EQ(contents.status, 0) << contents.err;
  for (const char* path :
       {"./usr/bin/klv\n", "./usr/bin/klv-sandbox\n", "./usr/share/man/man1/klv.1.gz\n",
        "./usr/share/bash-completion/completions/klv\n",
        "./usr/share/zsh/vendor-completions/_klv\n",
        "./usr/share/fish/vendor_completions.d/klv.fish\n"}) {
    EXPECT_NE(contents.out.find(path), std::string::npos) << path;
  }
  EXPECT_EQ(contents.out.find("/tests/"), std::string::npos);
  EXPECT_EQ(contents.out.find("_test"), std::string::npos);
}

}  // namespace
