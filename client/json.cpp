/*
 * Holds JSON values as a tree and converts between them and text. Reading parses the text into a
 * flat node tree first and then copies that into nested Values; re-indenting works from the body's
 * text and builds no Value. The body's size picks 32-bit or 64-bit offsets for both. Building,
 * compact writing and destruction keep their own stacks, so deep nesting does not use up the call
 * stack.
 */
#include "client/json.h"

#include <charconv>
#include <limits>
#include <utility>

#include "client/json_reindent.h"
#include "client/json_text.h"
#include "client/json_tree.h"

namespace client {

Value::Value() = default;
Value::Value(bool b) : kind_(Kind::Bool), bool_(b) {}
Value::Value(int i) : kind_(Kind::Integer), integer_(i) {}
Value::Value(int64_t i) : kind_(Kind::Integer), integer_(i) {}
Value::Value(double d) : kind_(Kind::Number), number_(d) {}
Value::Value(std::string s) : kind_(Kind::String), string_(std::move(s)) {}
Value::Value(const char* s) : kind_(Kind::String), string_(s) {}
Value::Value(const Value& other) = default;
// Being noexcept lets a growing vector of Values move its elements instead of copying whole
// subtrees.
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(const Value& other) = default;
Value& Value::operator=(Value&& other) noexcept = default;

// Children are moved onto a work list and released one by one, so a value
// nested thousands deep is freed without deep recursion.
Value::~Value() {
  // Scalars and empty containers leave here, which also ends the destructors of the emptied values
  // below at once.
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
    // Moved out before adopt runs, because adopt appends to pending and may reallocate it. Once
    // adopted, last has no children left, so its own destructor does not recurse.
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

// Leaves kind_ alone, so it belongs on a value from object(): on a null value the member is
// stored, but find() returns nullptr and writeCompact still writes null. The same holds for push()
// and array().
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

// Gives buildValue the containers themselves, so children are filled where they will stay.
struct ValueAccess {
  static std::vector<Value>& items(Value& v) { return v.items_; }
  static std::map<std::string, Value>& members(Value& v) { return v.members_; }
};

namespace {

using jsontext::Tree;

// Bodies below this size keep every offset, arena included, within 32 bits.
constexpr size_t kSmallBody = std::numeric_limits<uint32_t>::max() / 8;

template <class Offset>
Value scalarValue(const Tree<Offset>& tree, size_t node) {
  using T = Tree<Offset>;
  switch (tree.kind(node)) {
    case T::False:
      return Value(false);
    case T::True:
      return Value(true);
    // A number from a body becomes Number even when it is whole: 5 reads as 5.0, and asInteger()
    // on it returns 0.
    case T::Number: {
      std::string_view text = tree.text(node);
      double number = 0;
      std::from_chars(text.data(), text.data() + text.size(), number);
      return Value(number);
    }
    case T::String:
      return Value(std::string(tree.text(node)));
    // Containers come back empty with their kind set; buildValue adds the children.
    case T::Array:
      return Value::array();
    case T::Object:
      return Value::object();
    default:
      return Value();
  }
}

// Builds the Value of a parsed tree; containers are filled through an
// explicit stack of the values still open.
template <class Offset>
Value buildValue(const Tree<Offset>& tree) {
  // A container's first child is the node after it, and a key's value is the node after the key.
  // For {"a":[1,2],"b":3}, key a is node 1, its array node 2 and the array's first element node 3;
  // next(2) then leads to key b. The target pointers stay valid because a parent gains no further
  // child until the frames above it are popped.
  struct Frame {
    Value* target;
    size_t cursor;  // next element (arrays) or key (objects) node
    size_t remaining;
  };
  Value root = scalarValue(tree, 0);
  std::vector<Frame> stack;
  // Relies on Array and Object being the last kinds in the enum.
  if (tree.count(0) > 0 && root.kind() >= Value::Kind::Array)
    stack.push_back({&root, 1, tree.count(0)});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.remaining == 0) {
      stack.pop_back();
      continue;
    }
    --frame.remaining;
    size_t node = frame.cursor;
    Value* slot;
    if (frame.target->kind() == Value::Kind::Array) {
      slot = &ValueAccess::items(*frame.target).emplace_back();
    } else {
      auto& members = ValueAccess::members(*frame.target);
      // With a repeated key the last value wins: {"a":1,"a":2} keeps 2. The fresh null also drops
      // what the earlier value held.
      slot = &members.insert_or_assign(std::string(tree.text(node)), Value()).first->second;
      ++node;
    }
    // The cursor must move on before the push below, which may reallocate the stack and leave
    // frame dangling.
    frame.cursor = tree.next(node);
    *slot = scalarValue(tree, node);
    if (slot->kind() >= Value::Kind::Array && tree.count(node) > 0) {
      stack.push_back({slot, node + 1, tree.count(node)});
    }
  }
  return root;
}

template <class Offset>
std::optional<Value> readWith(std::string_view text) {
  Tree<Offset> tree;
  if (!tree.parse(text)) return std::nullopt;
  return buildValue(tree);
}

template <class Offset>
std::optional<std::string> indentWith(std::string_view body) {
  std::string out;
  // With an empty Emit the whole text gathers in out.
  if (!jsontext::reindent<Offset>(body, out, {})) return std::nullopt;
  return out;
}

template <class Offset>
bool emitIndentedWith(std::string_view body, const jsontext::Emit& write) {
  std::string scratch;
  return jsontext::reindent<Offset>(body, scratch, write);
}

void writeScalar(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
      out += "null";
      break;
    case Value::Kind::Bool:
      out += value.asBool() ? "true" : "false";
      break;
    case Value::Kind::Integer:
      // Written from the integer itself, since a double would lose digits above 2^53.
      out += std::to_string(value.asInteger());
      break;
    case Value::Kind::Number:
      jsontext::appendNumber(out, value.asNumber());
      break;
    case Value::Kind::String:
      jsontext::appendString(out, value.asString());
      break;
    default:
      break;
  }
}

}  // namespace

