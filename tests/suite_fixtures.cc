#include "tests/suite_fixtures.h"

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "platform/interrupts.h"
#include "runner/capture/capture.h"
#include "runner/core/json_escape.h"
#include "runner/core/stream_locks.h"
#include "runner/core/utf8.h"
#include "tests/run_records.h"
#include "tests/suite_settings.h"

namespace suite {

// ---------------------------------------------------------------- checks

// A failure at the check that found it: its line and its own column, as the
// check macro captures them where it stands.
void fail_at(std::string message, const std::source_location& where) {
  // The file name is the constant source_path, not where.file_name(), so only the line and column
  // come from the call site.
  runner::fail(std::move(message), runner::SourcePos{source_path, where.line(), where.column()});
}

// A body that returns has termination status 0; any other status is a
// failure text. The suite's bodies return nothing, so only the first branch
// runs; the second is the test function's contract for any other body.
std::optional<std::string> termination_result(int status) {
  if (status == 0) return std::nullopt;
  return "the test returned a termination value with a non-zero status code (" +
         std::to_string(status) + ") which indicates a failure";
}

// ---------------------------------------------------------------- text helpers

namespace {

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  // The range from U+2000 ends at U+200A, so the zero-width space U+200B does not count as white
  // space.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

// Decodes from the front and stops at the first character that is invalid or not white space, so a
// long text with early content is settled quickly. Empty text is blank.
bool is_blank(std::string_view text) {
  while (!text.empty()) {
    const runner::Utf8Char c = runner::next_utf8_char(text);
    if (!c.valid || !is_white_space(c.code_point)) return false;
    text.remove_prefix(c.size);
  }
  return true;
}

bool contains(std::string_view text, std::string_view needle) {
  // An empty needle is found in any text, the empty one included.
  return text.find(needle) != std::string_view::npos;
}

std::string join(std::string path, std::initializer_list<std::string_view> components) {
  for (std::string_view c : components) path = platform::join_path(path, c);
  return path;
}

namespace {

// `path` relative to `home`, which it names as its start: "." for the home
// itself.
platform::Result<std::string> relative_in_home(const std::string& home, const std::string& path) {
  if (path == home) return std::string(".");
  const std::string prefix = platform::join_path(home, "");
  if (path.size() > prefix.size() && path.starts_with(prefix)) return path.substr(prefix.size());
  return platform::Error{platform::ErrorKind::invalid_data, "open", path, 0, "not in " + home};
}

}  // namespace

// ---------------------------------------------------------------- sandbox home

std::string vorn_exe() { return HOOK_CHAIN_VORN_EXE; }

// Gives the escaped text without surrounding quotes; the caller supplies them, which lets
// settings_text add more text inside the same JSON string.
std::string json_string_body(std::string_view bytes) {
  return runner::json_escaped(bytes, runner::JsonDel::keep);
}

// The tool's path is escaped, since a build path may hold a quote or a
// control character that would break the document.
std::string settings_text(std::string_view exe) {
  std::string forward(exe);
  for (char& c : forward) {
    if (c == '\\') c = '/';
  }
  const std::string body = json_string_body(forward);
  return R"({"env":{"VORN":")" + body + R"(","LIVE":")" + body + R"( live"},"hooks":{}})";
}

std::string pasteable_path(std::string_view path, bool for_cmd) {
  // Bytes past ASCII are parts of names to either shell.
  const auto plain = [for_cmd](unsigned char c) {
    if (c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      return true;
    const std::string_view safe = for_cmd ? "\\/.:_-+@#$'`~[]{}" : "/._-+:@%,=";
    return safe.find(static_cast<char>(c)) != std::string_view::npos;
  };
  bool as_it_is = !path.empty();
  for (char c : path) as_it_is = as_it_is && plain(static_cast<unsigned char>(c));
  if (as_it_is) return std::string(path);
  if (for_cmd) return "\"" + std::string(path) + "\"";
  return sh_word(path);
}

namespace {

// A kept path as this OS's shell takes it.
std::string pasteable(const std::string& path) {
  return pasteable_path(path, platform::path_separator() == '\\');
}

// Removes a folder of the test's own; one that stays is named in one line
// straight to standard error, outside the test's output and verdict (none
// after an interrupt: nothing is written after the signal).
void say_what_stayed(const std::string& dir) noexcept {
  try {
    const platform::Status removed = platform::try_remove_dir_all(dir);
    if (removed.ok() || platform::interrupt_pending()) return;
    // Under the stream's lock, as every writer of standard error, so the
    // line never lands inside a report.
    (void)runner::write_std_under(
        runner::stderr_lock(), platform::StdStream::err,
        "warning: could not remove " + pasteable(dir) + ": " + removed.error().describe() + "\n");
  } catch (...) {
    // Nothing more to say.
  }
}

}  // namespace

void SandboxHome::release(bool failing) noexcept {
  if (path_.empty()) return;
  try {
    const std::optional<std::string> unrecorded =
        records_.empty() ? std::nullopt : recording_failure(path_);
    stop_recording(path_);
    // Both kept, or neither: kept records without their home replay nothing.
    if (failing && !records_.empty() && platform::keep_dir(path_)) {
      if (platform::keep_dir(records_)) {
        std::string lines = "sandbox home kept at " + pasteable(path_) + "\n";
        lines += unrecorded ? "recording the tool runs in " + pasteable(records_) +
                                  " failed: " + *unrecorded
                            : "tool runs recorded in " + pasteable(records_);
        runner::print_out(lines + "\n");
        path_.clear();
        records_.clear();
        return;
      }
    }
  } catch (...) {
    // Nothing is kept then; the trees are removed below.
  }
  say_what_stayed(path_);
  if (!records_.empty()) say_what_stayed(records_);
  path_.clear();
  records_.clear();
}

platform::Result<SandboxHome> make_sandbox_home() {
  auto dir = platform::create_temp_dir();
  if (!dir) return std::move(dir).error();
  std::string records;
  if (suite_settings().keep_failed) {
    // Beside the home, not in it: no record is in the tool's own folder, and
    // the copies of the home are not copies of themselves.
    records = records_dir_for(dir.value());
    auto made = platform::OwnedDir::create(records);
    if (!made) {
      platform::remove_dir_all(dir.value());
      return std::move(made).error();
    }
    start_recording(dir.value(), std::move(made).value());
  }
  // Removes the trees on every return below but the last.
  SandboxHome home(std::move(dir).value(), std::move(records));
  const std::string claude = platform::join_path(home.path(), ".claude");
  const std::string qev = platform::join_path(home.path(), ".qev");
  if (auto made = platform::create_dir_all(claude); !made) return std::move(made).error();
  if (auto made = platform::write_file(platform::join_path(claude, "settings.json"),
                                       settings_text(vorn_exe()));
      !made) {
    return std::move(made).error();
  }
  if (auto made =
          platform::write_file(platform::join_path(claude, "LIVE_AGENT_IDS.json"), live_agent_ids);
      !made) {
    return std::move(made).error();
  }
  if (auto made = platform::create_dir_all(qev); !made) return std::move(made).error();
  if (auto made = platform::write_file(platform::join_path(qev, "last-seen-version.json"),
                                       last_seen_version);
      !made) {
    return std::move(made).error();
  }
  return home;
}

// ---------------------------------------------------------------- agent perch

std::string agent_record(std::string_view agent, std::string_view session, std::uint32_t pid) {
  // ordered_json keeps members in the order they are assigned, so the order of these lines is the
  // order in the file. A plain nlohmann::json would sort them by name.
  nlohmann::ordered_json record;
  record["vorn_id"] = agent;
  record["started"] = "12:00:00 PDT";
  record["mode"] = "listen";
  record["pid"] = pid;
  record["session_id"] = session;
  record["state"] = "listener";
  return record.dump();
}

platform::Result<std::string> make_perch(const std::string& home, std::string_view agent,
                                         std::string_view session) {
  std::string perch = join(home, {".qev", "vornery", agent});
  // Creating the inbox with its parents also creates the perch itself, which the two files below
  // need.
  if (auto made = platform::create_dir_all(platform::join_path(perch, "inbox")); !made) {
    return std::move(made).error();
  }
  // The test process gives its own id, so the record names a process that is running for as long
  // as the test is.
  const std::string record = agent_record(agent, session, platform::process_id());
  if (auto made = platform::write_file(platform::join_path(perch, "info.json"), record); !made) {
    return std::move(made).error();
  }
  // Written last, so on a first make the marker appears after the inbox and info.json are in
  // place. An error on the way leaves the partial perch for the home's removal to clear.
  if (auto made = platform::write_file(platform::join_path(perch, "ready"), ""); !made) {
    return std::move(made).error();
  }
  return perch;
}

// ---------------------------------------------------------------- spool database

const char* const create_messages_table =
    "CREATE TABLE IF NOT EXISTS messages (\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            from_id TEXT NOT NULL,\n"
    "            body TEXT NOT NULL,\n"
    "            created_at INTEGER NOT NULL,\n"
    "            ttl_seconds INTEGER NOT NULL DEFAULT 0,\n"
    "            delivered INTEGER NOT NULL DEFAULT 0\n"
    "        )";
// Both counts give exactly one row, 0 for an empty table, which is what query_int needs. They look
// at the delivered flag alone, so a message past its ttl_seconds still counts as pending.
const char* const count_delivered = "SELECT COUNT(*) FROM messages WHERE delivered = 1";
const char* const count_pending = "SELECT COUNT(*) FROM messages WHERE delivered = 0";

namespace {

// The numbers ?1 to ?4 are the indexes that SpoolDb::insert binds, so both have to change
// together. id is left out and assigned by SQLite.
constexpr const char* insert_message =
    "INSERT INTO messages (from_id, body, created_at, ttl_seconds) VALUES (?1, ?2, ?3, ?4)";

// Expects a primary result code. An extended code has to be cut to its low byte first, or it ends
// in the default branch.
std::string_view sqlite_code_name(int primary) {
  switch (primary) {
    case SQLITE_ERROR: return "SQLITE_ERROR";
    case SQLITE_INTERNAL: return "SQLITE_INTERNAL";
    case SQLITE_PERM: return "SQLITE_PERM";
    case SQLITE_ABORT: return "SQLITE_ABORT";
    case SQLITE_BUSY: return "SQLITE_BUSY";
    case SQLITE_LOCKED: return "SQLITE_LOCKED";
    case SQLITE_NOMEM: return "SQLITE_NOMEM";
    case SQLITE_READONLY: return "SQLITE_READONLY";
    case SQLITE_INTERRUPT: return "SQLITE_INTERRUPT";
    case SQLITE_IOERR: return "SQLITE_IOERR";
    case SQLITE_CORRUPT: return "SQLITE_CORRUPT";
    case SQLITE_NOTFOUND: return "SQLITE_NOTFOUND";
    case SQLITE_FULL: return "SQLITE_FULL";
    case SQLITE_CANTOPEN: return "SQLITE_CANTOPEN";
    case SQLITE_PROTOCOL: return "SQLITE_PROTOCOL";
    case SQLITE_EMPTY: return "SQLITE_EMPTY";
    case SQLITE_SCHEMA: return "SQLITE_SCHEMA";
    case SQLITE_TOOBIG: return "SQLITE_TOOBIG";
    case SQLITE_CONSTRAINT: return "SQLITE_CONSTRAINT";
    case SQLITE_MISMATCH: return "SQLITE_MISMATCH";
    case SQLITE_MISUSE: return "SQLITE_MISUSE";
    case SQLITE_NOLFS: return "SQLITE_NOLFS";
    case SQLITE_AUTH: return "SQLITE_AUTH";
    case SQLITE_FORMAT: return "SQLITE_FORMAT";
    case SQLITE_RANGE: return "SQLITE_RANGE";
    case SQLITE_NOTADB: return "SQLITE_NOTADB";
    case SQLITE_NOTICE: return "SQLITE_NOTICE";
    case SQLITE_WARNING: return "SQLITE_WARNING";
    case SQLITE_ROW: return "SQLITE_ROW";
    case SQLITE_DONE: return "SQLITE_DONE";
    default: return "SQLITE_UNKNOWN";
  }
}

// "<kind> (<extended code>): <SQLite's text>", e.g.
// "SQLITE_CANTOPEN (14): unable to open database file".
platform::Error sqlite_error(int extended, const char* text) {
  platform::Error error;
  // The low byte of an extended code is its primary code: 2067 & 0xFF is 19, so a broken unique
  // constraint reads SQLITE_CONSTRAINT (2067). Without a text of the connection's own, SQLite's
  // general text for the code is used.
  error.message = std::string(sqlite_code_name(extended & 0xFF)) + " (" + std::to_string(extended) +
                  "): " + (text ? text : sqlite3_errstr(extended));
  return error;
}

// Reads the error of the connection's most recent call, so it has to come right after the call
// that failed, before another one replaces the error.
platform::Error sqlite_error(sqlite3* db) {
  return sqlite_error(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

// The files SQLite opens for a spool: the database and those beside it.
constexpr const char* spool_files[] = {"spool.db", "spool.db-journal", "spool.db-wal",
                                       "spool.db-shm"};

// Counts a statement's steps, a thousand at a time, while it runs.
class StepBudget {
 public:
  static constexpr int steps_per_call = 1000;
  explicit StepBudget(sqlite3* db) : db_(db) {
    sqlite3_progress_handler(db_, steps_per_call, &StepBudget::spent, this);
  }
  StepBudget(const StepBudget&) = delete;
  StepBudget& operator=(const StepBudget&) = delete;
  ~StepBudget() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }

  // The error of the statement that ended, saying why when the budget ended it.
  platform::Error error() const {
    platform::Error error = sqlite_error(db_);
    if (over_)
      error.message += " (past the bound of " + std::to_string(SpoolDb::max_steps) +
                       " steps of SQLite's virtual machine)";
    return error;
  }

 private:
  // Non-zero stops the statement, which then fails with SQLITE_INTERRUPT.
  static int spent(void* self) {
    auto* budget = static_cast<StepBudget*>(self);
    budget->calls_ += 1;
    budget->over_ = budget->calls_ * steps_per_call > SpoolDb::max_steps;
    return budget->over_ ? 1 : 0;
  }
  sqlite3* db_;
  std::uint64_t calls_ = 0;
  bool over_ = false;
};

}  // namespace

platform::Result<SpoolDb> SpoolDb::open(const std::string& home, const std::string& perch) {
  auto relative = relative_in_home(home, perch);
  if (!relative) return std::move(relative).error();
  // The perch as the system resolves it below the home; SQLite then meets
  // no link on the way, and refuses one at the end (SQLITE_OPEN_NOFOLLOW).
  std::string dir = perch;
  if (auto resolved = platform::resolve_beneath(home, relative.value())) {
    dir = std::move(resolved).value();
  } else if (resolved.error().kind != platform::ErrorKind::not_found) {
    return std::move(resolved).error();
  }
  // SQLite's own refusal is for POSIX, and only for the database itself.
  for (const char* name : spool_files) {
    auto file = platform::resolve_beneath(home, platform::join_path(relative.value(), name),
                                          platform::FinalLink::refuse);
    if (!file && file.error().kind != platform::ErrorKind::not_found)
      return std::move(file).error();
  }
  const std::string path = platform::join_path(dir, "spool.db");
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                    SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  const int rc = sqlite3_open_v2(platform::path_for_library(path).c_str(), &raw, flags, nullptr);
  SpoolDb db(raw);  // owns the handle even when the open failed
  if (rc != SQLITE_OK) {
    if (!raw) return sqlite_error(rc, nullptr);
    return sqlite_error(raw);
  }
  sqlite3_extended_result_codes(raw, 1);
  if (sqlite3_busy_timeout(raw, 5000) != SQLITE_OK) return sqlite_error(raw);
  return db;
}

// Runs when a Statement leaves scope. insert and query_int hold theirs locally, so none is still
// open when close is called. The result is dropped, since a failed step has already been reported.
void SpoolDb::StatementCloser::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

SpoolDb::~SpoolDb() {
  // db_ is null after a move or a successful close. sqlite3_close_v2 suits a destructor, which
  // cannot report errors: with statements still open it defers the closing instead of refusing.
  if (db_) sqlite3_close_v2(db_);
}

platform::Status SpoolDb::execute_batch(const char* sql) {
  const StepBudget budget(db_);
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return budget.error();
  return {};
}

platform::Status SpoolDb::insert(std::string_view from_id, std::string_view body,
                                 std::int64_t created_at, std::int64_t ttl_seconds) {
  auto stmt = prepare(insert_message);
  if (!stmt) return stmt.error();
  sqlite3_stmt* s = stmt.value().get();
  if (sqlite3_bind_text(s, 1, from_id.data(), static_cast<int>(from_id.size()), SQLITE_TRANSIENT) !=
          SQLITE_OK ||
      sqlite3_bind_text(s, 2, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT) !=
          SQLITE_OK ||
      sqlite3_bind_int64(s, 3, created_at) != SQLITE_OK ||
      sqlite3_bind_int64(s, 4, ttl_seconds) != SQLITE_OK) {
    return sqlite_error(db_);
  }
  const StepBudget budget(db_);
  if (sqlite3_step(s) != SQLITE_DONE) return budget.error();
  return {};
}

platform::Result<std::int64_t> SpoolDb::query_int(const char* sql) {
  auto stmt = prepare(sql);
  if (!stmt) return stmt.error();
  sqlite3_stmt* s = stmt.value().get();
  const StepBudget budget(db_);
  const int rc = sqlite3_step(s);
  if (rc == SQLITE_DONE) {
    platform::Error error;
    error.message = std::string("query returned no row: ") + sql;
    return error;
  }
  if (rc != SQLITE_ROW) return budget.error();
  return static_cast<std::int64_t>(sqlite3_column_int64(s, 0));
}

platform::Status SpoolDb::close() {
  // Unlike the destructor's call, sqlite3_close refuses with SQLITE_BUSY while statements are
  // open. db_ is cleared only on success, so after a failure the destructor still closes the
  // handle.
  if (sqlite3_close(db_) != SQLITE_OK) return sqlite_error(db_);
  db_ = nullptr;
  return {};
}

platform::Result<SpoolDb::Statement> SpoolDb::prepare(const char* sql) {
  sqlite3_stmt* raw = nullptr;
  // The length -1 reads sql up to its null character. Only the first statement is compiled; the
  // null last argument drops the position of any text after it.
  if (sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr) != SQLITE_OK) return sqlite_error(db_);
  return Statement(raw);
}

// ---------------------------------------------------------------- what the tool left

platform::Result<std::string> read_text_in_home(const std::string& home, const std::string& path,
                                                std::size_t max_bytes) {
  auto relative = relative_in_home(home, path);
  if (!relative) return std::move(relative).error();
  auto bytes = platform::read_regular_file_beneath(home, relative.value(), max_bytes);
  if (!bytes) return bytes;
  // As read_file_utf8 refuses it.
  if (!runner::is_valid_utf8(bytes.value())) {
    return platform::Error{platform::ErrorKind::invalid_data, "read", path, 0,
                           "stream did not contain valid UTF-8"};
  }
  return bytes;
}

platform::Result<std::vector<std::string>> list_dir_in_home(const std::string& home,
                                                            const std::string& path,
                                                            std::size_t max_entries) {
  auto relative = relative_in_home(home, path);
  if (!relative) return std::move(relative).error();
  return platform::list_dir_beneath(home, relative.value(), max_entries);
}

// ---------------------------------------------------------------- inbox message file

std::string message_file_name(const platform::WallTime& now, std::uint32_t number) {
  // The number tells apart files made at the same instant: 1700000000000000000 and 3 give
  // 1700000000000000000-3.msg.
  return now.nanos_decimal() + "-" + std::to_string(number) + ".msg";
}

std::string message_file_content(std::string_view reply_to, std::string_view body) {
  return "__REPLY_TO__:" + std::string(reply_to) + "\n" + std::string(body);
}

bool is_message_file(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // The last dot decides: 5-1.msg counts, 5-1.msg.tmp does not, and .msg is refused by the test
  // for position 0. The comparison is case-sensitive, so 5-1.MSG does not count either.
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "msg";
}

std::size_t count_message_files(const std::vector<std::string>& names) {
  std::size_t count = 0;
  for (const std::string& name : names) count += is_message_file(name) ? 1 : 0;
  return count;
}

// ---------------------------------------------------------------- tool driver

std::string hook_payload(std::string_view session, std::optional<std::string_view> event) {
  nlohmann::ordered_json payload;
  payload["session_id"] = session;
  // Without an event the member is absent, not null; run_hook_check sends that form and
  // run_hook_idle sends Stop.
  if (event) payload["hook_event_name"] = *event;
  return payload.dump();
}

platform::Command hook_command(const std::string& home) {
  platform::Command cmd;
  cmd.program = vorn_exe();
  cmd.env = {
      {"HOME", home}, {"USERPROFILE", home}, {"QEV_HOME", platform::join_path(home, ".qev")}};
  return cmd;
}

std::string run_failure_message(const platform::ProcessError& failure, RunFailureTexts texts) {
  const std::string description = failure.error.describe();
  const std::string run(texts.run);
  // Spawn and wait failures use the caller's own wording with the error added. A passed limit
  // names the run and the bound, for example "hook-check wrote more than 1000 bytes to standard
  // output". The two stream stages leave the switch for the generic message at the end.
  switch (failure.stage) {
    case platform::ProcessStage::spawn: return std::string(texts.spawn) + ": " + description;
    case platform::ProcessStage::wait: return std::string(texts.wait) + ": " + description;
    case platform::ProcessStage::output_limit:
      return runner::generic_failure(
          run + " wrote more than " + std::to_string(suite_settings().max_output) + " bytes to " +
          (failure.stream == platform::StdStream::err ? "standard error" : "standard output"));
    case platform::ProcessStage::time_limit:
      return runner::generic_failure(
          run + " ran longer than " +
          (suite_settings().tool_timeout ? suite_settings().tool_timeout->text : std::string("?")) +
          " seconds");
    case platform::ProcessStage::write_input:
    case platform::ProcessStage::read_output: break;
  }
  return runner::generic_failure(description);
}

std::string first_line_cut(std::string_view bytes, std::size_t max) {
  std::string_view line = bytes.substr(0, bytes.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  // A character is at most 4 bytes: a window that long past the cut decodes
  // the last character before it whole, and anything cut off inside the
  // window lies past the cut.
  const std::string_view window = line.substr(0, max + 3);
  std::string text = runner::utf8_lossy(window);
  if (text.size() <= max && window.size() == line.size()) return text;
  std::size_t end = max < text.size() ? max : text.size();
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text + " [cut]";
}

platform::ProcessLimits run_limits(std::chrono::steady_clock::time_point start) {
  platform::ProcessLimits limits;
  limits.max_output = suite_settings().max_output;
  // The deadline is a point in time, not a length, so start should be read just before the run.
  // Without a configured timeout the deadline keeps its default.
  if (suite_settings().tool_timeout)
    limits.deadline = start + suite_settings().tool_timeout->length;
  return limits;
}

namespace {

std::string milliseconds_text(std::chrono::nanoseconds d) {
  // The cast drops the fraction: 1999 microseconds show as 1 ms.
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
}

// The processes a run ended besides the tool, "<pid> <command name>" each,
// or empty; a name shows as valid UTF-8 without control characters.
std::string outlived_text(const platform::Outlived& outlived) {
  std::string text;
  for (const platform::OutlivedProcess& p : outlived.named) {
    std::string name = runner::utf8_lossy(p.name);
    for (char& c : name) c = static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    text += (text.empty() ? "" : ", ") + std::to_string(p.pid) + " " + name;
  }
  if (outlived.unnamed > 0)
    text += (text.empty() ? "" : ", ") + std::to_string(outlived.unnamed) + " more";
  return text;
}

// The first line of standard error as the trace shows it.
std::string trace_stderr(std::string_view err) {
  constexpr std::size_t most = 200;
  return ", stderr: " + (err.empty() ? std::string("(empty)") : first_line_cut(err, most)) + "\n";
}

// One line for the trace: the subcommand, how the run ended (the exit code,
// the signal or exception code that ended it, or the failure), the duration
// and the first line of standard error, also of a run that failed once the
// tool had started (at a limit: what it wrote until then); and what the run
// ended that outlived the tool, when there was any. `result` is what
// run_tool made of `child`: it failed exactly when `child` did.
std::string trace_line(std::string_view run,
                       const platform::Result<platform::ChildOutput, platform::ProcessError>& child,
                       const ToolRun& result, std::chrono::nanoseconds d,
                       const std::string& outlived) {
  std::string line = "tool run: ";
  line += run;
  const std::string left = outlived.empty() ? "" : ", left running (ended): " + outlived;
  if (!result.ok()) {
    line += ", failed in " + milliseconds_text(d) + left + ": " + result.error().message;
    if (child.error().stage == platform::ProcessStage::spawn) return line + "\n";
    return line + trace_stderr(child.error().partial.err);
  }
  line += ", " + platform::describe_end(child.value());
  return line + ", " + milliseconds_text(d) + left + trace_stderr(result.value().stderr_text);
}

ToolRun run_tool(const std::string& home, const platform::Command& cmd, std::string_view input,
                 RunFailureTexts texts) {
  const unsigned recorded = begin_run(home);
  const auto start = platform::MonoClock::now();
  auto result = platform::run_process(cmd, input, run_limits(start));
  const auto duration = platform::MonoClock::now() - start;
  std::string failure = result ? std::string() : run_failure_message(result.error(), texts);
  const std::string outlived =
      outlived_text(result ? result.value().outlived : result.error().partial.outlived);
  record_run(home, recorded,
             RunRecord{cmd, input, result ? &result.value() : nullptr, failure,
                       result ? nullptr : &result.error(), duration, outlived});
  ToolRun run = [&]() -> ToolRun {
    if (!result) return ToolRunFailure{std::move(failure)};
    platform::ChildOutput& child = result.value();
    // Each output is decoded in its place, its raw bytes freed before the
    // next: invalid text grows threefold, so no copy is kept beside it.
    // A child without an exit code (ended by a signal) shows as -1.
    return HookOutput{runner::utf8_lossy_from(std::move(child.out)),
                      runner::utf8_lossy_from(std::move(child.err)), child.code.value_or(-1)};
  }();
  // The trace reads the run's end (code or signal), not the bytes moved out.
  if (suite_settings().trace)
    runner::print_out(trace_line(texts.run, result, run, duration, outlived));
  return run;
}

ToolRun run_hook(const std::string& home, std::string_view subcommand, std::string_view session,
                 std::string_view payload, RunFailureTexts texts) {
  platform::Command cmd = hook_command(home);
  cmd.args = {std::string(subcommand)};
  // The session goes to the tool twice, in this variable and in the payload that the callers build
  // from the same session value.
  cmd.env.emplace_back("VORN_SESSION_ID", std::string(session));
  return run_tool(home, cmd, payload, texts);
}

}  // namespace

ToolRun run_hook_check(const std::string& home, std::string_view session) {
  return run_hook(home, "hook-check", session, hook_payload(session, std::nullopt),
                  {"failed to spawn hook-check", "failed to wait on hook-check", "hook-check"});
}

ToolRun run_hook_idle(const std::string& home, std::string_view session) {
  return run_hook(home, "hook-idle", session, hook_payload(session, "Stop"),
                  {"failed to spawn hook-idle", "failed to wait on hook-idle", "hook-idle"});
}

ToolRun run_deliver(const std::string& home, std::string_view agent, std::string_view sender,
                    std::string_view body) {
  // A delivery sets no session variable and sends the body as it stands on standard input, not as
  // JSON.
  platform::Command cmd = hook_command(home);
  cmd.args = {"deliver", std::string(agent), std::string(sender)};
  return run_tool(home, cmd, body, {"deliver failed", "deliver failed", "deliver"});
}

}  // namespace suite
