/*
 * Builds a temporary home laid out for the tool, runs the tool there as a child process and reads
 * back what it left. The directory lives exactly as long as the object, and perches, files and
 * spool rows are added in between. Rows are written and read through SQLite directly, on a
 * connection that is closed before the call returns. Helpers throw when one of their own steps
 * fails, while the tool's exit code is handed to the test to judge.
 */
#include "selftests/vorn/tool_home.h"

#include <filesystem>
#include <stdexcept>
#include <variant>

#include <sqlite3.h>
#include <nlohmann/json.hpp>

namespace vorn_test {
namespace {

// A fatal GoogleTest assertion works only in functions that return void; an exception also stops
// the helpers that return a value.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

void check(const platform::Status& status) {
  if (!status) fail(status.error().describe());
}

// IF NOT EXISTS lets add_row run this before each insert. AUTOINCREMENT counts from 1 in a new
// table, which the ids expected by the tests rely on.
const char* const create_table =
    "CREATE TABLE IF NOT EXISTS messages (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "from_id TEXT NOT NULL, body TEXT NOT NULL, created_at INTEGER NOT NULL, "
    "ttl_seconds INTEGER NOT NULL DEFAULT 0, delivered INTEGER NOT NULL DEFAULT 0)";

struct Db {
  sqlite3* db = nullptr;
  Db(const std::string& path, int flags) {
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
      fail("open " + path + ": " + sqlite3_errmsg(db));
    }
  }
  ~Db() { sqlite3_close_v2(db); }
  // The caller owns the statement and has to finalize it; Db keeps no record of it.
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
      fail(std::string("prepare: ") + sqlite3_errmsg(db));
    }
    return statement;
  }
};

// The text is fetched before its length, since the byte count refers to the converted form. Using
// that count keeps embedded zero bytes, and a NULL column becomes an empty string.
std::string text_column(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text ? std::string(text, sqlite3_column_bytes(statement, column)) : std::string();
}

}  // namespace

std::string tool_path() { return VORN_TOOL; }

std::string hook_payload(const std::string& session) {
  return nlohmann::json{{"session_id", session}}.dump();
}

ToolHome::ToolHome() {
  auto made = platform::create_temp_dir();
  if (!made) fail(made.error().describe());
  home_ = made.value();
  check(platform::create_dir_all(vornery()));
}

// The result is not passed to check(), because an exception leaving a destructor would end the
// test program.
ToolHome::~ToolHome() { platform::remove_dir_all(home_); }

std::string ToolHome::qev() const { return platform::join_path(home_, ".qev"); }
std::string ToolHome::vornery() const { return platform::join_path(qev(), "vornery"); }
std::string ToolHome::perch(const std::string& agent) const {
  return platform::join_path(vornery(), agent);
}
std::string ToolHome::cache_path() const {
  return platform::join_path(vornery(), ".session-cache");
}

// The directory name and the id in info.json are separate arguments so that they can disagree, as
// with "b-unsafe" and "../../escape".
void ToolHome::make_perch(const std::string& dir, const std::string& agent,
                          const std::string& session) {
  const std::string path = perch(dir);
  check(platform::create_dir_all(platform::join_path(path, "inbox")));
  nlohmann::ordered_json info;
  info["vorn_id"] = agent;
  info["started"] = "12:00:00 PDT";
  info["mode"] = "listen";
  // The test's own process id, so it belongs to a process that is alive while the tool runs.
  info["pid"] = platform::process_id();
  info["session_id"] = session;
  info["state"] = "listener";
  write(platform::join_path(path, "info.json"), info.dump());
  write(platform::join_path(path, "ready"), "");
}

void ToolHome::write(const std::string& path, const std::string& bytes) {
  check(platform::write_file(path, bytes));
}

std::string ToolHome::read(const std::string& path) const {
  auto bytes = platform::read_file(path);
  if (!bytes) fail(bytes.error().describe());
  return bytes.value();
}

bool ToolHome::exists(const std::string& path) const { return platform::exists(path).value(); }

Env ToolHome::env() const { return {{"HOME", home_}, {"USERPROFILE", home_}, {"QEV_HOME", qev()}}; }

