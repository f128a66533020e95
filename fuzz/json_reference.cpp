/*
 * Reads JSON by recursive descent into a RefValue tree and writes that tree, or a json::Value, as
 * compact text; a separate pass indents such text. The reader moves one cursor through the text,
 * and a false from any of its rules ends the whole read, so a half-built tree is never returned.
 * Both compact writers send strings and floating-point numbers through the same two functions.
 * Reading strings, escaping them and checking UTF-8 all rest on one sequence decoder, so they
 * agree on which bytes are malformed. Reading and compact writing recurse once per nesting level,
 * so the caller's stack must be deep enough.
 */
#include "fuzz/json_reference.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {
namespace {

// Counts open containers, arrays and objects together: 10000 nested brackets are read, the 10001st
// is refused.
constexpr int kMaxDepth = 10000;

// Length of the UTF-8 sequence at s[i], 0 when none starts there.
size_t utf8Sequence(std::string_view s, size_t i) {
  // Past the end this gives 0x100, which lies outside every range tested below, so a sequence cut
  // off by the end of the text counts as malformed without separate length checks.
  auto at = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0x100u; };
  auto within = [](unsigned c, unsigned low, unsigned high) { return c >= low && c <= high; };
  unsigned c = at(i);
  if (c < 0x80) return 1;
  if (within(c, 0xC2, 0xDF)) return within(at(i + 1), 0x80, 0xBF) ? 2 : 0;
  // Only the second byte's range depends on the first. After E0 and F0 the raised low bound shuts
  // out overlong forms, after ED the lowered high bound shuts out surrogates, and after F4 it
  // stops at U+10FFFF. C0, C1 and F5 upwards match no range and give 0.
  unsigned low = 0x80, high = 0xBF;
  if (c == 0xE0) low = 0xA0;
  if (c == 0xED) high = 0x9F;
  if (within(c, 0xE0, 0xEF)) {
    return within(at(i + 1), low, high) && within(at(i + 2), 0x80, 0xBF) ? 3 : 0;
  }
  if (c == 0xF0) low = 0x90;
  if (c == 0xF4) high = 0x8F;
  if (within(c, 0xF0, 0xF4)) {
    return within(at(i + 1), low, high) && within(at(i + 2), 0x80, 0xBF) &&
                   within(at(i + 3), 0x80, 0xBF)
               ? 4
               : 0;
  }
  return 0;
}

// Takes any code up to 0x10FFFF and does not look for surrogates; the reader replaces those before
// it calls. For example, 0xE9 becomes C3 A9.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

