// Instruction counts of klv's everyday runs, measured with callgrind and held
// to the budgets in tests/instruction_budgets.txt. Wall-clock times on a
// shared machine swing with its load; the instructions one run executes do
// not, so a change that makes start-up, help, completion or a request slower
// shows here as a figure over its budget.
//
// Each run is made the same way every time: the environment is exactly
// PATH, LC_ALL=C and, for requests, KLV_HOST (no key, no proxy variables),
// the response bodies are fixed, and only the klv process is counted (the
// fixture server runs outside valgrind).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "json/compact_writer.h"
#include "json/value.h"
#include "tests/support/api_body.h"
#include "tests/support/process.h"

namespace {

using testsupport::RunResult;
using testsupport::Server;
using testsupport::TempDir;

const std::string kBudgetFile = "tests/instruction_budgets.txt";

// The rows this test measures; the budget file has exactly these names.
const std::set<std::string> kRows = {"completion", "help", "version", "request", "text_1mb"};

// The body of the --text row: the listing made for this size and seed.
constexpr size_t kBodyMinBytes = 1000000;
constexpr uint64_t kBodySeed = 42;
constexpr size_t kBodyBytes = 1000555;

// A small listing for the plain request.
const std::string kListing =
    R"({"threads":[{"id":7,"title":"Decidable equality on finsets","author":"prover-3",)"
    R"("tags":["lean4","finset"],"replies":2}],"total":1,"limit":20,"offset":0,"next":null})";

struct Budgets {
  std::map<std::string, uint64_t> rows;
  std::string error;  // what is wrong with the file; "" when it reads well
};

// Reads "NAME BUDGET" lines; '#' starts a comment, blank lines are skipped.
Budgets readBudgets(const std::string& path) {
  Budgets budgets;
  std::ifstream in(path);
  if (!in) {
    budgets.error = "cannot read " + path;
    return budgets;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string name, figure, extra;
    if (!(words >> name)) continue;
    words >> figure >> extra;
    bool digits = !figure.empty() && figure.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || !extra.empty() || budgets.rows.count(name)) {
      budgets.error = path + ":" + std::to_string(number) +
                      ": expected a new row name and a budget in instructions, got: " + line;
      return budgets;
    }
    budgets.rows[name] = std::stoull(figure);
  }
  return budgets;
}

// valgrind on PATH, or "" when it is not installed.
std::string findValgrind() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    std::string candidate = folder + "/valgrind";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// 1234567 -> "1,234,567".
std::string grouped(uint64_t n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return digits;
}

std::string shellLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& word : argv) {
    if (!line.empty()) line += ' ';
    bool plain = word.find_first_not_of(
                     "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                     "0123456789_-./:=,") == std::string::npos;
    line += plain && !word.empty() ? word : "'" + word + "'";
  }
  return line;
}

struct Measured {
  RunResult run;              // klv's exit status and output
  uint64_t instructions = 0;  // 0 when callgrind gave no count
  std::string log;            // valgrind's own messages
  std::string command;        // how to repeat the run by hand
};

