#include "sandbox/redaction.h"

#include <gtest/gtest.h>

#include <string>

namespace sandbox {
namespace {

TEST(Redaction, EveryKeyIsReplacedWhereverItStands) {
  const std::string issued = "klv_" + std::string(64, 'a');
  const std::string other = "klv_" + std::string(63, '0') + "F";
  struct Case {
    std::string text;
    std::string bearer;
    std::string shown;
  } cases[] = {
      {"/threads?q=" + issued, "", "/threads?q=[redacted]"},
      {"{\"api_key\":\"" + issued + "\",\"x\":\"" + other + "\"}", issued,
       "{\"api_key\":\"[redacted]\",\"x\":\"[redacted]\"}"},
      {"my key is secret-key-1, twice: secret-key-1", "secret-key-1",
       "my key is [redacted], twice: [redacted]"},
      // A key too short to be one is no pattern: it would blank every "a".
      {"a banana", "a", "a banana"},
      // Not the issued form: one digit short, or not hexadecimal.
      {"klv_" + std::string(63, 'a'), "", "klv_" + std::string(63, 'a')},
      {"klv_" + std::string(63, 'a') + "g", "", "klv_" + std::string(63, 'a') + "g"},
      {"", "secret-key-1", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(redactKeys(c.text, c.bearer), c.shown) << c.text;
}

}  // namespace
}  // namespace sandbox
