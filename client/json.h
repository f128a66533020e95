// The JSON text form: a generic value, the strict reader, the compact writer
// and the re-indenter that --text prints with.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace client {

// A JSON value: request bodies (built by the commands) and parsed responses.
class Value {
 public:
  // Integer: a signed 64-bit count in request bodies; Number: a double read from a body.
  enum class Kind { Null, Bool, Integer, Number, String, Array, Object };

  Value();  // null
  Value(bool b);
  Value(int i);
  Value(int64_t i);
  Value(double d);
  Value(std::string s);
  Value(const char* s);
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();  // iterative, so deep values do not exhaust the stack

  static Value array(std::vector<Value> items = {});
  static Value object();

  Value& set(std::string key, Value v);  // object member, added or replaced
  Value& push(Value v);                  // array element

  Kind kind() const { return kind_; }
  bool asBool() const { return bool_; }
  int64_t asInteger() const { return integer_; }
  double asNumber() const { return number_; }
  const std::string& asString() const { return string_; }
  const std::vector<Value>& items() const { return items_; }
  const std::map<std::string, Value>& members() const { return members_; }  // ascending byte order
  const Value* find(std::string_view key) const;  // nullptr when absent or not an object

 private:
  friend struct ValueAccess;  // lets the reader fill values in place
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  int64_t integer_ = 0;
  double number_ = 0;
  std::string string_;
  std::vector<Value> items_;
  std::map<std::string, Value> members_;
};

// Reads one JSON value (strict RFC 8259, nesting at most 10000 deep);
// nullopt when the text is not exactly one JSON value.
std::optional<Value> readJson(std::string_view text);

// The compact text form: no whitespace, keys in byte order, HTML-safe escapes.
std::string writeCompact(const Value& value);

// The body re-indented with two spaces per level (no final line feed);
// nullopt when the body is not exactly one JSON value.
std::optional<std::string> indentJson(std::string_view body);

// The same text as indentJson, handed to write in pieces of about 64 KiB as
// it is produced, so that a large body is never held twice; false, with
// nothing written, when the body is not exactly one JSON value.
bool writeIndentedJson(std::string_view body, const std::function<void(std::string_view)>& write);

}  // namespace client