// Each rule starts with the cursor on its first byte and, on success, leaves it just past its
// last. After a failure the cursor and the output are in no defined state, so a caller may only
// pass the failure on.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  bool document(RefValue& out) {
    space();
    if (!value(out, 0)) return false;
    space();
    // Anything but white space after the value makes the text invalid. This is also what refuses
    // "01" at the top level: the number ends after the 0 and the 1 is left over.
    return i_ == s_.size();
  }

 private:
  // The end is -1, which no byte can equal because bytes are widened as unsigned; a NUL or 0xFF in
  // the text is therefore not mistaken for the end.
  int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }
  bool eat(char c) {
    if (peek() != static_cast<unsigned char>(c)) return false;
    ++i_;
    return true;
  }
  void space() {
    while (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n') ++i_;
  }
  bool word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }
  bool digit() const { return peek() >= '0' && peek() <= '9'; }

  // depth: the containers open around this value.
  bool value(RefValue& out, int depth) {
    switch (peek()) {
      case 'n':
        out.kind = RefValue::Null;
        return word("null");
      case 't':
        out.kind = RefValue::True;
        return word("true");
      case 'f':
        out.kind = RefValue::False;
        return word("false");
      case '"':
        out.kind = RefValue::String;
        return string(out.text);
      case '[':
        return array(out, depth + 1);
      case '{':
        return object(out, depth + 1);
      // Any other byte, and the end of the text, lands here and fails in number() for want of a
      // digit. That is how "[1,]" is refused: after the comma an element is due.
      default:
        out.kind = RefValue::Number;
        return number(out.number);
    }
  }

  bool array(RefValue& out, int depth) {
    if (depth > kMaxDepth) return false;
    out.kind = RefValue::Array;
    return container(']', [&] { return value(out.items.emplace_back(), depth); });
  }

  bool object(RefValue& out, int depth) {
    if (depth > kMaxDepth) return false;
    out.kind = RefValue::Object;
    return container('}', [&] {
      std::string key;
      if (peek() != '"' || !string(key)) return false;
      space();
      if (!eat(':')) return false;
      space();
      // A repeated key overwrites the earlier member. The reset matters because arrays, objects
      // and strings are read by adding to what is there: without it {"a":[1],"a":[2]} would give a
      // the items 1 and 2.
      RefValue& member = out.members[key];
      member = RefValue();
      return value(member, depth);
    });
  }

  // From the opening bracket to `close`: the entries, each read by `entry`
  // (an element, or a key, its colon and its value), separated by commas.
  template <class Entry>
  bool container(char close, const Entry& entry) {
    // The caller has only peeked at the bracket, so it is skipped here. An empty container is
    // settled before the loop, which from then on demands an entry after every comma.
    ++i_;
    space();
    if (eat(close)) return true;
    for (;;) {
      space();
      if (!entry()) return false;
      space();
      if (eat(close)) return true;
      if (!eat(',')) return false;
    }
  }

  bool number(double& out) {
    size_t start = i_;
    eat('-');
    // A leading zero stands alone: no further integer digits are taken, and whatever follows must
    // suit the caller.
    if (eat('0')) {
    } else if (digit()) {
      while (digit()) ++i_;
    } else {
      return false;
    }
    if (eat('.')) {
      if (!digit()) return false;
      while (digit()) ++i_;
    }
    if (eat('e') || eat('E')) {
      if (!eat('+')) eat('-');
      if (!digit()) return false;
      while (digit()) ++i_;
    }
    std::string text(s_.substr(start, i_ - start));
    out = std::strtod(text.c_str(), nullptr);
    // A number too large for a double, such as 1e400, fails the read, while one too small is
    // accepted as the tiny value or zero that strtod gives.
    return !std::isinf(out);
  }

  // Four hexadecimal digits after "\u", or -1.
  long hex4() {
    // The cursor moves only once all four digits are good, and the length test keeps the indexing
    // below inside the text.
    if (s_.size() - i_ < 4) return -1;
    long value = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_ + k];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return -1;
      value = value * 16 + d;
    }
    i_ += 4;
    return value;
  }

  // Appends to out, so the caller passes an empty string. Raw control bytes below 0x20 and unknown
  // escapes fail; malformed UTF-8 does not, and each offending byte becomes one U+FFFD.
  bool string(std::string& out) {
    ++i_;
    for (;;) {
      int c = peek();
      if (c < 0) return false;
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c != '\\') {
        size_t n = utf8Sequence(s_, i_);
        if (n == 0) {
          appendUtf8(out, kReplacement);
          ++i_;
        } else {
          out += s_.substr(i_, n);
          i_ += n;
        }
        continue;
      }
      ++i_;
      int e = peek();
      // If the text ends after the backslash, this steps past the end, but e is then -1 and the
      // default case returns before the cursor is used again.
      ++i_;
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += static_cast<char>(e);
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          long unit = hex4();
          if (unit < 0) return false;
          char32_t code = static_cast<char32_t>(unit);
          if (unit >= 0xD800 && unit <= 0xDBFF && s_.substr(i_, 2) == "\\u") {
            size_t back = i_;
            i_ += 2;
            long low = hex4();
            if (low >= 0xDC00 && low <= 0xDFFF) {
              code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            } else {
              i_ = back;  // read again on its own
            }
          }
          if (code >= 0xD800 && code <= 0xDFFF) code = kReplacement;
          appendUtf8(out, code);
          break;
        }
        default:
          return false;
      }
    }
  }

  std::string_view s_;
  size_t i_ = 0;
};

void compact(std::string& out, const RefValue& v) {
  switch (v.kind) {
    case RefValue::Null:
      out += "null";
      return;
    case RefValue::True:
      out += "true";
      return;
    case RefValue::False:
      out += "false";
      return;
    case RefValue::Number:
      out += referenceNumber(v.number);
      return;
    case RefValue::String:
      out += referenceString(v.text);
      return;
    case RefValue::Array: {
      out += '[';
      for (size_t k = 0; k < v.items.size(); ++k) {
        if (k) out += ',';
        compact(out, v.items[k]);
      }
      out += ']';
      return;
    }
    case RefValue::Object: {
      out += '{';
      bool first = true;
      // Members are written in the order the container yields them; nothing is sorted here.
      for (const auto& [key, member] : v.members) {
        if (!first) out += ',';
        first = false;
        out += referenceString(key);
        out += ':';
        compact(out, member);
      }
      out += '}';
      return;
    }
  }
}

