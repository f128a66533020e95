// A JSON value: request bodies built by the program, and bodies read back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace json {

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
  friend struct ValueAccess;  // lets readJson fill values in place
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  int64_t integer_ = 0;
  double number_ = 0;
  std::string string_;
  std::vector<Value> items_;
  std::map<std::string, Value> members_;
};

}  // namespace json
