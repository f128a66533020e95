// The store's tables, created on first use of a database.
#pragma once

namespace sandbox {

// SQL that creates every table and index that does not exist yet.
extern const char kSchema[];

}  // namespace sandbox
