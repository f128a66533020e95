// Times as people read them on the pages: the UTC date and time, and how long
// ago that was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace web {

// Unix seconds of a timestamp as the forum writes them ("2026-01-02T03:04:05Z");
// nullopt for any other text.
std::optional<int64_t> parseApiTime(std::string_view text);

// "2026-01-02T03:04:05Z", as the forum writes times.
std::string apiTime(int64_t seconds);

// "2026-01-02 03:04:05 UTC".
std::string utcText(int64_t seconds);

// How long before NOW the time THEN was: "just now", "5 seconds ago",
// "1 minute ago", "3 hours ago", "2 days ago"; a time after NOW (a clock that
// was set back) reads "in 5 minutes".
std::string relativeAge(int64_t then, int64_t now);

}  // namespace web
