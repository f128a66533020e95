// The version stamped on every build: the revision klv prints, and for the
// packages a version that sorts above that of every earlier commit and a date
// that is the commit's, not the build's.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/process.h"
#include "tests/support/text.h"

namespace {

using testsupport::contains;
using testsupport::readFile;
using testsupport::run;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::trimmed;

// The root under which stamp finds the CMake script; the build defines KLV_SOURCE_DIR as a string.
const std::string kSource = KLV_SOURCE_DIR;

// The value of `set(NAME "value")` in stamped release settings.
std::string releaseSetting(const std::string& file, const std::string& name) {
  std::smatch match;
  // The matches point into this string, so it has to be a named variable that outlives them;
  // regex_search does not accept a temporary here.
  std::string text = readFile(file);
  // The name goes into the pattern unescaped, so it must be free of regex metacharacters. A
  // setting that is not found reads like one set to an empty value.
  if (!std::regex_search(text, match, std::regex("set\\(" + name + " \"([^\"]*)\"\\)"))) return "";
  return match[1];
}

// Stamps the release settings of the tree SOURCE into OUT and returns them.
std::string stamp(const std::string& source, const std::string& out,
                  const testsupport::Env& env = {}) {
  // CMake needs the -D definitions ahead of -P, or the script would run without them.
  RunResult stamped =
      run({"/usr/bin/cmake", "-DSOURCE_DIR=" + source, "-DOUTPUT=" + out + "/version.cpp",
           "-DRELEASE_OUTPUT=" + out + "/release.cmake", "-DPROJECT_VERSION=1.2.3",
           "-DFALLBACK=0000000", "-P", kSource + "/cmake/stamp_version.cmake"},
          env);
  // An ASSERT cannot be used in a function that returns a value, so a failed stamp is reported
  // here and the caller goes on.
  EXPECT_EQ(stamped.status, 0) << stamped.err;
  return out + "/release.cmake";
}

RunResult git(const std::string& dir, std::vector<std::string> args, const std::string& date) {
  // The identity is passed on the command line so that commits work on a machine with no git user
  // configured.
  std::vector<std::string> argv = {"/usr/bin/git",          "-C", dir, "-c", "user.name=t", "-c",
                                   "user.email=t@localhost"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, {{"GIT_COMMITTER_DATE", date}, {"GIT_AUTHOR_DATE", date}});
}

TEST(StampVersion, EveryCommitSortsAboveTheOneBeforeAndIsDatedByIt) {
  TempDir dir;
  std::string repo = dir.file("repo");
  ASSERT_EQ(run({"/usr/bin/git", "init", "-q", repo}).status, 0);
  testsupport::writeFile(repo + "/CMakeLists.txt", "first\n");
  ASSERT_EQ(git(repo, {"add", "."}, "").status, 0);
  ASSERT_EQ(git(repo, {"commit", "-q", "-m", "one"}, "@1700000000 +0000").status, 0);
  std::string first = stamp(repo, dir.file("one"));
  EXPECT_TRUE(std::regex_match(releaseSetting(first, "KLV_PACKAGE_VERSION"),
                               std::regex(R"(1\.2\.3\+git1\.[0-9a-f]{7})")));
  EXPECT_EQ(releaseSetting(first, "KLV_SOURCE_EPOCH"), "1700000000");

  testsupport::writeFile(repo + "/CMakeLists.txt", "second\n");
  ASSERT_EQ(git(repo, {"commit", "-q", "-a", "-m", "two"}, "@1700086400 +0000").status, 0);
  std::string second = stamp(repo, dir.file("two"));
  std::string head = trimmed(git(repo, {"rev-parse", "--short=7", "HEAD"}, "").out);
  EXPECT_EQ(releaseSetting(second, "KLV_PACKAGE_VERSION"), "1.2.3+git2." + head);
  EXPECT_EQ(releaseSetting(second, "KLV_REVISION"), head);
  EXPECT_EQ(releaseSetting(second, "KLV_SOURCE_EPOCH"), "1700086400");
  // dpkg exits with 0 when the relation holds. git1 against git2 settles the order before the
  // hashes are reached, so how those sort does not matter.
  EXPECT_EQ(
      run({"/usr/bin/dpkg", "--compare-versions", releaseSetting(first, "KLV_PACKAGE_VERSION"),
           "lt", releaseSetting(second, "KLV_PACKAGE_VERSION")})
          .status,
      0);
  // SOURCE_DATE_EPOCH, when set, dates the build instead.
  std::string pinned = stamp(repo, dir.file("pinned"), {{"SOURCE_DATE_EPOCH", "1600000000"}});
  // Earlier than both commits, so the value can only have come from the variable.
  EXPECT_EQ(releaseSetting(pinned, "KLV_SOURCE_EPOCH"), "1600000000");
}

TEST(StampVersion, OutsideACheckoutTheProjectVersionAndFallbackStand) {
  TempDir dir;
  testsupport::writeFile(dir.file("CMakeLists.txt"), "tree\n");
  std::string release =
      stamp(dir.path(), dir.file("out"), {{"GIT_CEILING_DIRECTORIES", dir.path()}});
  EXPECT_EQ(releaseSetting(release, "KLV_PACKAGE_VERSION"), "1.2.3");
  EXPECT_EQ(releaseSetting(release, "KLV_REVISION"), "0000000");
  EXPECT_TRUE(contains(readFile(dir.file("out/version.cpp")), "kVersion[] = \"0000000\""));
  // No commit gives a date here, so only the form of the number can be checked.
  EXPECT_TRUE(std::regex_match(releaseSetting(release, "KLV_SOURCE_EPOCH"), std::regex("[0-9]+")));
}

}  // namespace
