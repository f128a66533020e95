#include "client/json.h"

#include <utility>

namespace client {

Value::Value() = default;
Value::Value(bool b) : kind_(Kind::Bool), bool_(b) {}
Value::Value(int i) : kind_(Kind::Integer), integer_(i) {}
Value::Value(int64_t i) : kind_(Kind::Integer), integer_(i) {}
Value::Value(double d) : kind_(Kind::Number), number_(d) {}
Value::Value(std::string s) : kind_(Kind::String), string_(std::move(s)) {}
Value::Value(const char* s) : kind_(Kind::String), string_(s) {}
Value::Value(const Value& other) = default;
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(const Value& other) = default;
Value& Value::operator=(Value&& other) noexcept = default;
Value::~Value() = default;

Value Value::array(std::vector<Value> items) {
  Value v;
  v.kind_ = Kind::Array;
  v.items_ = std::move(items);
  return v;
}

Value Value::object() {
  Value v;
  v.kind_ = Kind::Object;
  return v;
}

Value& Value::set(std::string key, Value v) {
  members_.insert_or_assign(std::move(key), std::move(v));
  return *this;
}

Value& Value::push(Value v) {
  items_.push_back(std::move(v));
  return *this;
}

const Value* Value::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  auto it = members_.find(std::string(key));
  return it == members_.end() ? nullptr : &it->second;
}

std::optional<Value> readJson(std::string_view) {
  return std::nullopt;
}
std::string writeCompact(const Value&) {
  return {};
}
std::optional<std::string> indentJson(std::string_view) {
  return std::nullopt;
}

}  // namespace client
