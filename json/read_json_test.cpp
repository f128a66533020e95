/*
 * Reads one small object with readJson and checks the resulting Value through its accessors,
 * including lookups that find nothing.
 */
#include "json/read_json.h"

#include <gtest/gtest.h>

namespace json {
namespace {

TEST(ReadJsonTest, ReadsValuesWithAccessors) {
  auto value = readJson(R"( {"b":[true,null,"s"],"a":1.5,"a":{"x":-2},"z":{}} )");
  ASSERT_TRUE(value);
  ASSERT_EQ(value->kind(), Value::Kind::Object);
  // The text has four members, but the second "a" replaces the first.
  EXPECT_EQ(value->members().size(), 3u);
  EXPECT_EQ(value->members().begin()->first, "a");
  ASSERT_TRUE(value->find("a"));
  EXPECT_EQ(value->find("a")->find("x")->asNumber(), -2);
  EXPECT_EQ(value->find("missing"), nullptr);
  // "b" is an array, so looking up a key in it gives null.
  EXPECT_EQ(value->find("b")->find("x"), nullptr);
  const auto& items = value->find("b")->items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_TRUE(items[0].asBool());
  EXPECT_EQ(items[1].kind(), Value::Kind::Null);
  EXPECT_EQ(items[2].asString(), "s");
  EXPECT_EQ(value->find("z")->kind(), Value::Kind::Object);
}

}  // namespace
}  // namespace json
