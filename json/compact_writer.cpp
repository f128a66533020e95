/*
 * Writes a JSON value as text without recursion. The outer loop writes current, either a scalar or
 * an opening bracket whose container goes on the stack. The inner loop then closes finished
 * containers until one has another element, which becomes current; when the stack runs empty
 * instead, the text is done.
 */
#include "json/compact_writer.h"

#include <map>
#include <vector>

#include "json/number_text.h"
#include "json/string_text.h"

namespace json {
namespace {

void writeScalar(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
      out += "null";
      break;
    case Value::Kind::Bool:
      out += value.asBool() ? "true" : "false";
      break;
    case Value::Kind::Integer:
      out += std::to_string(value.asInteger());
      break;
    case Value::Kind::Number:
      appendNumber(out, value.asNumber());
      break;
    case Value::Kind::String:
      appendString(out, value.asString());
      break;
    default:
      break;
  }
}

}  // namespace

std::string writeCompact(const Value& value) {
  struct Frame {
    const Value* container;
    size_t index;  // elements written so far
    // Moves in step with index through an object; not used for an array.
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
      // An empty container is closed here at once, giving [] or {}, as index and size are both 0.
      if (frame.index == size) {
        out += array ? ']' : '}';
        stack.pop_back();
        continue;
      }
      // For [1,2] index is 0 before the first element and 1 before the second, so only the second
      // gets a comma. Being raised already, it is taken back by one below.
      if (frame.index++ > 0) out += ',';
      if (array) {
        current = &frame.container->items()[frame.index - 1];
      } else {
        appendString(out, frame.member->first);
        out += ':';
        current = &frame.member->second;
        ++frame.member;
      }
    }
    if (!current) return out;
  }
}

}  // namespace json
