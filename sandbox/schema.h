// The store's tables and indexes, and the version of their layout, kept in
// the database file itself (PRAGMA user_version).
#pragma once

#include <optional>
#include <string>

#include "sandbox/database.h"

namespace sandbox {

// The layout this program writes. A store of a newer layout is refused: it
// was written by a newer klv-sandbox, whose data this one would misread.
inline constexpr int kSchemaVersion = 4;

// Makes DB ready to serve: checks that it is an undamaged store of a known
// layout, creates the layout in an empty one and brings an older one up to
// date. The reason (one line) when it cannot.
std::optional<std::string> prepareSchema(Database& db);

}  // namespace sandbox
