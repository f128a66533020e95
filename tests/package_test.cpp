// The Debian packages and the version they carry: what each package holds and
// declares, that lintian has nothing to object to, and that package versions
// follow the history. The packages are built once for the whole run, by the
// package_build test into build/test-packages.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "tests/support/process.h"
#include "tests/support/text.h"

namespace {

using testsupport::contains;
using testsupport::lines;
using testsupport::readFile;
using testsupport::run;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::trimmed;

// KLV_BUILD_DIR and KLV_SOURCE_DIR must come from the build as macros. Globals of one file are
// initialised from top to bottom, so kBuild has to stay above kPackages, which is made from it.
const std::string kBuild = KLV_BUILD_DIR;
const std::string kSource = KLV_SOURCE_DIR;
const std::string kPackages = kBuild + "/test-packages";

// The value of `set(NAME "value")` in the release settings the build stamped.
std::string releaseSetting(const std::string& file, const std::string& name) {
  // The match holds iterators into the searched string, not copies, so the text must be a named
  // local that lives until match[1] has been copied into the return value.
  std::smatch match;
  std::string text = readFile(file);
  // The name goes into the pattern unescaped, so it must hold no regex metacharacters. For
  // KLV_PACKAGE_VERSION the group takes what stands between the quotes. A setting that isn't found
  // gives an empty string rather than a test failure.
  if (!std::regex_search(text, match, std::regex("set\\(" + name + " \"([^\"]*)\"\\)"))) return "";
  return match[1];
}

// Read again on each call. If the setting is missing the version is empty, deb() then names a file
// like klv__amd64.deb, and the fixture's SetUp is what reports it.
std::string stampedVersion() {
  return releaseSetting(kBuild + "/generated/release.cmake", "KLV_PACKAGE_VERSION");
}

// Follows Debian's package_version_architecture.deb naming, with the architecture asked of dpkg,
// so the tests look for the packages of the machine they run on. A stale package of another
// version in the same folder is not picked up.
std::string deb(const std::string& package) {
  std::string arch = trimmed(run({"/usr/bin/dpkg", "--print-architecture"}).out);
  return kPackages + "/" + package + "_" + stampedVersion() + "_" + arch + ".deb";
}

// With a single field named, dpkg-deb prints the bare value without the "Name:" prefix; a field
// the package lacks comes back as an empty string.
std::string field(const std::string& package, const std::string& name) {
  return trimmed(run({"/usr/bin/dpkg-deb", "-f", deb(package), name}).out);
}

// The paths a package holds, one per line without the leading ".".
std::string contents(const std::string& package) {
  RunResult listed = run({"/usr/bin/dpkg-deb", "-c", deb(package)});
  EXPECT_EQ(listed.status, 0) << listed.err;
  std::string paths;
  for (const std::string& line : lines(listed.out)) {
    // A listing line has mode, owner, size and time before the path, as in "-rwxr-xr-x root/root
    // ... ./usr/bin/klv". The match is at the blank, and skipping two characters, the blank and
    // the dot, leaves "/usr/bin/klv". The newline added after each path lets callers match the end
    // of a path.
    size_t at = line.find(" ./");
    if (at != std::string::npos) paths += line.substr(at + 2) + "\n";
  }
  return paths;
}

// Unpacks a package into a fresh folder.
void unpack(const std::string& package, const TempDir& dir) {
  RunResult unpacked = run({"/usr/bin/dpkg-deb", "-x", deb(package), dir.path()});
  // A fatal assertion only returns from this helper and needs it to return void. The calling test
  // is marked as failed but carries on with whatever was unpacked.
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
}

class Packages : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty read stands for a missing package. The fatal failure in SetUp keeps GoogleTest from
    // running the test body, so a run without packages gives this one hint instead of many
    // unrelated failures.
    if (readFile(deb("klv")).empty() || readFile(deb("klv-sandbox")).empty()) {
      GTEST_FAIL() << "no packages in " << kPackages << ": run through ctest, whose "
                   << "package_build test builds them first";
    }
  }
};