void compact(std::string& out, const json::Value& v) {
  using Kind = json::Value::Kind;
  switch (v.kind()) {
    case Kind::Null:
      out += "null";
      return;
    case Kind::Bool:
      out += v.asBool() ? "true" : "false";
      return;
    // Integers are printed exactly from their own kind, without a detour through double, which
    // could not hold every 64-bit value.
    case Kind::Integer:
      out += std::to_string(v.asInteger());
      return;
    case Kind::Number:
      out += referenceNumber(v.asNumber());
      return;
    case Kind::String:
      out += referenceString(v.asString());
      return;
    case Kind::Array: {
      out += '[';
      for (size_t k = 0; k < v.items().size(); ++k) {
        if (k) out += ',';
        compact(out, v.items()[k]);
      }
      out += ']';
      return;
    }
    case Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : v.members()) {
        if (!first) out += ',';
        first = false;
        out += referenceString(key);
        out += ':';
        compact(out, member);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

std::optional<RefValue> referenceRead(std::string_view text) {
  RefValue value;
  if (!Reader(text).document(value)) return std::nullopt;
  return value;
}

std::string referenceCompact(const RefValue& value) {
  std::string out;
  compact(out, value);
  return out;
}

std::string referenceCompact(const json::Value& value) {
  std::string out;
  compact(out, value);
  return out;
}

bool validUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    size_t n = utf8Sequence(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string referenceString(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8Sequence(s, i);
    // One escape per malformed byte, matching the reader's one U+FFFD per byte. The escape is
    // written as six ASCII characters, whereas a genuine U+FFFD in the input is copied as its
    // three bytes.
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    std::string_view character = s.substr(i, n);
    i += n;
    auto c = static_cast<unsigned char>(character[0]);
    if (character == "\xE2\x80\xA8" || character == "\xE2\x80\xA9") {
      out += character == "\xE2\x80\xA8" ? "\\u2028" : "\\u2029";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\b') {
      out += "\\b";
    } else if (c == '\f') {
      out += "\\f";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += character;
    }
  }
  return out + "\"";
}

std::string referenceNumber(double x) {
  // Zero is settled first because the search below skips a candidate of 0 and would find no
  // digits. From here on x must be finite, since the digits are cut from text that has an
  // exponent.
  if (x == 0) return std::signbit(x) ? "-0" : "0";
  std::string sign = std::signbit(x) ? "-" : "";
  double size = std::fabs(x);
  // The fewest significant digits that read back as x. At each count the
  // digits rounded to nearest come first; when they do not read back, their
  // neighbour on x's other side may (a double whose 16-digit rounding ends in
  // ...397 can read back from ...398), and the shortest text is wanted.
  std::string digits;
  int exponent = 0;
  // The precision counts digits after the point, so this tries 1 to 17 significant digits.
  for (int precision = 0; precision < 17 && digits.empty(); ++precision) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", precision, size);  // "d.ddde+XX"
    const char* e = std::strchr(text, 'e');
    std::string rounded(text, static_cast<size_t>(e - text));
    if (rounded.size() > 1) rounded.erase(1, 1);   // the point
    // For 1.5 at precision 1 the text is "1.5e+00", so the digits are 15, the last place is -1 and
    // the candidate reads 15e-1.
    int lastPlace = std::atoi(e + 1) - precision;  // the power of ten of the last digit
    unsigned long long whole = std::stoull(rounded);
    double back = std::strtod(text, nullptr);
    for (unsigned long long candidate : {whole, back < size ? whole + 1 : whole - 1}) {
      // This reuses the buffer, so the digits, the exponent and the value read back must all have
      // been taken from it before.
      std::snprintf(text, sizeof text, "%llue%d", candidate, lastPlace);
      if (candidate == 0 || std::strtod(text, nullptr) != size) continue;
      digits = std::to_string(candidate);
      // The exponent belongs to the first digit and is worked out from the candidate's own length,
      // because stepping to a neighbour can change it, as from 99 to 100. Dropping trailing zeros
      // later leaves it valid.
      exponent = lastPlace + static_cast<int>(digits.size()) - 1;
      break;
    }
  }
  if (digits.empty()) {  // 17 digits always read back; kept for safety
    char text[64];
    std::snprintf(text, sizeof text, "%.16e", size);
    digits = std::string(text, std::strchr(text, 'e'));
    digits.erase(1, 1);
    exponent = std::atoi(std::strchr(text, 'e') + 1);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  // Plain notation runs from 1e-6 up to but not including 1e21. Digits 12 with exponent 3 give
  // 1200, 125 with exponent 1 give 12.5, and 12 with exponent -4 give 0.00012.
  if (size >= 1e-6 && size < 1e21) {
    std::string out;
    if (exponent >= 0) {
      size_t whole = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= whole) {
        out = digits + std::string(whole - digits.size(), '0');
      } else {
        out = digits.substr(0, whole) + "." + digits.substr(whole);
      }
    } else {
      out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    }
    return sign + out;
  }
  std::string out = digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  // The exponent has a sign but no padding: 1e-7 and 1.5e+21.
  out += exponent < 0 ? "e-" : "e+";
  out += std::to_string(exponent < 0 ? -exponent : exponent);
  return sign + out;
}

// Expects well-formed compact JSON: brackets must balance, or depth would wrap below zero, and
// white space outside strings would be copied through. Each level indents by two spaces.
std::string referenceIndent(std::string_view compact) {
  std::string out;
  size_t depth = 0;
  bool inString = false;
  auto lineBreak = [&] { out += '\n' + std::string(2 * depth, ' '); };
  for (size_t i = 0; i < compact.size(); ++i) {
    char c = compact[i];
    if (inString) {
      out += c;
      if (c == '\\') {
        // The escaped character is copied along with its backslash, so an escaped quote does not
        // end the string.
        out += compact[++i];
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        out += c;
        break;
      case '{':
      case '[':
        out += c;
        // An empty container stays on one line as {} or []. Its closing bracket is consumed here,
        // so the closing case never sees it and depth stays as it was.
        if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
          out += compact[++i];
        } else {
          ++depth;
          lineBreak();
        }
        break;
      case '}':
      case ']':
        --depth;
        lineBreak();
        out += c;
        break;
      case ',':
        out += c;
        lineBreak();
        break;
      case ':':
        out += ": ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace fuzz
