/*
 * Turns JSON text into a Value in two steps: Tree checks the whole text and lays it out as a flat
 * preorder array of nodes, then buildValue walks that array and fills the containers. scalarValue
 * makes the leaves and the still empty containers. An explicit stack replaces recursion, so deep
 * nesting does not use up the call stack.
 */
#include "json/read_json.h"

#include <charconv>
#include <map>
#include <string>
#include <vector>

#include "json/reader.h"

namespace json {

struct ValueAccess {
  static std::vector<Value>& items(Value& v) { return v.items_; }
  static std::map<std::string, Value>& members(Value& v) { return v.members_; }
};

namespace {

template <class Offset>
Value scalarValue(const Tree<Offset>& tree, size_t node) {
  using T = Tree<Offset>;
  switch (tree.kind(node)) {
    case T::False:
      return Value(false);
    case T::True:
      return Value(true);
    case T::Number: {
      std::string_view text = tree.text(node);
      double number = 0;
      // The tree keeps only checked, in-range number text, so the result is not tested.
      std::from_chars(text.data(), text.data() + text.size(), number);
      return Value(number);
    }
    case T::String:
      return Value(std::string(tree.text(node)));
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
  struct Frame {
    Value* target;
    size_t cursor;  // next element (arrays) or key (objects) node
    size_t remaining;
  };
  Value root = scalarValue(tree, 0);
  std::vector<Frame> stack;
  // For a string or number count() is the text length, so the kind is tested too.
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
      // A repeated key overwrites the earlier value: {"a":1,"a":2} leaves a as 2.
      slot = &members.insert_or_assign(std::string(tree.text(node)), Value()).first->second;
      ++node;
    }
    // Set before the push below, which may move the stack and leave frame dangling.
    frame.cursor = tree.next(node);
    *slot = scalarValue(tree, node);
    if (slot->kind() >= Value::Kind::Array && tree.count(node) > 0) {
      // slot stays valid while its frame is open: the parent gains no element until that frame is
      // popped.
      stack.push_back({slot, node + 1, tree.count(node)});
    }
  }
  return root;
}

template <class Offset>
std::optional<Value> readAs(std::string_view text) {
  Tree<Offset> tree;
  if (!tree.parse(text)) return std::nullopt;
  return buildValue(tree);
}

}  // namespace

std::optional<Value> readJson(std::string_view text) {
  return text.size() < kSmallBody ? readAs<uint32_t>(text) : readAs<uint64_t>(text);
}

}  // namespace json
