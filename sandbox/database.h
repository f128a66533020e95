// A thin, exception-free wrapper over one SQLite connection: prepared
// statements with bound parameters only, so no value is ever spliced into SQL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace sandbox {

// One prepared statement; parameters are numbered from 1, columns from 0.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, int64_t value);
  Statement& bind(int index, std::string_view value);
  Statement& bindNull(int index);

  // Advances to the next row; false when there is none (or on error, see ok()).
  bool step();
  // Runs the statement to completion, ignoring rows; false on error.
  bool run();
  bool ok() const { return ok_; }

  int64_t integer(int column) const;
  std::string text(int column) const;
  bool isNull(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  bool ok_ = true;
};

// Whether TEXT holds PART, ASCII letters matching in either case and every
// other byte, NUL included, only itself.
bool containsIgnoringAsciiCase(std::string_view text, std::string_view part);

// An open SQLite connection. Not thread-safe: the owner serialises access.
// Its SQL has contains(TEXT, PART), containsIgnoringAsciiCase on two texts
// (NULL when either is NULL); unlike LIKE it reads past a NUL byte.
class Database {
 public:
  // Opens PATH (":memory:" for a private in-memory store); error text on failure.
  static std::optional<std::string> open(const std::string& path, Database& into);
  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  Statement prepare(std::string_view sql) { return Statement(db_, sql); }
  // Runs one or more statements without parameters; false on error.
  bool exec(const char* sql);
  int64_t lastInsertId() const;
  int changes() const;
  std::string lastError() const;
  // Closes the connection; later statements fail.
  void close();

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace sandbox
