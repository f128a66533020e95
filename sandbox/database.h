// A thin, exception-free wrapper over one SQLite connection: prepared
// statements with bound parameters only, so no value is ever spliced into SQL.
// Every failure is kept on the connection (the first one until cleared), so
// that a failed query can never pass for a missing row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace sandbox {

class Database;

// A failure of the store: SQLite's primary result code (SQLITE_FULL, ...)
// and its text, for the operator's eyes only.
struct StoreFailure {
  int code = 0;
  std::string message;
};

// One prepared statement; parameters are numbered from 1, columns from 0.
class Statement {
 public:
  Statement(Database& db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, int64_t value);
  Statement& bind(int index, std::string_view value);
  Statement& bindNull(int index);

  // Advances to the next row; false when there is none, or on a failure,
  // which the database keeps (see ok() and Database::failure()).
  bool step();
  // Runs the statement to completion, ignoring rows; false on error.
  bool run();
  bool ok() const { return ok_; }

  int64_t integer(int column) const;
  std::string text(int column) const;
  bool isNull(int column) const;

 private:
  void fail();

  Database& db_;
  std::string sql_;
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

  Statement prepare(std::string_view sql) { return Statement(*this, sql); }
  // Runs one or more statements without parameters; false on error.
  bool exec(const char* sql);
  int64_t lastInsertId() const;
  int changes() const;
  std::string lastError() const;
  // Whether a transaction is open (SQLite ends one itself after some failures).
  bool inTransaction() const;
  // Closes the connection; later statements fail.
  void close();

  // The first failure since clearFailure(); later ones do not replace it.
  const std::optional<StoreFailure>& failure() const { return failure_; }
  void clearFailure() { failure_.reset(); }
  // Keeps the connection's last error as a failure, unless one is kept.
  void noteFailure();

  sqlite3* handle() const { return db_; }

 private:
  friend class Statement;
  // Prepared statements kept for reuse, by their SQL: preparing costs more
  // than running most of them. One in use is taken out of the cache.
  sqlite3_stmt* takePrepared(const std::string& sql);
  void givePrepared(std::string sql, sqlite3_stmt* statement);
  void finalizePrepared();

  sqlite3* db_ = nullptr;
  std::optional<StoreFailure> failure_;
  std::unordered_map<std::string, sqlite3_stmt*> prepared_;
};

// A transaction that rolls back unless committed: whatever way a request
// leaves it (an error answer, a failed query, an exception), it is never left
// open for the next one.
class Transaction {
 public:
  enum class Kind { Read, Write };
  Transaction(Database& db, Kind kind);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool begun() const { return open_; }
  // False (the failure kept by the database) when the commit failed; the
  // transaction is rolled back then.
  bool commit();

 private:
  void rollback();

  Database& db_;
  bool open_ = false;
};

}  // namespace sandbox
