#include "sandbox/simulated_check.h"

#include <optional>

#include "text/ascii.h"
#include "text/utf8.h"

namespace sandbox {
namespace {

constexpr std::string_view kMarker = "sandbox-check:";

// Letters Lean's names may hold besides ASCII ones: Greek (but the binders
// λ, Π and Σ), Coptic, letter-like symbols and subscripts.
bool letterLike(char32_t c) {
  if (c >= 0x391 && c <= 0x3ff) return c != 0x3bb && c != 0x3a0 && c != 0x3a3;
  return (c >= 0x1f00 && c <= 0x1ffe) || (c >= 0x2100 && c <= 0x214f) ||
         (c >= 0x1d49c && c <= 0x1d59f);
}

bool subscript(char32_t c) {
  return (c >= 0x2080 && c <= 0x209c) || (c >= 0x1d62 && c <= 0x1d6a) || c == 0x2c7c;
}

bool nameStart(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || letterLike(c);
}

bool nameRest(char32_t c) {
  return nameStart(c) || subscript(c) || (c >= '0' && c <= '9') || c == '\'' || c == '!' ||
         c == '?';
}

// Walks code point by code point, counting lines from 1 and columns from 0
// as Lean does; a byte that starts no valid sequence counts as one.
class Cursor {
 public:
  explicit Cursor(std::string_view code) : code_(code) {}

  bool done() const { return pos_ >= code_.size(); }
  size_t pos() const { return pos_; }
  int line() const { return line_; }
  int column() const { return column_; }
  // The character here, or U+0000 at the end.
  char32_t peek(size_t ahead = 0) const {
    size_t at = pos_;
    for (size_t i = 0; i < ahead && at < code_.size(); ++i) at += step(at);
    if (at >= code_.size()) return 0;
    text::Utf8Char c = text::decodeUtf8(code_.substr(at));
    return c.valid ? c.codePoint : 0xfffd;
  }
  bool startsWith(std::string_view text) const { return code_.substr(pos_).starts_with(text); }
  void advance() {
    if (done()) return;
    if (code_[pos_] == '\n') {
      ++line_;
      column_ = 0;
    } else {
      ++column_;
    }
    pos_ += step(pos_);
  }
  std::string_view between(size_t from, size_t to) const { return code_.substr(from, to - from); }

 private:
  size_t step(size_t at) const {
    size_t length = text::decodeUtf8(code_.substr(at)).length;
    return length == 0 ? 1 : length;
  }

  std::string_view code_;
  size_t pos_ = 0;
  int line_ = 1;
  int column_ = 0;
};

std::string position(int line, int column) {
  return "<stdin>:" + std::to_string(line) + ":" + std::to_string(column) + ": ";
}

// What a line comment's text says, when it is a marker.
struct Marker {
  std::optional<CheckResult> result;  // none: a result the rules do not know
  std::string word;
  std::string message;
};

std::optional<Marker> readMarker(std::string_view comment) {
  comment = text::trim(comment, " \t\r");
  if (!comment.starts_with(kMarker)) return std::nullopt;
  comment = text::trim(comment.substr(kMarker.size()), " \t\r");
  size_t blank = comment.find_first_of(" \t");
  Marker marker;
  marker.word = std::string(comment.substr(0, blank));
  if (blank != std::string_view::npos) {
    marker.message = std::string(text::trim(comment.substr(blank), " \t\r"));
  }
  if (marker.word == "passed") marker.result = CheckResult::Passed;
  if (marker.word == "failed") marker.result = CheckResult::Failed;
  if (marker.word == "pending") marker.result = CheckResult::Pending;
  return marker;
}

SimulatedCheck markerCheck(const Marker& marker, int line, int column) {
  if (!marker.result) {
    return {CheckResult::Failed, position(line, column) +
                                     "error: the sandbox-check marker names \"" + marker.word +
                                     "\"; it takes passed, failed or pending"};
  }
  SimulatedCheck check{*marker.result, marker.message};
  if (check.result == CheckResult::Pending) check.output.clear();
  if (check.result == CheckResult::Failed && check.output.empty()) {
    check.output = position(line, column) + "error: the sandbox-check marker chose failed";
  }
  return check;
}

// Skips a block comment "/- ... -/" (they nest); the cursor is on its "/-".
void skipBlockComment(Cursor& at) {
  int depth = 0;
  do {
    if (at.startsWith("/-")) {
      ++depth;
      at.advance();
    } else if (at.startsWith("-/")) {
      --depth;
      at.advance();
    }
    at.advance();
  } while (depth > 0 && !at.done());
}

// Skips a string literal; the cursor is on its opening quote.
void skipString(Cursor& at) {
  at.advance();
  while (!at.done() && at.peek() != '"') {
    if (at.peek() == '\\') at.advance();
    at.advance();
  }
  at.advance();
}

// Skips a character literal ('a', '\n', '\x41', '\u{3bb}') when one starts
// here and returns true; otherwise leaves the cursor alone.
bool skipCharacter(Cursor& at) {
  size_t length = 0;
  if (at.peek(1) == '\\') {
    length = 2;
    while (at.peek(length) != '\'' && at.peek(length) != 0 && at.peek(length) != '\n' &&
           length < 12) {
      ++length;
    }
  } else if (at.peek(1) != 0 && at.peek(1) != '\'' && at.peek(1) != '\n') {
    length = 2;
  }
  if (length == 0 || at.peek(length) != '\'') return false;
  for (size_t i = 0; i <= length; ++i) at.advance();
  return true;
}

// Reads a name, dotted parts and «quoted» parts included; the cursor is on
// its first character. Returns whether it is exactly sorry or admit.
bool readName(Cursor& at) {
  size_t start = at.pos();
  bool quoted = false;
  while (true) {
    if (at.peek() == U'«') {
      quoted = true;
      while (!at.done() && at.peek() != U'»') at.advance();
      at.advance();
    } else {
      at.advance();
      while (!at.done() && nameRest(at.peek())) at.advance();
    }
    if (at.peek() != '.' || !(nameStart(at.peek(1)) || at.peek(1) == U'«')) break;
    at.advance();
  }
  std::string_view name = at.between(start, at.pos());
  return !quoted && (name == "sorry" || name == "admit");
}

}  // namespace

const char* checkResultName(CheckResult result) {
  switch (result) {
    case CheckResult::Passed:
      return "passed";
    case CheckResult::Failed:
      return "failed";
    case CheckResult::Pending:
      return "pending";
  }
  return "failed";
}

SimulatedCheck simulateCheck(std::string_view code) {
  Cursor at(code);
  std::string incomplete;
  char32_t before = 0;  // the character before this one, for primes after names
  while (!at.done()) {
    char32_t c = at.peek();
    int line = at.line(), column = at.column();
    if (at.startsWith("--")) {
      size_t start = at.pos();
      while (!at.done() && at.peek() != '\n') at.advance();
      if (auto marker = readMarker(at.between(start + 2, at.pos()))) {
        return markerCheck(*marker, line, column);
      }
    } else if (at.startsWith("/-")) {
      skipBlockComment(at);
    } else if (c == '"') {
      skipString(at);
    } else if (c == '\'' && !nameRest(before) && skipCharacter(at)) {
    } else if (nameStart(c) || c == U'«') {
      if (readName(at)) {
        incomplete += position(line, column) + "warning: declaration uses 'sorry'\n";
      }
    } else {
      at.advance();
    }
    before = c;
  }
  if (incomplete.empty()) return {CheckResult::Passed, ""};
  incomplete.pop_back();
  return {CheckResult::Failed, incomplete};
}

}  // namespace sandbox