TEST_F(Packages, EachHoldsItsOwnProgramPageCompletionAndDocuments) {
  std::string klv = contents("klv");
  // The newline closing each path is part of the match: without it "/usr/bin/klv" would also be
  // found in "/usr/bin/klv-sandbox".
  for (const char* path :
       {"/usr/bin/klv\n", "/usr/share/man/man1/klv.1.gz\n",
        "/usr/share/bash-completion/completions/klv\n", "/usr/share/zsh/vendor-completions/_klv\n",
        "/usr/share/fish/vendor_completions.d/klv.fish\n", "/usr/share/doc/klv/copyright\n",
        "/usr/share/doc/klv/changelog.gz\n", "/usr/share/doc/klv/README.md\n"}) {
    EXPECT_TRUE(contains(klv, path)) << path << " in\n" << klv;
  }
  std::string sandbox = contents("klv-sandbox");
  for (const char* path :
       {"/usr/bin/klv-sandbox\n", "/usr/share/man/man1/klv-sandbox.1.gz\n",
        "/usr/share/bash-completion/completions/klv-sandbox\n",
        "/usr/share/zsh/vendor-completions/_klv-sandbox\n",
        "/usr/share/fish/vendor_completions.d/klv-sandbox.fish\n",
        "/usr/share/doc/klv-sandbox/copyright\n", "/usr/share/doc/klv-sandbox/changelog.gz\n"}) {
    EXPECT_TRUE(contains(sandbox, path)) << path << " in\n" << sandbox;
  }
  EXPECT_FALSE(contains(klv, "klv-sandbox")) << klv;
  EXPECT_FALSE(contains(sandbox, "/usr/bin/klv\n")) << sandbox;
  // These match a last path component that is exactly klv's, in any folder. Names like
  // "/klv-sandbox\n" don't match, because the newline must follow at once.
  for (const char* klvs : {"/klv\n", "/_klv\n", "/klv.fish\n"}) {
    EXPECT_FALSE(contains(sandbox, klvs)) << sandbox;  // klv's completion stays with klv
  }
  for (const std::string& listing : {klv, sandbox}) {
    EXPECT_FALSE(contains(listing, "/tests/"));
    EXPECT_FALSE(contains(listing, "_test"));
    EXPECT_FALSE(contains(listing, "/usr/local"));
  }
}

