#include "json/reindent.h"

#include "json/fast/two_threads.h"
#include "json/indent_writer.h"
#include "json/reader.h"

namespace json {
namespace {

// Appends body re-indented to out, or hands it to emit piece by piece; false,
// with nothing written, when body is not exactly one JSON value. A large
// body is shared with a second thread where another processor can be had.
template <class Offset>
bool reindentAs(std::string_view body, std::string& out, const Emit& emit) {
  if (body.size() >= kTwoThreadBody) {
    TwoThreads shared = reindentOnTwoThreads<Offset>(body, out, emit);
    if (shared != TwoThreads::NoSecondProcessor) return shared == TwoThreads::Written;
  }
  Tree<Offset> tree;
  if (!tree.parse(body, true)) return false;
  writeIndented(tree, out, emit);
  return true;
}

bool reindent(std::string_view body, std::string& out, const Emit& emit) {
  return body.size() < kSmallBody ? reindentAs<uint32_t>(body, out, emit)
                                  : reindentAs<uint64_t>(body, out, emit);
}

}  // namespace

std::optional<std::string> indentJson(std::string_view body) {
  std::string out;
  if (!reindent(body, out, {})) return std::nullopt;
  return out;
}

bool writeIndentedJson(std::string_view body, const std::function<void(std::string_view)>& write) {
  std::string scratch;
  return reindent(body, scratch, write);
}

}  // namespace json
