// Every input kept under fuzz/regressions/<target>/ (each found a fault
// once) and every seed under fuzz/corpus/<target>/, fed to its target's entry
// function as libFuzzer would, in a plain build: a broken expectation or a
// crash fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/targets.h"

namespace fuzz {

// Test names and failures show the target by its name.
void PrintTo(const Target& target, std::ostream* out) {
  *out << target.name;
}

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> filesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Feeds every file of folder to target; returns how many there were.
size_t replay(const Target& target, const fs::path& folder) {
  std::vector<fs::path> files = filesIn(folder);
  for (const fs::path& file : files) {
    std::vector<std::string> broken;
    FailureHandler previous =
        setFailureHandler([&broken](std::string_view what) { broken.emplace_back(what); });
    std::string input = contents(file);
    target.run(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    setFailureHandler(std::move(previous));
    for (const std::string& what : broken) ADD_FAILURE() << file.string() << ": " << what;
  }
  return files.size();
}

const fs::path kFuzzFolder = fs::path(KLV_SOURCE_DIR) / "fuzz";

class FuzzInputs : public testing::TestWithParam<Target> {};

TEST_P(FuzzInputs, RegressionInputsPass) {
  replay(GetParam(), kFuzzFolder / "regressions" / GetParam().name);
}

TEST_P(FuzzInputs, SeedsPass) {
  EXPECT_GT(replay(GetParam(), kFuzzFolder / "corpus" / GetParam().name), 0u)
      << "every target has seeds in the tree";
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace fuzz
