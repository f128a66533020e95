/*
 * Runs manualPage on the real template and the real command tree, so a mark that is present in
 * just one of the template and the code makes a test fail. One test checks the finished page, the
 * other the two refusals with their exact messages.
 */
#include "cmd/klv/manual/page.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli/dispatch.h"
#include "cmd/klv/about.h"
#include "cmd/klv/program.h"

namespace klv {
namespace {

std::string readTemplate() {
  std::ifstream in(std::string(KLV_SOURCE_DIR) + "/cmd/klv/manual/klv.1.in");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The tree as the manual generator prepares it. The member is initialised before the constructor
// body runs, so prepareTree gets a complete tree. The sender can simply fail, since these tests
// dispatch no command.
struct ProgramTree {
  Program program{[](const Request&) { return client::Result(text::Failure{"unused"}); }};
  ProgramTree() { cli::prepareTree(program.root(), {}); }
};

TEST(ManualPage, FillsEveryMarkOfTheTemplate) {
  ProgramTree tree;
  text::Result<std::string> page =
      manualPage(readTemplate(), tree.program.root(), "1.2.3+git4.abc", "2026-01-02");
  ASSERT_TRUE(page.ok()) << page;
  EXPECT_TRUE(page->starts_with(".TH KLV 1 2026-01-02 \"klv 1.2.3+git4.abc\" \"User Commands\"\n"));
  // This covers the filled-in texts as well as the marks: an @ in a command's help would also fail
  // here.
  EXPECT_EQ(page->find('@'), std::string::npos);
  // The parts the program holds: a command of each kind, the global flag and
  // every variable the program reads.
  for (const std::string& part :
       {std::string(".SS \"klv thread view\"\n"), std::string(".SS \"klv completion bash\"\n"),
        std::string("\\fB\\-\\-text\\fR\nPretty\\-print output (default: raw JSON)\n")}) {
    EXPECT_NE(page->find(part), std::string::npos) << part;
  }
  for (const Variable& variable : environmentVariables()) {
    // Takes the name before the first comma; with no comma, find gives npos and substr keeps the
    // whole text. The closing \fR follows each name directly, so the check also holds for an entry
    // with several names.
    std::string first(variable.names.substr(0, variable.names.find(',')));
    EXPECT_NE(page->find(".TP\n\\fB" + first + "\\fR"), std::string::npos) << first;
  }
}

TEST(ManualPage, RefusesATemplateWithoutAMarkOrWithAnUnknownOne) {
  ProgramTree tree;
  std::string text = readTemplate();
  std::string without = text;
  // The mark has 10 characters and its line feed makes 11, so the whole line goes. If the template
  // had no such line, erase would throw on npos.
  without.erase(without.find("@COMMANDS@\n"), 11);
  text::Result<std::string> lacking = manualPage(without, tree.program.root(), "1", "2026-01-02");
  ASSERT_FALSE(lacking.ok());
  EXPECT_EQ(lacking.failure().message, "the template lacks @COMMANDS@");
  // Starts from the complete template, so the added mark is the one reason left for a refusal.
  text::Result<std::string> unknown =
      manualPage(text + "@OTHER@\n", tree.program.root(), "1", "2026-01-02");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.failure().message, "an unknown mark in the template: @OTHER@");
}

}  // namespace
}  // namespace klv
