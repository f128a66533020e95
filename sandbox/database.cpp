/*
 * Wraps one SQLite connection so that errors are recorded instead of thrown. A Statement takes a
 * prepared handle from the connection's cache or compiles a new one, is bound and stepped, and on
 * destruction offers the handle back for reuse. A failing call marks its statement and is noted in
 * the Database, where the first failure stays until it is cleared, so callers can chain binds and
 * check once at the end. A Statement refers to its Database and must not outlive it.
 */
#include "sandbox/database.h"

#include <sqlite3.h>

#include <algorithm>

#include "text/ascii.h"

namespace sandbox {
namespace {

std::string_view textArgument(sqlite3_value* value) {
  // The text call comes first because it may convert the value; sqlite3_value_bytes() then gives
  // the length of the converted text.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return bytes ? std::string_view(bytes, static_cast<size_t>(sqlite3_value_bytes(value)))
               : std::string_view();
}

void containsFunction(sqlite3_context* context, int, sqlite3_value** args) {
  if (sqlite3_value_type(args[0]) == SQLITE_NULL || sqlite3_value_type(args[1]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  std::string_view text = textArgument(args[0]);
  std::string_view part = textArgument(args[1]);
  sqlite3_result_int(context, containsIgnoringAsciiCase(text, part) ? 1 : 0);
}

}  // namespace

bool containsIgnoringAsciiCase(std::string_view text, std::string_view part) {
  // Without this, an empty part in an empty text would count as missing: std::search returns
  // begin(), which equals end() there.
  if (part.empty()) return true;
  auto same = [](char a, char b) { return text::asciiLower(a) == text::asciiLower(b); };
  return std::search(text.begin(), text.end(), part.begin(), part.end(), same) != text.end();
}

Statement::Statement(Database& db, std::string_view sql) : db_(db), sql_(sql) {
  stmt_ = db.takePrepared(sql_);
  if (stmt_) return;
  if (sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
      SQLITE_OK) {
    fail();
  }
}

void Statement::fail() {
  ok_ = false;
  db_.noteFailure();
}

Statement::~Statement() {
  if (!stmt_) return;
  // sqlite3_reset() reports the error of the last step, so a handle whose run failed is finalized
  // and not reused. Clearing the bindings keeps old values out of the next use.
  if (sqlite3_reset(stmt_) == SQLITE_OK && sqlite3_clear_bindings(stmt_) == SQLITE_OK) {
    db_.givePrepared(std::move(sql_), stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
}

Statement& Statement::bind(int index, int64_t value) {
  if (ok_ && sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail();
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not live until step().
  if (ok_ && sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                               SQLITE_TRANSIENT) != SQLITE_OK) {
    fail();
  }
  return *this;
}

Statement& Statement::bindNull(int index) {
  if (ok_ && sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail();
  return *this;
}

bool Statement::step() {
  if (!ok_) return false;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) fail();
  return false;
}

bool Statement::run() {
  while (step()) {
  }
  return ok_;
}

int64_t Statement::integer(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

std::string Statement::text(int column) const {
  const auto* bytes = sqlite3_column_text(stmt_, column);
  if (!bytes) return {};
  return std::string(reinterpret_cast<const char*>(bytes),
                     static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::optional<std::string> Database::open(const std::string& path, Database& into) {
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and has to be closed;
    // it is null when memory ran out.
    std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return "cannot open database " + path + ": " + message;
  }
  if (sqlite3_create_function_v2(db, "contains", 2,
                                 SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                 containsFunction, nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::string message = sqlite3_errmsg(db);
    sqlite3_close(db);
    return "cannot set up database " + path + ": " + message;
  }
  // The old connection is given up only now, so a failed open leaves it in place.
  into.close();
  into.db_ = db;
  sqlite3_busy_timeout(db, 5000);
  return std::nullopt;
}

Database::~Database() {
  close();
}

void Database::close() {
  finalizePrepared();
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

sqlite3_stmt* Database::takePrepared(const std::string& sql) {
  auto found = prepared_.find(sql);
  if (found == prepared_.end()) return nullptr;
  sqlite3_stmt* statement = found->second;
  prepared_.erase(found);
  return statement;
}

void Database::givePrepared(std::string sql, sqlite3_stmt* statement) {
  // Ownership of the handle passes to this function. After close() there is no connection to keep
  // it for, and a second handle for SQL already cached is surplus; both are finalized.
  if (!db_ || !prepared_.emplace(std::move(sql), statement).second) sqlite3_finalize(statement);
}

void Database::finalizePrepared() {
  for (auto& [sql, statement] : prepared_) sqlite3_finalize(statement);
  prepared_.clear();
}

bool Database::exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  noteFailure();
  return false;
}

void Database::noteFailure() {
  if (failure_) return;
  // The mask reduces an extended code to its primary one: 266 & 0xff = 10, which is SQLITE_IOERR.
  // A kept failure never carries SQLITE_OK, hence the fallback to SQLITE_ERROR.
  int code = db_ ? sqlite3_errcode(db_) & 0xff : SQLITE_MISUSE;
  failure_ = StoreFailure{code == SQLITE_OK ? SQLITE_ERROR : code, lastError()};
}

bool Database::inTransaction() const {
  return db_ && sqlite3_get_autocommit(db_) == 0;
}

Transaction::Transaction(Database& db, Kind kind) : db_(db) {
  // BEGIN IMMEDIATE takes the write lock at once, so a busy store shows up here and not at the
  // first write halfway through.
  open_ = db_.exec(kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
  if (open_) rollback();
}

bool Transaction::commit() {
  if (!open_) return false;
  if (db_.exec("COMMIT")) {
    open_ = false;
    return true;
  }
  rollback();
  return false;
}

void Transaction::rollback() {
  open_ = false;
  // After a failed COMMIT on a full disk SQLite has rolled back already: a
  // ROLLBACK then would only fail, and its error is not the one to report.
  if (db_.inTransaction()) db_.exec("ROLLBACK");
}

int64_t Database::lastInsertId() const {
  return sqlite3_last_insert_rowid(db_);
}

int Database::changes() const {
  return sqlite3_changes(db_);
}

std::string Database::lastError() const {
  return db_ ? sqlite3_errmsg(db_) : "no database";
}

}  // namespace sandbox
