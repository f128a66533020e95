/*
 * Pins the exact text writeCompact gives for strings that need escapes, nested built values and
 * lone scalars.
 */
#include "json/compact_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace json {
namespace {

TEST(CompactWriterTest, WriterEscapesInvalidUtf8AndControls) {
  auto object = Value::object();
  object.set("k\xFF", Value(std::string("a\xFF\x1B\xE2\x80\xA8</script>&\x7F\xC3\xA9")));
  EXPECT_EQ(writeCompact(object), R"({"k\ufffd":"a\ufffd\u001b\u2028\u003c/script\u003e\u0026)"
                                  "\x7F\xC3\xA9\"}");
}

TEST(CompactWriterTest, WritesBuiltRequestBodies) {
  auto formal = Value::object();
  formal.set("env", "").set("code", "rfl");
  auto body = Value::object();
  body.set("title", "T")
      .set("tags", Value::array({"a", "b"}))
      .set("none", Value::array())
      .set("target_id", Value(int64_t{-9007199254740993}))
      .set("target", 20)
      .set("formal", formal)
      .set("meta", Value::object())
      .set("title", "replaced");
  // Members come out in key order, not in the order of set, and the second title replaces the
  // first. As a double, target_id, which is -(2^53 + 1), would end in 2.
  EXPECT_EQ(writeCompact(body),
            R"({"formal":{"code":"rfl","env":""},"meta":{},"none":[],"tags":["a","b"],)"
            R"("target":20,"target_id":-9007199254740993,"title":"replaced"})");
  EXPECT_EQ(writeCompact(Value::object()), "{}");
  EXPECT_EQ(writeCompact(Value::array()), "[]");
  EXPECT_EQ(writeCompact(Value()), "null");
  EXPECT_EQ(writeCompact(Value(false)), "false");
  EXPECT_EQ(writeCompact(Value(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
}

}  // namespace
}  // namespace json
