// Conversions between the text of the command line and flag values: signed
// 64-bit integers, booleans, and one CSV record read and written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/failure.h"

namespace cli {

// Each conversion yields the value or fails with the conversion's error text
// ("parseInt: parsing \"08\": invalid syntax").

// A signed decimal number, or with a base prefix (0x, 0o, 0b, a leading 0 for
// octal), with an optional sign and single underscores between digits.
text::Result<int64_t> parseInt(std::string_view text);
// 1, t, T, TRUE, true, True and 0, f, F, FALSE, false, False.
text::Result<bool> parseBool(std::string_view text);
// The fields of the first CSV record of text ("," separates fields); the empty
// text gives no fields.
text::Result<std::vector<std::string>> readCsvRecord(std::string_view text);
// fields as one CSV record, without a line break.
std::string writeCsvRecord(const std::vector<std::string>& fields);

// "[", the CSV record, "]".
std::string listText(const std::vector<std::string>& list);
// The list that a text form reads back as.
std::vector<std::string> listFromText(std::string_view text);

}  // namespace cli