// The limit is 536870911 bytes; a body of that size or more takes the 64-bit form.
std::optional<Value> readJson(std::string_view text) {
  return text.size() < kSmallBody ? readWith<uint32_t>(text) : readWith<uint64_t>(text);
}

std::optional<std::string> indentJson(std::string_view body) {
  return body.size() < kSmallBody ? indentWith<uint32_t>(body) : indentWith<uint64_t>(body);
}

bool writeIndentedJson(std::string_view body, const std::function<void(std::string_view)>& write) {
  return body.size() < kSmallBody ? emitIndentedWith<uint32_t>(body, write)
                                  : emitIndentedWith<uint64_t>(body, write);
}

// Each round writes one value or opens one container, then closes finished containers until it
// finds the next value. {"a":[1,2]} gives the opening brace, the key and colon, the opening
// bracket, 1, a comma and 2, then both closers in one run of the inner loop.
std::string writeCompact(const Value& value) {
  struct Frame {
    const Value* container;
    size_t index;  // elements written so far
    std::map<std::string, Value>::const_iterator member;
  };
  std::string out;
  std::vector<Frame> stack;
  const Value* current = &value;
  for (;;) {
    if (current->kind() == Value::Kind::Array) {
      out += '[';
      stack.push_back({current, 0, {}});
    } else if (current->kind() == Value::Kind::Object) {
      out += '{';
      stack.push_back({current, 0, current->members().begin()});
    } else {
      writeScalar(out, *current);
    }
    current = nullptr;
    while (!current && !stack.empty()) {
      Frame& frame = stack.back();
      bool array = frame.container->kind() == Value::Kind::Array;
      size_t size = array ? frame.container->items().size() : frame.container->members().size();
      // An empty container closes here right after it was opened, with index and size both 0.
      if (frame.index == size) {
        out += array ? ']' : '}';
        stack.pop_back();
        continue;
      }
      // Puts a comma before each element but the first; after the increment the current element is
      // at index - 1.
      if (frame.index++ > 0) out += ',';
      if (array) {
        current = &frame.container->items()[frame.index - 1];
      } else {
        jsontext::appendString(out, frame.member->first);
        out += ':';
        current = &frame.member->second;
        ++frame.member;
      }
    }
    // Nothing is left open, so the root is complete; a scalar root gets here in the first round.
    if (!current) return out;
  }
}

}  // namespace client