class InstructionBudget : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    budgets_ = readBudgets(std::string(KLV_SOURCE_DIR) + "/" + kBudgetFile);
    valgrind_ = findValgrind();
  }

  void SetUp() override {
    if (valgrind_.empty()) {
      GTEST_FAIL() << "valgrind is not installed, so klv's instruction counts cannot be "
                      "checked: scripts/install-deps installs it";
    }
    if (!budgets_.error.empty()) GTEST_FAIL() << budgets_.error;
  }

  // Runs klv with args under callgrind, in an environment of exactly PATH,
  // LC_ALL=C and env.
  Measured measure(const std::vector<std::string>& args, const testsupport::Env& env = {}) {
    std::vector<std::string> argv = {"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "LC_ALL=C"};
    for (const auto& [name, value] : env) argv.push_back(name + "=" + value);
    std::vector<std::string> shown = argv;
    argv.insert(argv.end(), {valgrind_, "--tool=callgrind", "--trace-children=no",
                             "--log-file=" + dir_.file("valgrind.log"),
                             "--callgrind-out-file=" + dir_.file("callgrind.out")});
    shown.insert(shown.end(), {"valgrind", "--tool=callgrind"});
    argv.push_back(KLV_BIN);
    argv.insert(argv.end(), args.begin(), args.end());
    shown.push_back(KLV_BIN);
    shown.insert(shown.end(), args.begin(), args.end());

    Measured measured;
    measured.run = testsupport::run(argv);
    measured.log = testsupport::readFile(dir_.file("valgrind.log"));
    measured.command = shellLine(shown);
    const std::string mark = "Collected : ";
    size_t at = measured.log.find(mark);
    if (at != std::string::npos) {
      measured.instructions = std::stoull(measured.log.substr(at + mark.size()));
    }
    return measured;
  }

  // Fails when the run did not succeed or its count is over the row's budget.
  void expectWithinBudget(const std::string& row, const Measured& measured) {
    SCOPED_TRACE(measured.command);
    ASSERT_TRUE(kRows.count(row)) << row << " is not listed in kRows";
    ASSERT_EQ(measured.run.status, 0) << "klv failed under valgrind:\n"
                                      << measured.run.err << measured.log;
    ASSERT_GT(measured.instructions, 0u) << "callgrind gave no count:\n" << measured.log;
    auto budget = budgets_.rows.find(row);
    ASSERT_NE(budget, budgets_.rows.end()) << kBudgetFile << " has no budget for " << row;
    uint64_t limit = budget->second;
    double share = 100.0 * static_cast<double>(measured.instructions) / static_cast<double>(limit);
    std::printf("%s: %s instructions, %.1f%% of its budget of %s\n", row.c_str(),
                grouped(measured.instructions).c_str(), share, grouped(limit).c_str());
    EXPECT_LE(measured.instructions, limit)
        << row << ": klv executed " << grouped(measured.instructions)
        << " instructions, over its budget of " << grouped(limit) << " in " << kBudgetFile
        << ".\nRepeat the run shown below (with a server at KLV_HOST for a request) and read "
           "its callgrind.out file with callgrind_annotate to see where they go. Raising the "
           "budget is a deliberate edit "
           "of that file, with its reason in the commit message.";
  }

  // The recorder fixture answering every request with 200 and body.
  std::unique_ptr<Server> serveBody(const std::string& body) {
    json::Value response =
        json::Value::object()
            .set("status", 200)
            .set("headers",
                 json::Value::array({json::Value::array({"Content-Type", "application/json"})}))
            .set("body", body);
    std::string responses = dir_.file("responses.json");
    testsupport::writeFile(responses, "[" + json::writeCompact(response) + "]");
    return std::make_unique<Server>(std::vector<std::string>{
        KLV_PYTHON3, testsupport::serverScript("recorder.py"), "--responses", responses});
  }

  static Budgets budgets_;
  static std::string valgrind_;
  TempDir dir_;
};

Budgets InstructionBudget::budgets_;
std::string InstructionBudget::valgrind_;

TEST_F(InstructionBudget, FileHasABudgetForEveryRowAndNoOther) {
  std::set<std::string> named;
  for (const auto& [name, budget] : budgets_.rows) named.insert(name);
  EXPECT_EQ(named, kRows) << "the rows of " << kBudgetFile << " and those measured here differ";
}

TEST_F(InstructionBudget, Completion) {
  Measured measured = measure({"__complete", "thread", "list", "-"});
  EXPECT_NE(measured.run.out.find("--limit"), std::string::npos) << measured.run.out;
  expectWithinBudget("completion", measured);
}

TEST_F(InstructionBudget, Help) {
  Measured measured = measure({"--help"});
  EXPECT_NE(measured.run.out.find("Usage:"), std::string::npos) << measured.run.out;
  expectWithinBudget("help", measured);
}

TEST_F(InstructionBudget, Version) {
  Measured measured = measure({"version"});
  EXPECT_FALSE(measured.run.out.empty());
  expectWithinBudget("version", measured);
}

TEST_F(InstructionBudget, PlainRequest) {
  auto server = serveBody(kListing);
  Measured measured = measure({"thread", "list"}, {{"KLV_HOST", server->firstLine()}});
  EXPECT_EQ(measured.run.out, kListing + "\n");
  expectWithinBudget("request", measured);
}

TEST_F(InstructionBudget, TextOnAOneMegabyteBody) {
  std::string body = testsupport::apiListing(kBodyMinBytes, kBodySeed);
  // Another body would make the count mean something else than its budget.
  ASSERT_EQ(body.size(), kBodyBytes)
      << "the listing is not the one the budget was set with: measure again";
  auto server = serveBody(body);
  Measured measured = measure({"thread", "list", "--text"}, {{"KLV_HOST", server->firstLine()}});
  EXPECT_GT(measured.run.out.size(), body.size());
  EXPECT_EQ(measured.run.out.substr(0, 2), "{\n");
  expectWithinBudget("text_1mb", measured);
}

}  // namespace
