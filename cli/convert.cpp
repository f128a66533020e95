#include "cli/convert.h"

#include "text/hex.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace cli {

namespace {

text::Failure conversionError(const char* function, std::string_view text, const char* why) {
  std::string out = function;
  out += ": parsing ";
  out += text::quote(text);
  out += ": ";
  out += why;
  return {std::move(out)};
}

// Value of c as a digit in base, or -1.
int digitValue(char c, int base) {
  const int value = text::hexDigitValue(c);  // the bases are 2, 8, 10 and 16
  return value < base ? value : -1;
}

// Digits of base with single underscores between them; an underscore may also
// follow an explicit base prefix directly.
bool validDigits(std::string_view digits, int base, bool afterPrefix) {
  bool previousIsDigit = afterPrefix;
  bool sawDigit = false;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (digits[i] == '_') {
      bool nextIsDigit = i + 1 < digits.size() && digitValue(digits[i + 1], base) >= 0;
      if (!previousIsDigit || !nextIsDigit) return false;
      previousIsDigit = false;
      continue;
    }
    if (digitValue(digits[i], base) < 0) return false;
    previousIsDigit = sawDigit = true;
  }
  return sawDigit;
}

}  // namespace

text::Result<int64_t> parseInt(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  bool prefixed = false;
  if (s.size() >= 2 && s[0] == '0') {
    switch (s[1]) {
      case 'x':
      case 'X':
        base = 16, prefixed = true;
        break;
      case 'o':
      case 'O':
        base = 8, prefixed = true;
        break;
      case 'b':
      case 'B':
        base = 2, prefixed = true;
        break;
      default:
        base = 8;  // a leading zero: octal, the zero being one of the digits
    }
  }
  if (prefixed) s.remove_prefix(2);
  if (!validDigits(s, base, prefixed)) return conversionError("parseInt", text, "invalid syntax");
  // Accumulate the magnitude, which may reach 2^63 for a negative number.
  const uint64_t limit = negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
  uint64_t magnitude = 0;
  for (char c : s) {
    if (c == '_') continue;
    uint64_t digit = static_cast<uint64_t>(digitValue(c, base));
    if (magnitude > (limit - digit) / static_cast<uint64_t>(base)) {
      return conversionError("parseInt", text, "value out of range");
    }
    magnitude = magnitude * static_cast<uint64_t>(base) + digit;
  }
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

text::Result<bool> parseBool(std::string_view text) {
  for (std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == no) return false;
  }
  return conversionError("parseBool", text, "invalid syntax");
}

namespace {

constexpr const char* kBareQuote = "bare \" in non-quoted-field";
constexpr const char* kQuoteFault = "extraneous or missing \" in quoted-field";

// Reads CSV text line by line. A line keeps all of its bytes, its line break
// included, so that a quoted field spanning lines keeps them too; its content
// ends before the break ("\n" or "\r\n") or before a "\r" that ends the text.
class CsvLines {
 public:
  explicit CsvLines(std::string_view text) : text_(text) {}

  // Moves to the next line; false at the end of the text.
  bool next() {
    if (pos_ >= text_.size()) return false;
    const size_t feed = text_.find('\n', pos_);
    const size_t end = feed == std::string_view::npos ? text_.size() : feed + 1;
    line_ = text_.substr(pos_, end - pos_);
    pos_ = end;
    ++number_;
    const size_t n = line_.size();
    hasBreak_ = feed != std::string_view::npos;
    if (hasBreak_) {
      content_ = n >= 2 && line_[n - 2] == '\r' ? n - 2 : n - 1;
    } else {
      content_ = line_.back() == '\r' ? n - 1 : n;
    }
    return true;
  }
  std::string_view line() const { return line_; }
  size_t contentEnd() const { return content_; }
  bool hasBreak() const { return hasBreak_; }
  int number() const { return number_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  std::string_view line_;
  size_t content_ = 0;
  bool hasBreak_ = false;
  int number_ = 0;
};

text::Failure csvError(int recordLine, int line, size_t column, const char* cause) {
  std::string out;
  if (recordLine != line) out = "record on line " + std::to_string(recordLine) + "; ";
  out += "parse error on line " + std::to_string(line) + ", column " + std::to_string(column) +
         ": " + cause;
  return {std::move(out)};
}

}  // namespace

text::Result<std::vector<std::string>> readCsvRecord(std::string_view text) {
  std::vector<std::string> fields;
  if (text.empty()) return fields;
  CsvLines lines(text);
  bool more = false;
  // Empty lines come before the record: also a last line of only the "\r"
  // that ends the text, which holds no field.
  while ((more = lines.next()) && lines.contentEnd() == 0) {
  }
  if (!more) return text::Failure{"EOF"};
  const int recordLine = lines.number();
  int lineNo = recordLine;
  std::string_view line = lines.line();
  size_t content = lines.contentEnd();
  // Columns count the bytes of a line's content from 1; its break counts as one.
  size_t column = 1;  // of line[i]
  size_t i = 0;
  auto fault = [&](size_t at, const char* cause) {
    return text::Result<std::vector<std::string>>(csvError(recordLine, lineNo, at, cause));
  };
  while (true) {
    if (i >= content || line[i] != '"') {
      size_t comma = line.find(',', i);
      if (comma >= content) comma = std::string_view::npos;
      const size_t end = comma != std::string_view::npos ? comma : content;
      std::string_view field = line.substr(i, end - i);
      if (size_t q = field.find('"'); q != std::string_view::npos) {
        return fault(column + q, kBareQuote);
      }
      fields.emplace_back(field);
      if (comma == std::string_view::npos) return fields;
      column += comma + 1 - i;
      i = comma + 1;
      continue;
    }
    // A quoted field keeps every byte between its quotes, line breaks and
    // carriage returns included; it may span lines.
    ++i, ++column;
    std::string field;
    while (true) {
      const size_t q = line.find('"', i);
      if (q == std::string_view::npos) {
        if (!lines.hasBreak()) return fault(column + (content - i), kQuoteFault);
        field.append(line.substr(i));
        column += content - i + 1;
        if (!lines.next()) return fault(column, kQuoteFault);
        line = lines.line();
        content = lines.contentEnd();
        ++lineNo, column = 1, i = 0;
        continue;
      }
      field.append(line.substr(i, q - i));
      column += q + 1 - i;
      i = q + 1;
      if (i < content && line[i] == '"') {  // a doubled quote stands for one
        field += '"';
        ++i, ++column;
        continue;
      }
      if (i < content && line[i] == ',') {
        ++i, ++column;
        break;
      }
      if (i == content) {  // the line, and with it the record, ends here
        fields.push_back(std::move(field));
        return fields;
      }
      return fault(column - 1, kQuoteFault);
    }
    fields.push_back(std::move(field));
  }
}

namespace {

bool needsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field == "\\.") return true;
  if (field.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  const text::Utf8Char first = text::decodeUtf8(field);
  return first.valid && text::isUnicodeSpace(first.codePoint);
}

}  // namespace

std::string writeCsvRecord(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t n = 0; n < fields.size(); ++n) {
    if (n > 0) out += ',';
    const std::string& field = fields[n];
    if (!needsQuotes(field)) {
      out += field;
      continue;
    }
    out += '"';
    for (char c : field) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

std::string listText(const std::vector<std::string>& list) {
  return "[" + writeCsvRecord(list) + "]";
}

std::vector<std::string> listFromText(std::string_view text) {
  if (text.size() <= 2) return {};
  auto fields = readCsvRecord(text.substr(1, text.size() - 2));
  return fields.ok() ? std::move(fields).value() : std::vector<std::string>{};
}

}  // namespace cli
