// PowerShell cannot be installed here: the script is checked with the
// tree-sitter PowerShell grammar (scripts/install-powershell-grammar), and
// the test is skipped when that grammar or node is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/support/process.h"

namespace {

std::string grammarModules() {
  const char* dir = std::getenv("KLV_PS_GRAMMAR_DIR");
  return std::string(dir && *dir ? dir : "/usr/local/share/klv-test/powershell-grammar") +
         "/node_modules";
}

bool available(const std::string& path) {
  return ::access(path.c_str(), R_OK) == 0;
}

TEST(PowerShellScript, ParsesWithThePowerShellGrammar) {
  const std::string modules = grammarModules();
  const std::string node = "/usr/bin/node";
  if (!available(node) ||
      !available(modules + "/tree-sitter-powershell/tree-sitter-powershell.wasm")) {
    GTEST_SKIP() << "no PowerShell grammar; run scripts/install-powershell-grammar";
  }
  testsupport::TempDir dir;
  const std::string checker = std::string(KLV_SOURCE_DIR) + "/tests/support/powershell_syntax.cjs";

  // One run checks both scripts and a broken one: the checker must reject
  // that, or a pass proves nothing. (Loading the grammar takes seconds.)
  testsupport::writeFile(dir.file("broken.ps1"), "function f {\n  if ($x -eq 1 {\n  }\n");
  auto plain = testsupport::klv({"completion", "powershell"});
  auto noDesc = testsupport::klv({"completion", "powershell", "--no-descriptions"});
  ASSERT_EQ(plain.status, 0);
  ASSERT_EQ(noDesc.status, 0);
  testsupport::writeFile(dir.file("klv.ps1"), plain.out);
  testsupport::writeFile(dir.file("klv-nodesc.ps1"), noDesc.out);
  // About 20 s of one core; on two busy cores beside the browser test it
  // has taken more than 60.
  auto r = testsupport::run({node, checker, modules, dir.file("klv.ps1"),
                             dir.file("klv-nodesc.ps1"), dir.file("broken.ps1")},
                            {}, {}, std::chrono::seconds(110));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out.rfind(dir.file("broken.ps1") + ":2:", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("klv.ps1"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("klv-nodesc.ps1"), std::string::npos) << r.out;
}

// Without a PowerShell to type into, the one way a typed word could run is
// for the script to evaluate text: it must not use any of the ways to do so.
TEST(PowerShellScript, EvaluatesNoText) {
  std::string script = testsupport::klv({"completion", "powershell"}).out;
  for (const char* evaluator : {"Invoke-Expression", "iex ", "::Create(", "ExpandString",
                                "Invoke-Command", "NewScriptBlock", "AddScript"}) {
    EXPECT_EQ(script.find(evaluator), std::string::npos) << evaluator;
  }
  // The program is called with the words as an array of arguments.
  EXPECT_NE(script.find("& $Program __complete @Arguments"), std::string::npos);
}

}  // namespace
