// The README's examples of an agent's test, taken from the README itself and
// run as a reader would run them, with the built klv and klv-sandbox first
// on PATH: what the README prints is what works.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace {

// The README's indented code blocks, each without its indentation.
std::vector<std::string> codeBlocks(const std::string& markdown) {
  std::vector<std::string> blocks;
  std::istringstream lines(markdown);
  std::string line, block;
  bool previousBlank = true;
  bool inBlock = false;
  auto close = [&] {
    while (block.size() >= 2 && block.ends_with("\n\n")) block.pop_back();
    if (inBlock) blocks.push_back(block);
    block.clear();
    inBlock = false;
  };
  while (std::getline(lines, line)) {
    bool blank = line.find_first_not_of(' ') == std::string::npos;
    if (line.starts_with("    ") && (inBlock || previousBlank)) {
      inBlock = true;
      block += line.substr(4) + "\n";
    } else if (blank && inBlock) {
      block += "\n";
    } else {
      close();
    }
    previousBlank = blank;
  }
  close();
  return blocks;
}

// The one block that starts with SHEBANG.
std::string example(const std::string& shebang) {
  std::string readme = testsupport::readFile(std::string(KLV_SOURCE_DIR) + "/README.md");
  std::vector<std::string> found;
  for (const std::string& block : codeBlocks(readme)) {
    if (block.starts_with(shebang + "\n")) found.push_back(block);
  }
  EXPECT_EQ(found.size(), 1u) << "README.md should hold one example starting with " << shebang;
  return found.empty() ? "" : found.front();
}

testsupport::RunResult runExample(const std::string& interpreter, const std::string& shebang,
                                  const std::string& name) {
  testsupport::TempDir dir;
  std::string script = dir.file(name);
  testsupport::writeFile(script, example(shebang));
  testsupport::Env env;
  for (auto& [key, value] : testsupport::baseEnv()) {
    if (key == "PATH") value = std::string(KLV_BUILD_DIR) + ":" + value;
    env.emplace_back(key, value);
  }
  return testsupport::run({interpreter, script}, env, "", std::chrono::seconds(60));
}

TEST(ReadmeExamples, TheBashTestOfAnAgentPasses) {
  auto run = runExample("/bin/bash", "#!/usr/bin/env bash", "test-agent.sh");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "ok: the agent tried again after a 503\n") << run.err;
}

TEST(ReadmeExamples, ThePythonTestOfAnAgentPasses) {
  auto run = runExample(KLV_PYTHON3, "#!/usr/bin/env python3", "test_agent.py");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "ok: the agent tried again after a 503\n") << run.err;
  EXPECT_EQ(run.err, "");
}

}  // namespace
