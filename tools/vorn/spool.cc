/*
 * Wraps one SQLite connection as a message queue whose rows are flagged once handed out. A caller
 * opens the spool, makes sure the table exists, and then inserts rows or reads the pending ones.
 * Handing out is meant to run as begin_immediate, pending, mark_delivered, commit, with rollback
 * when a step fails. Failures come back as platform errors built from the connection's latest
 * error state, so they must be built before another call on that connection replaces it.
 */
#include "tools/vorn/spool.h"

#include <memory>

#include <sqlite3.h>

namespace vorn {
namespace {

// The same table the suite creates, so either side may create it first.
constexpr const char* create_table_sql =
    "CREATE TABLE IF NOT EXISTS messages (\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            from_id TEXT NOT NULL,\n"
    "            body TEXT NOT NULL,\n"
    "            created_at INTEGER NOT NULL,\n"
    "            ttl_seconds INTEGER NOT NULL DEFAULT 0,\n"
    "            delivered INTEGER NOT NULL DEFAULT 0\n"
    "        )";

// Lets unique_ptr finalize a prepared statement on every return path, including the early error
// returns.
struct StatementCloser {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

std::string column_text(sqlite3_stmt* statement, int column) {
  const auto* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return {};
  // The byte count is asked for after the text, so it measures the UTF-8 form just fetched.
  // Passing it explicitly keeps any zero bytes inside a body.
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

}  // namespace

std::int64_t unix_now() {
  auto now = platform::wall_clock();
  if (!now) return 0;
  return static_cast<std::int64_t>(now.value().seconds);
}

platform::Result<Spool> Spool::open(const std::string& path, bool create) {
  sqlite3* db = nullptr;
  // No SQLITE_OPEN_URI: the path comes from the environment and is a path.
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  const int rc = sqlite3_open_v2(platform::path_for_library(path).c_str(), &db, flags, nullptr);
  // Takes ownership before rc is checked, because SQLite usually hands back a handle even when
  // opening fails. That handle supplies the error message and still has to be closed.
  Spool spool(db, path);
  if (rc != SQLITE_OK) return spool.error("sqlite3_open_v2");
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);
  return spool;
}

Spool::Spool(Spool&& other) noexcept : db_(other.db_), path_(std::move(other.path_)) {
  // Leaves the source with a null handle, which sqlite3_close_v2 ignores, so the connection is
  // closed only once.
  other.db_ = nullptr;
}

Spool::~Spool() { sqlite3_close_v2(db_); }

platform::Error Spool::error(std::string call) const {
  platform::Error error;
  error.call = std::move(call);
  error.path = path_;
  // SQLite leaves the handle null only when it could not allocate one, so there is no connection
  // to ask for a message.
  if (db_ == nullptr) {
    error.message = "out of memory";
    return error;
  }
  const int code = sqlite3_extended_errcode(db_);
  // The low byte of an extended code is its primary code. SQLITE_BUSY_SNAPSHOT is 517, and 517 &
  // 0xff is 5, SQLITE_BUSY, so each busy variant is reported as would_block.
  if ((code & 0xff) == SQLITE_BUSY) error.kind = platform::ErrorKind::would_block;
  error.message = std::string(sqlite3_errmsg(db_)) + " (sqlite code " + std::to_string(code) + ")";
  return error;
}

platform::Status Spool::exec(const char* sql, const char* call) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return error(call);
  return platform::Status::success();
}

platform::Status Spool::ensure_table() { return exec(create_table_sql, "create table"); }
platform::Status Spool::begin_immediate() { return exec("BEGIN IMMEDIATE", "begin"); }
platform::Status Spool::commit() { return exec("COMMIT", "commit"); }
// The result is dropped, so calling this with no open transaction does no harm.
void Spool::rollback() noexcept { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

platform::Result<bool> Spool::has_table() {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_,
                         "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'messages'",
                         -1, &raw, nullptr) != SQLITE_OK) {
    return error("sqlite3_prepare_v2");
  }
  Statement statement(raw);
  const int rc = sqlite3_step(raw);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return error("sqlite3_step");
}

platform::Status Spool::insert(const std::string& from, const std::string& body,
                               std::int64_t created_at, std::int64_t ttl_seconds) {
  sqlite3_stmt* raw = nullptr;
  // The delivered column is left out and takes its default of 0, which is what makes the new row
  // visible to pending.
  if (sqlite3_prepare_v2(db_,
                         "INSERT INTO messages (from_id, body, created_at, ttl_seconds) "
                         "VALUES (?1, ?2, ?3, ?4)",
                         -1, &raw, nullptr) != SQLITE_OK) {
    return error("sqlite3_prepare_v2");
  }
  Statement statement(raw);
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the statement does not depend on the caller's
  // strings.
  if (sqlite3_bind_text(raw, 1, from.data(), static_cast<int>(from.size()), SQLITE_TRANSIENT) !=
          SQLITE_OK ||
      sqlite3_bind_text(raw, 2, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT) !=
          SQLITE_OK ||
      sqlite3_bind_int64(raw, 3, created_at) != SQLITE_OK ||
      sqlite3_bind_int64(raw, 4, ttl_seconds) != SQLITE_OK) {
    return error("sqlite3_bind");
  }
  if (sqlite3_step(raw) != SQLITE_DONE) return error("insert");
  return platform::Status::success();
}

platform::Result<std::vector<SpoolMessage>> Spool::pending(std::int64_t now) {
  sqlite3_stmt* raw = nullptr;
  // A row expires at the very second its ttl runs out: created at 100 with a ttl of 60, it is
  // returned at 159 but not at 160.
  if (sqlite3_prepare_v2(db_,
                         "SELECT id, from_id, body FROM messages WHERE delivered = 0 "
                         "AND (ttl_seconds <= 0 OR created_at + ttl_seconds > ?1) ORDER BY id",
                         -1, &raw, nullptr) != SQLITE_OK) {
    return error("sqlite3_prepare_v2");
  }
  Statement statement(raw);
  if (sqlite3_bind_int64(raw, 1, now) != SQLITE_OK) return error("sqlite3_bind");
  std::vector<SpoolMessage> messages;
  for (;;) {
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) return messages;
    // An error partway through discards the rows gathered so far, so the caller gets the full list
    // or none.
    if (rc != SQLITE_ROW) return error("select pending");
    messages.push_back({sqlite3_column_int64(raw, 0), column_text(raw, 1), column_text(raw, 2)});
  }
}

platform::Status Spool::mark_delivered(const std::vector<std::int64_t>& ids) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_, "UPDATE messages SET delivered = 1 WHERE id = ?1", -1, &raw,
                         nullptr) != SQLITE_OK) {
    return error("sqlite3_prepare_v2");
  }
  Statement statement(raw);
  for (const std::int64_t id : ids) {
    if (sqlite3_bind_int64(raw, 1, id) != SQLITE_OK) return error("sqlite3_bind");
    if (sqlite3_step(raw) != SQLITE_DONE) return error("mark delivered");
    // A stepped statement must be reset before it can be bound again; without this the second id
    // would fail at the bind. An id that matches no row updates nothing and still counts as
    // success.
    sqlite3_reset(raw);
  }
  return platform::Status::success();
}

}  // namespace vorn
