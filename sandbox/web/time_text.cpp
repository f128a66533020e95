/*
 * Converts between Unix seconds and UTC text with the standard calendar types, and words the gap
 * between two times. Parsing checks length and separators before reading digits, because the digit
 * helper indexes without bounds checks. The two writers share one calendar conversion: apiTime
 * reshapes what utcText returns.
 */
#include "sandbox/web/time_text.h"

#include <chrono>
#include <cstdio>

namespace web {
namespace {

std::optional<int> digits(std::string_view text, size_t at, size_t count) {
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::string plural(int64_t count, const char* unit) {
  return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

}  // namespace

std::optional<int64_t> parseApiTime(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SSZ
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(*month),
                                   std::chrono::day(*day)};
  // A second of 60, as in a leap second, passes and counts into the next minute: 23:59:60 gives
  // the same value as 00:00:00 a day later.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  return days * 86400 + *hour * 3600 + *minute * 60 + *second;
}

std::string apiTime(int64_t seconds) {
  std::string text = utcText(seconds);
  // Index 10 is the blank after a ten-character date; the cut at 19 drops " UTC".
  text[10] = 'T';
  return text.substr(0, 19) + "Z";
}

std::string utcText(int64_t seconds) {
  // Rounds down for times before 1970: -1 gives day -1 and rest 86399, so 23:59:59, where plain
  // division would leave a negative rest.
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t rest = seconds - days * 86400;
  std::chrono::year_month_day date{std::chrono::sys_days(std::chrono::days(days))};
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d UTC", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(rest / 3600), int(rest / 60 % 60),
                int(rest % 60));
  return text;
}

std::string relativeAge(int64_t then, int64_t now) {
  int64_t gap = now - then;
  bool future = gap < 0;
  if (future) gap = -gap;
  if (gap < 5) return "just now";
  // Units are cut, not rounded, and a year is a flat 365 days: 400 days read "1 year".
  std::string amount = gap < 60            ? plural(gap, "second")
                       : gap < 3600        ? plural(gap / 60, "minute")
                       : gap < 86400       ? plural(gap / 3600, "hour")
                       : gap < 86400 * 365 ? plural(gap / 86400, "day")
                                           : plural(gap / (86400 * 365), "year");
  return future ? "in " + amount : amount + " ago";
}

}  // namespace web
