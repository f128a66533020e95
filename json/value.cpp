/*
 * Stores every kind of JSON value in one class, where the kind tag says which field counts. Trees
 * are built by moving children into their parent's vector or map, so each parent owns its subtree.
 * Destruction flattens that tree.
 */
#include "json/value.h"

#include <utility>

namespace json {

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

// Children are moved onto a work list and released one by one, so a value
// nested thousands deep is freed without deep recursion.
Value::~Value() {
  // Also ends the recursion: a node whose children were adopted returns here when it is destroyed.
  if (items_.empty() && members_.empty()) return;
  std::vector<Value> pending;
  auto adopt = [&pending](Value& v) {
    for (Value& item : v.items_) pending.push_back(std::move(item));
    v.items_.clear();
    while (!v.members_.empty()) {
      pending.push_back(std::move(v.members_.extract(v.members_.begin()).mapped()));
    }
  };
  adopt(*this);
  while (!pending.empty()) {
    // Moved out before adopt runs, since its push_back may reallocate pending and leave a
    // reference to back() dangling.
    Value last = std::move(pending.back());
    pending.pop_back();
    adopt(last);
  }
}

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

// Leaves kind_ alone, so start from object(): find returns nullptr for other kinds.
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
  // The map's default comparator takes only std::string, hence the temporary key.
  auto it = members_.find(std::string(key));
  return it == members_.end() ? nullptr : &it->second;
}

}  // namespace json
