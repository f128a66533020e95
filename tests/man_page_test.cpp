// The manual pages as the build writes them (klv(1) from the command tree,
// klv-sandbox(1) from its option and route tables): the sections a reader expects, every
// command and flag, help-text markup shown as man markup, no groff warnings,
// a date that is the commit's, not the build's, and a README that names the
// variables the page describes.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <set>
#include <sstream>

#include "tests/support/process.h"
#include "tests/support/text.h"

namespace {

using testsupport::contains;
using testsupport::lines;
using testsupport::readFile;
using testsupport::run;
using testsupport::RunResult;
using testsupport::trimmed;

const std::string kBuild = KLV_BUILD_DIR;
const std::string kSource = KLV_SOURCE_DIR;

std::string stampedVersion() {
  std::smatch match;
  std::string text = readFile(kBuild + "/generated/release.cmake");
  std::regex setting("set\\(KLV_PACKAGE_VERSION \"([^\"]*)\"\\)");
  return std::regex_search(text, match, setting) ? match[1].str() : "";
}

std::string manPage(const std::string& program) {
  return kBuild + "/man/" + program + ".1";
}

// The page as man shows it, 100 columns wide.
std::string rendered(const std::string& program) {
  RunResult page =
      run({"/usr/bin/man", "-l", manPage(program)},
          {{"MANWIDTH", "100"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}, {"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(page.status, 0) << page.err;
  return page.out;
}

// Section headings, in the order the page has them.
std::vector<std::string> headings(const std::string& page) {
  std::vector<std::string> out;
  for (const std::string& line : lines(page)) {
    if (!line.empty() && std::isupper(static_cast<unsigned char>(line[0])) &&
        line.find("(1)") == std::string::npos) {
      out.push_back(line);
    }
  }
  return out;
}

// Every command path below path, as the built program's completion answers
// name them: a candidate that is no flag is a command.
std::vector<std::string> commandPaths(const std::vector<std::string>& path) {
  std::vector<std::string> words = {"__completeNoDesc"};
  words.insert(words.end(), path.begin(), path.end());
  words.push_back("");
  std::vector<std::string> out;
  for (const std::string& candidate : lines(testsupport::klv(words).out)) {
    if (candidate.empty() || candidate[0] == '-' || candidate[0] == ':') continue;
    std::vector<std::string> below = path;
    below.push_back(candidate);
    std::string joined;
    for (const std::string& word : below) joined += (joined.empty() ? "" : " ") + word;
    out.push_back(joined);
    for (const std::string& deeper : commandPaths(below)) out.push_back(deeper);
  }
  return out;
}

TEST(ManPages, RenderWithoutWarningsFromGroff) {
  for (const char* program : {"klv", "klv-sandbox"}) {
    // The check lintian makes: every groff warning, UTF-8 output.
    RunResult checked =
        run({"/usr/bin/man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", manPage(program)},
            {{"LC_ALL", "C.UTF-8"}, {"MANWIDTH", "80"}});
    EXPECT_EQ(checked.status, 0) << program;
    EXPECT_EQ(checked.err, "") << program;
    EXPECT_FALSE(checked.out.empty()) << program;
  }
}

TEST(ManPages, KlvHasTheUsualSectionsEveryCommandAndTheEnvironment) {
  std::string page = rendered("klv");
  std::vector<std::string> expected = {"NAME",     "SYNOPSIS",    "DESCRIPTION", "COMMANDS",
                                       "OPTIONS",  "ENVIRONMENT", "EXIT STATUS", "FILES",
                                       "EXAMPLES", "SEE ALSO"};
  EXPECT_EQ(headings(page), expected) << page;

  const std::vector<std::string> commands = commandPaths({});
  EXPECT_GE(commands.size(), 30u);  // the walk found the tree, not an error
  for (const std::string& command : commands) {
    EXPECT_TRUE(contains(page, "\n   klv " + command + "\n")) << command;
  }
  for (const char* text :
       {"--formal-code string", "klv thread view <id> [flags]", "--text", "Pretty-print output"}) {
    EXPECT_TRUE(contains(page, text)) << text;
  }
  for (const char* variable :
       {"KLV_TOKEN", "KLV_HOST", "HTTPS_PROXY, https_proxy", "HTTP_PROXY, http_proxy",
        "NO_PROXY, no_proxy", "SSL_CERT_FILE", "SSL_CERT_DIR", "KLV_COMPLETION_DESCRIPTIONS",
        "KLV_ACTIVE_HELP", "BASH_COMP_DEBUG_FILE"}) {
    EXPECT_TRUE(contains(page, "\n       " + std::string(variable) + "\n")) << variable;
  }
  // The completion help's "#### Linux:" headings are shown as headings.
  EXPECT_FALSE(std::regex_search(page, std::regex(R"(\n *#+ )"))) << page;
  EXPECT_TRUE(contains(page, "\n       Linux:\n")) << page;
  EXPECT_TRUE(contains(page, "\n           klv completion bash > /etc/bash_completion.d/klv\n"))
      << page;
}

// The README names the variables the page describes, no more and no fewer.
TEST(ManPages, TheReadmeNamesTheVariablesOfTheEnvironmentSection) {
  const std::string page = readFile(manPage("klv"));
  const size_t start = page.find("\n.SH ENVIRONMENT\n");
  ASSERT_NE(start, std::string::npos);
  const std::string section = page.substr(start, page.find("\n.SH ", start + 1) - start);
  std::set<std::string> described;
  std::regex entry(R"(\n\.TP\n\\fB([A-Z_]+)\\fR)");
  for (auto it = std::sregex_iterator(section.begin(), section.end(), entry);
       it != std::sregex_iterator(); ++it) {
    described.insert((*it)[1].str());
  }
  const std::string readme = readFile(kSource + "/README.md");
  const size_t at = readme.find("\n## Configuration\n");
  ASSERT_NE(at, std::string::npos);
  const std::string configuration = readme.substr(at, readme.find("\n## ", at + 1) - at);
  std::set<std::string> named;
  std::regex name("`([A-Z][A-Z_]+)`");
  for (auto it = std::sregex_iterator(configuration.begin(), configuration.end(), name);
       it != std::sregex_iterator(); ++it) {
    named.insert((*it)[1].str());
  }
  EXPECT_FALSE(described.empty());
  EXPECT_EQ(named, described);
}

TEST(ManPages, SandboxPageListsEveryFlagOfItsHelp) {
  std::string page = rendered("klv-sandbox");
  std::vector<std::string> expected = {"NAME",        "SYNOPSIS", "DESCRIPTION", "OPTIONS", "API",
                                       "EXIT STATUS", "FILES",    "EXAMPLES",    "SEE ALSO"};
  EXPECT_EQ(headings(page), expected) << page;
  std::string help = run({kBuild + "/klv-sandbox", "--help"}).out;
  std::regex flag(R"(\n  (-[a-zA-Z], )?(--[a-z-]+))");
  int flags = 0;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), flag); it != std::sregex_iterator();
       ++it, ++flags) {
    EXPECT_TRUE(contains(page, "\n       " + (*it)[0].str().substr(3))) << (*it)[2] << "\n" << page;
  }
  EXPECT_GE(flags, 7) << help;
  EXPECT_TRUE(contains(page, "klv-sandbox - a local stand-in")) << page;
}

TEST(ManPages, AreDatedByTheCommitAndCarryThePackageVersion) {
  RunResult day =
      run({"/usr/bin/git", "-C", kSource, "log", "-1", "--format=%cd", "--date=format:%Y-%m-%d"});
  if (day.status != 0) GTEST_SKIP() << "the sources are not a git checkout";
  for (const char* program : {"klv", "klv-sandbox"}) {
    std::string first = lines(readFile(manPage(program))).at(0);
    EXPECT_TRUE(contains(first, " 1 " + trimmed(day.out) + " \"klv " + stampedVersion() + "\""))
        << first;
  }
}

}  // namespace
