// Conversions between the text of the command line and flag values: signed
// 64-bit integers, booleans, and one CSV record read and written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// A converted value, or the conversion's error text.
template <typename T>
struct Converted {
  T value{};
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

// A signed decimal number, or with a base prefix (0x, 0o, 0b, a leading 0 for
// octal), with an optional sign and single underscores between digits.
Converted<int64_t> parseInt(std::string_view text);
// 1, t, T, TRUE, true, True and 0, f, F, FALSE, false, False.
Converted<bool> parseBool(std::string_view text);
// The fields of the first CSV record of text ("," separates fields); the empty
// text gives no fields.
Converted<std::vector<std::string>> readCsvRecord(std::string_view text);
// fields as one CSV record, without a line break.
std::string writeCsvRecord(const std::vector<std::string>& fields);

// "[", the CSV record, "]".
std::string listText(const std::vector<std::string>& list);
// The list that a text form reads back as.
std::vector<std::string> listFromText(std::string_view text);

}  // namespace cli
