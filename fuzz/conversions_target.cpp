// The conversions of flag values: integers and booleans against a reference
// of the rules and through round trips in several bases; string lists read
// as one CSV record, written back and read again (a fixed point), also
// through a list flag that is given several times.
//
// The first byte picks the part (modulo 5); the rest is its text, or for the
// list round trip the fields of two lists (NUL-separated, the lists split
// at the first 0x01 byte).
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cli/convert.h"
#include "cli/flag.h"
#include "fuzz/check.h"
#include "fuzz/input.h"
#include "fuzz/targets.h"
#include "text/hex.h"
#include "text/quote.h"

namespace fuzz {
namespace {

std::string conversionError(const char* function, std::string_view text, const char* why) {
  return std::string(function) + ": parsing " + text::quote(text) + ": " + why;
}

int digitIn(char c, int base) {
  int d = c >= '0' && c <= '9'   ? c - '0'
          : c >= 'a' && c <= 'z' ? c - 'a' + 10
          : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                                 : 99;
  return d < base ? d : -1;
}

// The integer rules, written out again: sign, base prefix, digits with
// single underscores between them (and one right after an explicit
// prefix), then the signed 64-bit range.
text::Result<int64_t> referenceInt(std::string_view text) {
  std::string_view s = text;
  bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  int base = 10;
  bool prefix = false;
  if (s.size() >= 2 && s[0] == '0') {
    char p = static_cast<char>(s[1] | 0x20);
    base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 8;
    prefix = p == 'x' || p == 'o' || p == 'b';
  }
  if (prefix) s.remove_prefix(2);
  // Every underscore needs a digit (or the explicit prefix) before it and a
  // digit after it.
  bool syntax = !s.empty();
  std::string digits;
  for (size_t i = 0; i < s.size() && syntax; ++i) {
    if (s[i] == '_') {
      bool before = i == 0 ? prefix : digitIn(s[i - 1], base) >= 0;
      bool after = i + 1 < s.size() && digitIn(s[i + 1], base) >= 0;
      syntax = before && after;
    } else if (digitIn(s[i], base) < 0) {
      syntax = false;
    } else {
      digits += s[i];
    }
  }
  if (!syntax || digits.empty()) {
    return text::Failure{conversionError("parseInt", text, "invalid syntax")};
  }
  uint64_t magnitude = 0;
  bool overflow = false;
  for (char c : digits) {
    overflow |= __builtin_mul_overflow(magnitude, static_cast<uint64_t>(base), &magnitude);
    overflow |=
        __builtin_add_overflow(magnitude, static_cast<uint64_t>(digitIn(c, base)), &magnitude);
  }
  const uint64_t most = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (overflow || magnitude > most) {
    return text::Failure{conversionError("parseInt", text, "value out of range")};
  }
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

// The message of a failed conversion or assignment, "" after a success: two
// outcomes compare equal when both succeeded or both failed alike.
template <typename T>
std::string why(const text::Result<T>& result) {
  return result.ok() ? std::string() : result.failure().message;
}

// n written in base with a prefix and an underscore between any two digits.
std::string spelled(int64_t n, int base, std::string_view prefix, bool underscores) {
  uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string digits;
  do {
    digits.insert(digits.begin(), text::kLowerHexDigits[magnitude % static_cast<unsigned>(base)]);
    magnitude /= static_cast<unsigned>(base);
  } while (magnitude > 0);
  std::string out = n < 0 ? "-" : "";
  out += prefix;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (underscores && (i > 0 || !prefix.empty())) out += '_';
    out += digits[i];
  }
  return out;
}

void checkInt(std::string_view text) {
  text::Result<int64_t> got = cli::parseInt(text);
  text::Result<int64_t> want = referenceInt(text);
  expect(why(got) == why(want), "parseInt error: " + why(got) + "\n  reference: " + why(want));
  if (!got.ok() || !want.ok()) return;
  expect(*got == *want, "parseInt value of " + shown(text));
  int64_t n = *got;
  const struct {
    int base;
    const char* prefix;
  } spellings[] = {{10, ""}, {16, "0x"}, {16, "0X"}, {8, "0o"}, {2, "0b"}, {8, "0"}};
  for (const auto& spelling : spellings) {
    for (bool underscores : {false, true}) {
      std::string written = spelled(n, spelling.base, spelling.prefix, underscores);
      text::Result<int64_t> again = cli::parseInt(written);
      expect(again.ok() && *again == n, "parseInt reads back " + written);
    }
  }

  cli::FlagTable table;
  cli::FlagDef& flag = table.addInt("limit", 20, "Limit");
  expect(flag.assign(text).ok() && flag.intValue() == n && flag.changed(),
         "an integer flag takes " + shown(text));
}

void checkIntFlagError(std::string_view text) {
  cli::FlagTable table;
  cli::FlagDef& flag = table.addInt("limit", 20, "Limit");
  text::Result<int64_t> converted = cli::parseInt(text);
  std::string error = why(flag.assign(text));
  if (converted.ok()) return;
  expect(
      error == "invalid argument " + text::quote(text) + " for \"--limit\" flag: " + why(converted),
      "the message of a rejected integer: " + error);
  expect(!flag.changed() && flag.intValue() == 20, "a rejected value leaves the flag as it was");
}

void checkBool(std::string_view text) {
  text::Result<bool> got = cli::parseBool(text);
  const std::string_view yes[] = {"1", "t", "T", "TRUE", "true", "True"};
  const std::string_view no[] = {"0", "f", "F", "FALSE", "false", "False"};
  bool isYes = std::find(std::begin(yes), std::end(yes), text) != std::end(yes);
  bool isNo = std::find(std::begin(no), std::end(no), text) != std::end(no);
  if (isYes || isNo) {
    expect(got.ok() && *got == isYes, "parseBool of " + shown(text));
  } else {
    expect(why(got) == conversionError("parseBool", text, "invalid syntax"),
           "parseBool error: " + why(got));
  }
  cli::FlagTable table;
  cli::FlagDef& flag = table.addBool("up", false, "Upvote", 0);
  std::string error = why(flag.assign(text));
  expect(error.empty() == got.ok(), "a boolean flag takes what parseBool takes");
  if (got.ok()) {
    expect(flag.boolValue() == *got && flag.changed(), "a boolean flag holds its value");
    expect(*cli::parseBool(flag.valueText()) == *got, "the boolean's text reads back");
  } else {
    expect(error == "invalid argument " + text::quote(text) + " for \"--up\" flag: " + why(got),
           "the message of a rejected boolean: " + error);
  }
}

// What a list reads back as: one empty field cannot be told from none.
std::vector<std::string> readBack(std::vector<std::string> list) {
  if (list.size() == 1 && list[0].empty()) list.clear();
  return list;
}

std::string shownList(const std::vector<std::string>& list) {
  std::string out = "[";
  for (const std::string& field : list) out += (out.size() > 1 ? "|" : "") + shown(field);
  return out + "]";
}

// The line that holds the first record: lines end after each "\n"; a
// line's content ends before its "\n" or "\r\n", and the last line's before
// a "\r" that ends the text; lines of no content are passed over. nullopt
// when every line is empty: the text holds no record.
std::optional<std::string_view> firstRecordLine(std::string_view text) {
  while (!text.empty()) {
    size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) return line;
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return std::nullopt;
}

// The fields of a text without double quotes: its record line split at
// every comma.
std::optional<std::vector<std::string>> unquotedRecord(std::string_view text) {
  if (text.find('"') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> fields;
  if (text.empty()) return fields;
  std::optional<std::string_view> line = firstRecordLine(text);
  if (!line) return std::nullopt;
  for (;;) {
    size_t comma = line->find(',');
    fields.emplace_back(line->substr(0, comma));
    if (comma == std::string_view::npos) return fields;
    line->remove_prefix(comma + 1);
  }
}

bool wellFormedCsvError(const std::string& error) {
  if (error == "EOF") return true;
  std::string_view rest = error;
  auto number = [&rest] {
    size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    rest.remove_prefix(n);
    return n > 0;
  };
  auto word = [&rest](std::string_view w) {
    if (!rest.starts_with(w)) return false;
    rest.remove_prefix(w.size());
    return true;
  };
  if (word("record on line ") && !(number() && word("; "))) return false;
  if (!(word("parse error on line ") && number() && word(", column ") && number() && word(": ")))
    return false;
  return rest == "bare \" in non-quoted-field" ||
         rest == "extraneous or missing \" in quoted-field";
}

void checkCsvText(std::string_view text) {
  text::Result<std::vector<std::string>> read = cli::readCsvRecord(text);
  if (!read.ok()) {
    expect(wellFormedCsvError(why(read)), "a CSV error reads as one: " + why(read));
  }
  expect((why(read) == "EOF") == (!text.empty() && !firstRecordLine(text)),
         "EOF exactly for a text of empty lines: " + shown(text));
  if (auto plain = unquotedRecord(text)) {
    if (read.ok()) {
      expect(*read == *plain,
             "the fields of a text without quotes: " + shownList(*read) + " for " + shown(text));
    }
  }
  cli::FlagTable table;
  cli::FlagDef& flag = table.addStringList("tag", {"default"}, "Tags");
  std::string error = why(flag.assign(text));
  if (!read.ok()) {
    expect(error == "invalid argument " + text::quote(text) + " for \"--tag\" flag: " + why(read),
           "the message of a rejected list: " + error);
    expect(!flag.changed() && flag.listValue() == std::vector<std::string>{"default"},
           "a rejected list leaves the flag as it was");
    return;
  }
  expect(error.empty() && flag.changed(), "a list flag takes what readCsvRecord takes");
  std::vector<std::string> want = readBack(*read);
  expect(flag.listValue() == want,
         "the list reads back by name: " + shownList(flag.listValue()) + " not " + shownList(want));
  // Read, write, read: a fixed point.
  text::Result<std::vector<std::string>> again = cli::readCsvRecord(cli::writeCsvRecord(*read));
  expect(again.ok() && readBack(*again) == want,
         "a record written back reads as it was read: " + shownList(*read));
  expect(cli::listFromText(flag.valueText()) == want, "the text form reads back");
}

void checkListRoundTrip(Input& in) {
  std::string_view text = in.rest();
  size_t split = text.find('\x01');
  std::string_view first = text.substr(0, split);
  std::string_view second = split == std::string_view::npos ? "" : text.substr(split + 1);
  std::vector<std::string> lists[2];
  lists[0] = wordsOf(first, 64);
  lists[1] = wordsOf(second, 64);

  cli::FlagTable table;
  cli::FlagDef& flag = table.addStringList("tag", {}, "Tags");
  std::vector<std::string> all;
  for (const std::vector<std::string>& list : lists) {
    std::string record = cli::writeCsvRecord(list);
    text::Result<std::vector<std::string>> read = cli::readCsvRecord(record);
    expect(read.ok() && *read == readBack(list),
           "a list reads back from its record: " + shownList(list) + " as " + shown(record) +
               (read.ok() ? "" : ": " + why(read)));
    expect(cli::listFromText(cli::listText(list)) == readBack(list),
           "a list reads back from its text form: " + shownList(list));
    expect(flag.assign(record).ok(), "a written record is a valid flag value");
    for (const std::string& field : readBack(list)) all.push_back(field);
  }
  expect(flag.listValue() == readBack(all),
         "a list flag given twice holds both lists: " + shownList(flag.listValue()));
}

}  // namespace

void fuzzConversions(const uint8_t* data, size_t size) {
  Input in(data, size);
  switch (in.byte() % 5) {
    case 0: {
      std::string_view text = in.rest();
      checkInt(text);
      checkIntFlagError(text);
      return;
    }
    case 1:
      return checkBool(in.rest());
    case 2:
      return checkCsvText(in.rest());
    case 3:
      return checkListRoundTrip(in);
    default: {
      // An integer spelled from eight bytes, in a base and with underscores
      // the fuzzer chooses.
      auto n = static_cast<int64_t>(in.number(8));
      uint8_t how = in.byte();
      const char* prefixes[] = {"", "0x", "0o", "0b", "0"};
      const int bases[] = {10, 16, 8, 2, 8};
      int k = how % 5;
      checkInt(spelled(n, bases[k], prefixes[k], how & 0x80));
      return;
    }
  }
}

}  // namespace fuzz