platform::ChildOutput ToolHome::run(const std::vector<std::string>& args, const std::string& input,
                                    const Env& extra) const {
  platform::Command command{tool_path(), args, env()};
  // Appended, not merged: a name also in env() is then listed twice, and the callers count on the
  // later entry winning. For example, QEV_HOME with an empty value in extra overrides the path set
  // above.
  command.env.insert(command.env.end(), extra.begin(), extra.end());
  auto result = platform::run_process(command, input);
  // Only a failure to run the process throws; a run that exits with 2 is an ordinary result.
  if (!result) fail(result.error().error.describe());
  return std::move(result).value();
}

// The payload and the variable name the same session, so tests that use this cannot tell which of
// them the tool went by.
platform::ChildOutput ToolHome::hook_check(const std::string& session) const {
  return run({"hook-check"}, hook_payload(session), {{"VORN_SESSION_ID", session}});
}

platform::ChildOutput ToolHome::hook_idle(const std::string& session) const {
  nlohmann::ordered_json payload;
  payload["session_id"] = session;
  payload["hook_event_name"] = "Stop";
  return run({"hook-idle"}, payload.dump(), {{"VORN_SESSION_ID", session}});
}

std::map<std::string, std::string> ToolHome::snapshot() const {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(home_)) {
    // '/' between components on every system, as the tests name them.
    const std::string relative = fs::relative(entry.path(), home_).generic_string();
    // Directories get a fixed text in place of bytes, so an empty directory that appears or
    // vanishes also changes the snapshot.
    entries[relative] = entry.is_directory() ? "<dir>" : read(entry.path().string());
  }
  return entries;
}

void ToolHome::add_row(const std::string& agent, const std::string& from, const std::string& body,
                       std::int64_t created_at, std::int64_t ttl_seconds, std::int64_t delivered) {
  // SQLite creates a missing file but not its directory, so make_perch has to come first.
  Db db(platform::join_path(perch(agent), "spool.db"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (sqlite3_exec(db.db, create_table, nullptr, nullptr, nullptr) != SQLITE_OK) {
    fail(std::string("create table: ") + sqlite3_errmsg(db.db));
  }
  sqlite3_stmt* insert = db.prepare(
      "INSERT INTO messages (from_id, body, created_at, ttl_seconds, delivered) "
      "VALUES (?1, ?2, ?3, ?4, ?5)");
  // Explicit lengths carry zero bytes and invalid UTF-8 into the table unchanged.
  sqlite3_bind_text(insert, 1, from.data(), static_cast<int>(from.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(insert, 2, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(insert, 3, created_at);
  sqlite3_bind_int64(insert, 4, ttl_seconds);
  sqlite3_bind_int64(insert, 5, delivered);
  const int rc = sqlite3_step(insert);
  // Finalized before rc is examined, because fail() throws and would skip it.
  sqlite3_finalize(insert);
  if (rc != SQLITE_DONE) fail(std::string("insert: ") + sqlite3_errmsg(db.db));
}

std::vector<Row> ToolHome::rows(const std::string& agent) const {
  // Without the create flag, a perch that has no spool makes this throw instead of gaining an
  // empty one.
  Db db(platform::join_path(perch(agent), "spool.db"), SQLITE_OPEN_READONLY);
  sqlite3_stmt* select = db.prepare(
      "SELECT id, from_id, body, created_at, ttl_seconds, delivered FROM messages ORDER BY id");
  std::vector<Row> rows;
  int rc;
  while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
    // Result columns count from 0, while the bound parameters in add_row count from 1.
    rows.push_back({sqlite3_column_int64(select, 0), text_column(select, 1), text_column(select, 2),
                    sqlite3_column_int64(select, 3), sqlite3_column_int64(select, 4),
                    sqlite3_column_int64(select, 5)});
  }
  sqlite3_finalize(select);
  // A failed step must not pass for the end of the table.
  if (rc != SQLITE_DONE) fail(std::string("select: ") + sqlite3_errmsg(db.db));
  return rows;
}

}  // namespace vorn_test