TEST_F(Packages, DeclareTheirVersionDependenciesAndRelation) {
  std::string arch = trimmed(run({"/usr/bin/dpkg", "--print-architecture"}).out);
  std::string revision = trimmed(run({kBuild + "/klv", "version"}).out);
  std::string version = field("klv", "Version");
  // The project version, "+git", the commit count and the revision.
  std::smatch parts;
  // For a version like 1.4.0+git312.abc1234, parts[2] is "312" and parts[3] is "abc1234". The
  // parts point into the version string, which therefore has to outlive them.
  ASSERT_TRUE(std::regex_match(version, parts, std::regex(R"((\d+\.\d+\.\d+)\+git(\d+)\.(\w+))")))
      << version;
  EXPECT_EQ(parts[3], revision);
  RunResult count = run({"/usr/bin/git", "-C", kSource, "rev-list", "--count", "HEAD"});
  // Outside a git checkout, or when git fails, there is no count to compare and only the form of
  // the version is checked. In a checkout, HEAD must still be the commit the packages were stamped
  // from.
  if (count.status == 0) {
    EXPECT_EQ(parts[2], trimmed(count.out));
  }
  EXPECT_EQ(field("klv-sandbox", "Version"), version);

  EXPECT_EQ(field("klv", "Package"), "klv");
  EXPECT_EQ(field("klv-sandbox", "Package"), "klv-sandbox");
  EXPECT_EQ(field("klv", "Architecture"), arch);
  EXPECT_EQ(field("klv-sandbox", "Architecture"), arch);

  // klv loads libcurl at run time and links nothing else but the C library;
  // the HTTP server, SQLite and OpenSSL are the sandbox's alone.
  std::string klvDepends = field("klv", "Depends");
  // The pattern starts at the beginning of the field or after a comma, so only a whole dependency
  // name matches. It accepts the name with or without the t64 suffix, and it insists on a minimum
  // version.
  EXPECT_TRUE(std::regex_search(klvDepends, std::regex(R"((^|, )libcurl4(t64)? \(>= [^)]+\))")))
      << klvDepends;
  for (const char* dependency : {"ca-certificates", "libc6"}) {
    EXPECT_TRUE(contains(klvDepends, dependency)) << dependency << " in " << klvDepends;
  }
  for (const char* dependency : {"libsqlite3", "libssl"}) {
    EXPECT_FALSE(contains(klvDepends, dependency)) << dependency << " in " << klvDepends;
  }
  // klv carries its own C++ library, which spares every start loading one.
  if (!KLV_SANITIZED) {
    EXPECT_FALSE(contains(klvDepends, "libstdc++")) << klvDepends;
  }
  std::string sandboxDepends = field("klv-sandbox", "Depends");
  // These are substring matches, so "libssl3" also accepts a suffixed name such as libssl3t64.
  for (const char* dependency : {"libsqlite3-0", "libssl3", "zlib1g", "libc6"}) {
    EXPECT_TRUE(contains(sandboxDepends, dependency)) << dependency << " in " << sandboxDepends;
  }
  EXPECT_FALSE(contains(sandboxDepends, "libcurl")) << sandboxDepends;
  // Suggests is the weakest of these relations: apt does not install a suggested package by
  // default.
  EXPECT_TRUE(contains(field("klv", "Suggests"), "klv-sandbox"));
}

TEST_F(Packages, DescriptionsHaveASummaryAndAWrappedExtendedText) {
  for (const char* package : {"klv", "klv-sandbox"}) {
    std::vector<std::string> description = lines(field(package, "Description"));
    // Fatal, because the next lines index the summary at description[0].
    ASSERT_GE(description.size(), 4u) << package;
    EXPECT_LE(description[0].size(), 80u) << description[0];
    EXPECT_FALSE(description[0].ends_with(".")) << description[0];
    for (size_t i = 1; i < description.size(); ++i) {
      // In a control file a continuation line starts with a blank; the 80 columns below include
      // it.
      EXPECT_TRUE(description[i].starts_with(" ")) << description[i];
      EXPECT_LE(description[i].size(), 80u) << description[i];
    }
  }
}

