/*
 * Converts between Unix seconds and RFC 3339 text. Parsing walks the text once from left to right
 * with a single position that the small readers share: each moves it past what it accepted, and
 * the walk must end exactly at the end of the text. Ranges are checked only after the whole shape
 * has matched. Formatting goes the other way through the chrono calendar types and writes UTC with
 * whole seconds.
 */
#include "sandbox/timestamp.h"

#include <cctype>
#include <chrono>
#include <cstdio>

namespace sandbox {
namespace {

// Reads exactly COUNT digits at POS, advancing it.
std::optional<int> digits(std::string_view text, size_t& pos, size_t count) {
  // Checked before any character is read, so a short text fails here instead of being read past
  // its end.
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (size_t i = 0; i < count; ++i) {
    char c = text[pos + i];
    // isdigit is undefined for negative values other than EOF, and a plain char may be negative
    // for bytes from 0x80 up, hence the cast.
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // Moves only on success; a failed read leaves the position where it was.
  pos += count;
  return value;
}

bool expect(std::string_view text, size_t& pos, char wanted) {
  if (pos >= text.size() || text[pos] != wanted) return false;
  ++pos;
  return true;
}

// Offset of the zone designator at POS in seconds east of UTC.
std::optional<int64_t> zoneOffset(std::string_view text, size_t& pos) {
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
    return 0;
  }
  if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return std::nullopt;
  int sign = text[pos++] == '-' ? -1 : 1;
  auto hours = digits(text, pos, 2);
  if (!hours || !expect(text, pos, ':')) return std::nullopt;
  auto minutes = digits(text, pos, 2);
  // Two digits can reach 99, so the ranges need their own check.
  if (!minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  // "-04:30" gives -(4 * 3600 + 30 * 60) = -16200.
  return sign * (*hours * 3600 + *minutes * 60);
}

}  // namespace

std::string formatTimestamp(int64_t seconds) {
  using namespace std::chrono;
  sys_seconds point{std::chrono::seconds(seconds)};
  // floor rounds towards the past, which keeps the time of day from being negative before 1970: -1
  // falls on 1969-12-31 with 86399 seconds, shown as 23:59:59.
  auto day = floor<days>(point);
  year_month_day date{day};
  hh_mm_ss time{point - day};
  char out[40];
  std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return out;
}

std::optional<int64_t> parseTimestamp(std::string_view text) {
  size_t pos = 0;
  auto year = digits(text, pos, 4);
  if (!year || !expect(text, pos, '-')) return std::nullopt;
  auto month = digits(text, pos, 2);
  if (!month || !expect(text, pos, '-')) return std::nullopt;
  auto day = digits(text, pos, 2);
  if (!day || pos >= text.size() || (text[pos] != 'T' && text[pos] != 't')) return std::nullopt;
  ++pos;
  auto hour = digits(text, pos, 2);
  if (!hour || !expect(text, pos, ':')) return std::nullopt;
  auto minute = digits(text, pos, 2);
  if (!minute || !expect(text, pos, ':')) return std::nullopt;
  auto second = digits(text, pos, 2);
  if (!second) return std::nullopt;
  // The fraction may have any number of digits but needs at least one; its value is not kept.
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    size_t start = pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos == start) return std::nullopt;
  }
  auto offset = zoneOffset(text, pos);
  if (!offset || pos != text.size()) return std::nullopt;
  using namespace std::chrono;
  // Building the date checks nothing. ok() below refuses month 13 or 29 February 2023, and must
  // come before the conversion to days.
  year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                      std::chrono::day(static_cast<unsigned>(*day))};
  // A leap second (60) is accepted and counts as the next second.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  int64_t days = sys_days(date).time_since_epoch().count();
  // The offset is subtracted because local time east of UTC is ahead: 02:00 at +02:00 is 7200 -
  // 7200 = 0 seconds into the UTC day.
  return days * 86400 + *hour * 3600 + *minute * 60 + *second - *offset;
}

}  // namespace sandbox