TEST_F(Packages, CarryAMachineReadableCopyrightAndAChangelogOfTheirVersion) {
  std::string license = readFile(kSource + "/LICENSE");
  ASSERT_TRUE(license.starts_with("MIT License\n")) << license;
  std::smatch holder;
  ASSERT_TRUE(std::regex_search(license, holder, std::regex("Copyright \\(c\\) ([^\n]+)")));
  EXPECT_TRUE(contains(holder[1], "the klv authors"));

  std::string version = field("klv", "Version");
  // Prints the committer date as day, month name and year, the form in which a Debian changelog's
  // closing line holds it, so it can be looked up as plain text.
  RunResult commitDay =
      run({"/usr/bin/git", "-C", kSource, "log", "-1", "--format=%cd", "--date=format:%d %b %Y"});
  for (const char* package : {"klv", "klv-sandbox"}) {
    // A fresh folder for each package, so files of the first can't satisfy the checks of the
    // second.
    TempDir dir;
    unpack(package, dir);
    std::string doc = dir.path() + "/usr/share/doc/" + package;
    std::string copyright = readFile(doc + "/copyright");
    EXPECT_TRUE(copyright.starts_with(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        << copyright;
    // The holder is taken from LICENSE, so the two files can't drift apart. Lines of the licence
    // text are indented by one blank, and a lone dot stands for an empty line, hence the " ."
    // looked for below.
    EXPECT_TRUE(contains(copyright, "\nFiles: *\nCopyright: " + std::string(holder[1]) +
                                        "\nLicense: Expat\n Permission is hereby granted"))
        << copyright;
    EXPECT_TRUE(contains(copyright, "\n .\n THE SOFTWARE IS PROVIDED \"AS IS\"")) << copyright;

    RunResult changelog = run({"/bin/gzip", "-dc", doc + "/changelog.gz"});
    ASSERT_EQ(changelog.status, 0) << changelog.err;
    // Both changelogs must open with "klv", even the one inside klv-sandbox, and with the version
    // read from klv.
    EXPECT_TRUE(changelog.out.starts_with("klv (" + version + ") unstable; urgency=medium\n"))
        << changelog.out;
    if (commitDay.status == 0) {
      EXPECT_TRUE(contains(changelog.out, trimmed(commitDay.out))) << changelog.out;
    }
  }
}

TEST_F(Packages, ProgramsAreStrippedAndHardened) {
#if !KLV_SANITIZED
  // KLV_SANITIZED is tested by the preprocessor here and as an ordinary expression in the
  // dependency test, so the build must define it as a number in either case.
  for (const char* package : {"klv", "klv-sandbox"}) {
    TempDir dir;
    unpack(package, dir);
    std::string program = dir.path() + "/usr/bin/" + package;
    std::string sections = run({"/usr/bin/readelf", "-S", "-W", program}).out;
    for (const char* dropped : {".symtab", ".debug_info", ".comment"}) {
      EXPECT_FALSE(contains(sections, dropped)) << package << " keeps " << dropped;
    }
    EXPECT_TRUE(contains(run({"/usr/bin/readelf", "-l", "-W", program}).out, "GNU_RELRO"));
    std::string dynamic = run({"/usr/bin/readelf", "-d", "-W", program}).out;
    // RELRO alone leaves part of the relocation table writable for lazy binding. With BIND_NOW all
    // symbols are resolved at start, so that part can be made read-only too.
    EXPECT_TRUE(contains(dynamic, "BIND_NOW")) << dynamic;
    // The dynamic symbols survive stripping. An import of __stack_chk_fail shows that stack
    // protection was compiled in, and a name like __memcpy_chk@ shows a fortified libc call.
    std::string symbols = run({"/usr/bin/readelf", "--dyn-syms", "-W", program}).out;
    EXPECT_TRUE(contains(symbols, "__stack_chk_fail")) << package;
    EXPECT_TRUE(std::regex_search(symbols, std::regex(R"(__\w+_chk@)"))) << package;
  }
  std::string needed = run({"/usr/bin/readelf", "-d", "-W", kBuild + "/klv"}).out;
  EXPECT_FALSE(contains(needed, "libstdc++")) << needed;
#else
  GTEST_SKIP() << "sanitizer builds are neither hardened nor linked as released";
#endif
}

TEST_F(Packages, LintianFindsNoErrorsOrWarnings) {
  if (readFile("/usr/bin/lintian").empty()) GTEST_SKIP() << "lintian is not installed";
  // --no-cfg keeps a user's own lintian settings from changing the result, and --fail-on turns
  // errors and warnings into a failing exit status.
  RunResult lint = run({"/usr/bin/lintian", "--no-cfg", "--fail-on", "error,warning", deb("klv"),
                        deb("klv-sandbox")},
                       {}, {}, std::chrono::seconds(110));
  // Checked first, since the status and output of a run that was cut short say nothing about the
  // packages.
  ASSERT_FALSE(lint.timedOut);
  EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
  for (const std::string& line : lines(lint.out)) {
    EXPECT_FALSE(line.starts_with("E:") || line.starts_with("W:")) << line;
  }
}

}  // namespace
