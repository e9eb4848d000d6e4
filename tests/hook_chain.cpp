// End-to-end tests of the vorn tool's hook chain: each test lays out a
// throw-away sandbox home, runs the tool in it and checks what it did.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/platform.h"
#include "runner/capture/failure.h"
#include "runner/core/descriptor.h"
#include "runner/core/utf8.h"
#include "runner/engine/entry.h"

namespace {

// ---------------------------------------------------------------- checks

// The file as the reports name it, with the separator of the target OS.
constexpr const char* source_path = "tests\\hook_chain.cpp";

// A failure at the check that found it: its line and its own column, as the
// check macro captures them where it stands.
[[noreturn]] void fail_at(std::string message, const std::source_location& where) {
  runner::fail(std::move(message), runner::SourcePos{source_path, where.line(), where.column()});
}

template <class L, class R>
std::string equality_failure(const L& left, const R& right, std::string_view message) {
  std::string text = "assertion `left == right` failed";
  if (!message.empty()) {
    text += ": ";
    text += message;
  }
  return text + "\n  left: " + std::to_string(left) + "\n right: " + std::to_string(right);
}

template <class L, class R>
void check_equal(const L& left, const R& right, std::string_view message, const std::source_location& where) {
  static_assert(std::is_integral_v<L> && std::is_integral_v<R>);
  if (!std::cmp_equal(left, right)) fail_at(equality_failure(left, right, message), where);
}

template <class T>
T must_succeed(platform::Result<T>&& result, const std::source_location& where) {
  if (!result.ok()) fail_at(runner::generic_failure(result.error().describe()), where);
  return std::move(result).value();
}

void must_succeed(platform::Status&& status, const std::source_location& where) {
  if (!status) fail_at(runner::generic_failure(status.error().describe()), where);
}

// Messages are built only when the check fails. Each macro takes its
// position where it is written, so the column is the check's own.
#define CHECK_SITE std::source_location::current()
#define CHECK(cond, message) \
  do {                       \
    if (!(cond)) fail_at((message), CHECK_SITE); \
  } while (0)
#define CHECK_EXPR(cond, text) CHECK(cond, std::string("assertion failed: ") + (text))
#define CHECK_EQ(left, right) check_equal((left), (right), {}, CHECK_SITE)
#define CHECK_EQ_MSG(left, right, message) check_equal((left), (right), (message), CHECK_SITE)
#define MUST(expr) must_succeed((expr), CHECK_SITE)
#define FAIL_WITH(message) fail_at((message), CHECK_SITE)

// A body that returns has termination status 0; any other status is a
// failure text. Bodies here return nothing, so only the first branch runs.
std::optional<std::string> termination_result(int status) {
  if (status == 0) return std::nullopt;
  return "the test returned a termination value with a non-zero status code (" +
         std::to_string(status) + ") which indicates a failure";
}

template <void (*Body)()>
std::optional<std::string> test_fn() {
  Body();
  return termination_result(0);
}

// ---------------------------------------------------------------- text helpers

// Decodes one code point of valid UTF-8 at s[i] and advances i.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (i + len > s.size()) len = s.size() - i;
  char32_t cp = len == 1 ? lead : len == 2 ? lead & 0x1F : len == 3 ? lead & 0x0F : lead & 0x07;
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
  i += len;
  return cp;
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Whether the text is empty once white space is trimmed from both ends.
bool is_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!is_white_space(next_code_point(text, i))) return false;
  }
  return true;
}

bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

std::string join(std::string path, std::initializer_list<std::string_view> components) {
  for (std::string_view c : components) path = platform::join_path(path, c);
  return path;
}

// ---------------------------------------------------------------- sandbox home

// The absolute path of the tool, fixed by the build.
std::string vorn_exe() { return HOOK_CHAIN_VORN_EXE; }

// The bytes of a JSON string's body, escaped as the JSON library escapes the
// hook payloads: quote, backslash and control characters. Every other byte
// passes through unchanged, so a path that is not valid UTF-8 (which the
// library refuses with an exception) still gives a document.
std::string json_string_body(std::string_view bytes) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\b': out += "\\b"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\f': out += "\\f"; continue;
      case '\r': out += "\\r"; continue;
      default: break;
    }
    if (byte < 0x20) {
      out += "\\u00";
      out += hex_digits[byte >> 4];
      out += hex_digits[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// The agent host's settings. The tool's path goes in as a JSON string with
// backslashes turned into forward slashes; it is escaped, since a build path
// may hold a quote or a control character that would break the document.
std::string settings_text(std::string_view exe) {
  std::string forward(exe);
  for (char& c : forward) {
    if (c == '\\') c = '/';
  }
  const std::string body = json_string_body(forward);
  return R"({"env":{"VORN":")" + body + R"(","LIVE":")" + body + R"( live"},"hooks":{}})";
}

constexpr std::string_view live_agent_ids = R"({"ids":[],"last_used":""})";
constexpr std::string_view last_seen_version = R"({"version":"1.10.23"})";

// Owns one temporary directory and removes the tree when it goes.
class SandboxHome {
 public:
  explicit SandboxHome(std::string path) : path_(std::move(path)) {}
  SandboxHome(const SandboxHome&) = delete;
  SandboxHome& operator=(const SandboxHome&) = delete;
  SandboxHome(SandboxHome&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  SandboxHome& operator=(SandboxHome&& other) noexcept {
    if (this != &other) {
      release();
      path_ = std::exchange(other.path_, {});
    }
    return *this;
  }
  ~SandboxHome() { release(); }

  const std::string& path() const { return path_; }

 private:
  void release() noexcept {
    if (!path_.empty()) platform::remove_dir_all(path_);
    path_.clear();
  }
  std::string path_;
};

SandboxHome make_sandbox_home() {
  SandboxHome home(MUST(platform::create_temp_dir()));
  const std::string claude = platform::join_path(home.path(), ".claude");
  MUST(platform::create_dir_all(claude));
  MUST(platform::write_file(platform::join_path(claude, "settings.json"), settings_text(vorn_exe())));
  MUST(platform::write_file(platform::join_path(claude, "LIVE_AGENT_IDS.json"), live_agent_ids));
  const std::string qev = platform::join_path(home.path(), ".qev");
  MUST(platform::create_dir_all(qev));
  MUST(platform::write_file(platform::join_path(qev, "last-seen-version.json"), last_seen_version));
  return home;
}

// ---------------------------------------------------------------- agent perch

std::string agent_record(std::string_view agent, std::string_view session, std::uint32_t pid) {
  nlohmann::ordered_json record;
  record["vorn_id"] = agent;
  record["started"] = "12:00:00 PDT";
  record["mode"] = "listen";
  record["pid"] = pid;
  record["session_id"] = session;
  record["state"] = "listener";
  return record.dump();
}

std::string make_perch(const std::string& home, std::string_view agent, std::string_view session) {
  const std::string perch = join(home, {".qev", "vornery", agent});
  MUST(platform::create_dir_all(platform::join_path(perch, "inbox")));
  const std::string record = agent_record(agent, session, platform::process_id());
  MUST(platform::write_file(platform::join_path(perch, "info.json"), record));
  MUST(platform::write_file(platform::join_path(perch, "ready"), ""));
  return perch;
}

// ---------------------------------------------------------------- spool database

constexpr const char* create_messages_table =
    "CREATE TABLE IF NOT EXISTS messages (\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            from_id TEXT NOT NULL,\n"
    "            body TEXT NOT NULL,\n"
    "            created_at INTEGER NOT NULL,\n"
    "            ttl_seconds INTEGER NOT NULL DEFAULT 0,\n"
    "            delivered INTEGER NOT NULL DEFAULT 0\n"
    "        )";
constexpr const char* insert_message =
    "INSERT INTO messages (from_id, body, created_at, ttl_seconds) VALUES (?1, ?2, ?3, ?4)";
constexpr const char* count_delivered = "SELECT COUNT(*) FROM messages WHERE delivered = 1";
constexpr const char* count_pending = "SELECT COUNT(*) FROM messages WHERE delivered = 0";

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
  error.message = std::string(sqlite_code_name(extended & 0xFF)) + " (" +
                  std::to_string(extended) + "): " + (text ? text : sqlite3_errstr(extended));
  return error;
}

platform::Error sqlite_error(sqlite3* db) {
  return sqlite_error(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

struct StatementCloser {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// One connection to a perch's spool.db, used by one thread.
class SpoolDb {
 public:
  static platform::Result<SpoolDb> open(const std::string& perch) {
    const std::string path = platform::join_path(perch, "spool.db");
    sqlite3* raw = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                      SQLITE_OPEN_NOMUTEX;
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

  SpoolDb(SpoolDb&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  SpoolDb& operator=(SpoolDb&&) = delete;
  ~SpoolDb() {
    if (db_) sqlite3_close_v2(db_);
  }

  platform::Status execute_batch(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return sqlite_error(db_);
    return {};
  }

  platform::Status insert(std::string_view from_id, std::string_view body, std::int64_t created_at,
                          std::int64_t ttl_seconds) {
    auto stmt = prepare(insert_message);
    if (!stmt) return stmt.error();
    sqlite3_stmt* s = stmt.value().get();
    if (sqlite3_bind_text(s, 1, from_id.data(), static_cast<int>(from_id.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_bind_text(s, 2, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT) !=
            SQLITE_OK ||
        sqlite3_bind_int64(s, 3, created_at) != SQLITE_OK ||
        sqlite3_bind_int64(s, 4, ttl_seconds) != SQLITE_OK) {
      return sqlite_error(db_);
    }
    if (sqlite3_step(s) != SQLITE_DONE) return sqlite_error(db_);
    return {};
  }

  // The single value of a one-row, one-column query.
  platform::Result<std::int64_t> query_int(const char* sql) {
    auto stmt = prepare(sql);
    if (!stmt) return stmt.error();
    sqlite3_stmt* s = stmt.value().get();
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) {
      platform::Error error;
      error.message = std::string("query returned no row: ") + sql;
      return error;
    }
    if (rc != SQLITE_ROW) return sqlite_error(db_);
    return static_cast<std::int64_t>(sqlite3_column_int64(s, 0));
  }

  platform::Status close() {
    if (sqlite3_close(db_) != SQLITE_OK) return sqlite_error(db_);
    db_ = nullptr;
    return {};
  }

 private:
  explicit SpoolDb(sqlite3* db) : db_(db) {}

  platform::Result<Statement> prepare(const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr) != SQLITE_OK) return sqlite_error(db_);
    return Statement(raw);
  }

  sqlite3* db_;
};

// ---------------------------------------------------------------- inbox message file

std::string message_file_name(const platform::WallTime& now, std::uint32_t number) {
  return now.nanos_decimal() + "-" + std::to_string(number) + ".msg";
}

std::string message_file_content(std::string_view reply_to, std::string_view body) {
  return "__REPLY_TO__:" + std::string(reply_to) + "\n" + std::string(body);
}

// An entry is a message file when the text after its last dot is "msg";
// a name without a dot, or whose only dot leads it, has no extension.
bool is_message_file(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "msg";
}

std::size_t count_message_files(const std::vector<std::string>& names) {
  std::size_t count = 0;
  for (const std::string& name : names) count += is_message_file(name) ? 1 : 0;
  return count;
}

// ---------------------------------------------------------------- tool driver

// One run of the tool. The C library claims the names stdout and stderr as
// macros, hence the longer member names.
struct HookOutput {
  std::string stdout_text;
  std::string stderr_text;
  std::int32_t code = 0;
};

std::string hook_payload(std::string_view session, std::optional<std::string_view> event) {
  nlohmann::ordered_json payload;
  payload["session_id"] = session;
  if (event) payload["hook_event_name"] = *event;
  return payload.dump();
}

platform::Command hook_command(const std::string& home) {
  platform::Command cmd;
  cmd.program = vorn_exe();
  cmd.env = {{"HOME", home}, {"USERPROFILE", home}, {"QEV_HOME", platform::join_path(home, ".qev")}};
  return cmd;
}

// Texts with which a run ends the test when the tool cannot be started or
// waited for; writing and reading fail with the generic message.
struct RunFailureTexts {
  std::string_view spawn;
  std::string_view wait;
};

std::string run_failure_message(const platform::ProcessError& failure, RunFailureTexts texts) {
  const std::string description = failure.error.describe();
  switch (failure.stage) {
    case platform::ProcessStage::spawn: return std::string(texts.spawn) + ": " + description;
    case platform::ProcessStage::wait: return std::string(texts.wait) + ": " + description;
    case platform::ProcessStage::write_input:
    case platform::ProcessStage::read_output: break;
  }
  return runner::generic_failure(description);
}

HookOutput run_tool(const platform::Command& cmd, std::string_view input, RunFailureTexts texts) {
  auto result = platform::run_process(cmd, input);
  if (!result) FAIL_WITH(run_failure_message(result.error(), texts));
  const platform::ChildOutput& child = result.value();
  // A child without an exit code (ended by a signal) shows as -1.
  return HookOutput{runner::utf8_lossy(child.out), runner::utf8_lossy(child.err), child.code.value_or(-1)};
}

HookOutput run_hook(const std::string& home, std::string_view subcommand, std::string_view session,
                    std::string_view payload, RunFailureTexts texts) {
  platform::Command cmd = hook_command(home);
  cmd.args = {std::string(subcommand)};
  cmd.env.emplace_back("VORN_SESSION_ID", std::string(session));
  return run_tool(cmd, payload, texts);
}

HookOutput run_hook_check(const std::string& home, std::string_view session) {
  return run_hook(home, "hook-check", session, hook_payload(session, std::nullopt),
                  {"failed to spawn hook-check", "failed to wait on hook-check"});
}

HookOutput run_hook_idle(const std::string& home, std::string_view session) {
  return run_hook(home, "hook-idle", session, hook_payload(session, "Stop"),
                  {"failed to spawn hook-idle", "failed to wait on hook-idle"});
}

HookOutput run_deliver(const std::string& home, std::string_view agent, std::string_view sender,
                       std::string_view body) {
  platform::Command cmd = hook_command(home);
  cmd.args = {"deliver", std::string(agent), std::string(sender)};
  return run_tool(cmd, body, {"deliver failed", "deliver failed"});
}

// ---------------------------------------------------------------- tests

constexpr std::size_t no_messages_line = __LINE__ + 1;
void hook_check_no_messages_returns_empty() {
  const SandboxHome home = make_sandbox_home();
  make_perch(home.path(), "empty-agent", "test-session-empty-001");
  const HookOutput out = run_hook_check(home.path(), "test-session-empty-001");
  CHECK_EQ_MSG(out.code, 0, "hook-check should always exit 0");
  CHECK(is_blank(out.stdout_text), "hook-check with no messages should produce empty stdout, got: " + out.stdout_text);
}

constexpr std::size_t drains_line = __LINE__ + 1;
void hook_check_drains_pending_message() {
  const SandboxHome home = make_sandbox_home();
  const std::string perch = make_perch(home.path(), "msg-agent", "test-session-msg-002");
  SpoolDb writer = MUST(SpoolDb::open(perch));
  MUST(writer.execute_batch(create_messages_table));
  MUST(writer.insert("friend", "Hello from integration test", 0, 0));
  MUST(writer.close());
  MUST(platform::write_file(platform::join_path(perch, ".has-messages"), ""));
  const HookOutput out = run_hook_check(home.path(), "test-session-msg-002");
  CHECK_EQ_MSG(out.code, 0, "hook-check should always exit 0");
  CHECK(contains(out.stdout_text, "hookSpecificOutput"), "hook-check should output hookSpecificOutput JSON, got: " + out.stdout_text);
  CHECK(contains(out.stdout_text, "Hello from integration test"), "hook-check should include message body in output, got: " + out.stdout_text);
  CHECK(contains(out.stdout_text, "vorn_messages"), "hook-check should wrap messages in vorn_messages XML, got: " + out.stdout_text);
  CHECK(!MUST(platform::exists(platform::join_path(perch, ".has-messages"))), ".has-messages sentinel should be cleared after hook-check drain");
  SpoolDb reader = MUST(SpoolDb::open(perch));
  CHECK_EQ_MSG(MUST(reader.query_int(count_delivered)), 1, "spool message should be marked delivered after hook-check");
  CHECK_EQ_MSG(MUST(reader.query_int(count_pending)), 0, "no pending messages should remain after hook-check");
  MUST(reader.close());
}

constexpr std::size_t clears_idle_ready_line = __LINE__ + 1;
void hook_check_clears_idle_ready() {
  const SandboxHome home = make_sandbox_home();
  const std::string perch = make_perch(home.path(), "idle-agent", "test-session-idle-003");
  const std::string idle_ready = platform::join_path(perch, ".idle-ready");
  MUST(platform::write_file(idle_ready, ""));
  CHECK_EXPR(MUST(platform::exists(idle_ready)), "perch.join(\".idle-ready\").exists()");
  const HookOutput out = run_hook_check(home.path(), "test-session-idle-003");
  CHECK_EQ(out.code, 0);
  CHECK(!MUST(platform::exists(idle_ready)), ".idle-ready should be cleared by hook-check (agent is busy)");
}

constexpr std::size_t sets_idle_ready_line = __LINE__ + 1;
void hook_idle_sets_idle_ready() {
  const SandboxHome home = make_sandbox_home();
  const std::string perch = make_perch(home.path(), "idle-set-agent", "test-session-idle-004");
  const std::string idle_ready = platform::join_path(perch, ".idle-ready");
  CHECK_EXPR(!MUST(platform::exists(idle_ready)), "!perch.join(\".idle-ready\").exists()");
  const HookOutput out = run_hook_idle(home.path(), "test-session-idle-004");
  CHECK_EQ_MSG(out.code, 0, "hook-idle should always exit 0");
  CHECK(MUST(platform::exists(idle_ready)), ".idle-ready should be set by hook-idle");
}

constexpr std::size_t leaves_messages_line = __LINE__ + 1;
void hook_idle_leaves_messages_for_poll() {
  const SandboxHome home = make_sandbox_home();
  const std::string perch = make_perch(home.path(), "idle-drain-agent", "test-session-idle-drain-005");
  const platform::WallTime now = MUST(platform::wall_clock());
  const std::string inbox = platform::join_path(perch, "inbox");
  const std::string content = message_file_content("late-sender", "Late message for idle drain");
  MUST(platform::write_file(platform::join_path(inbox, message_file_name(now, 99999)), content));
  const HookOutput out = run_hook_idle(home.path(), "test-session-idle-drain-005");
  CHECK_EQ(out.code, 0);
  CHECK(out.stdout_text.empty(), "hook-idle should produce no stdout (Stop has no hookSpecificOutput), got: " + out.stdout_text);
  const std::size_t remaining = count_message_files(MUST(platform::list_dir(inbox)));
  CHECK_EQ_MSG(remaining, 1, "inbox message should remain for poll to deliver");
  CHECK(MUST(platform::exists(platform::join_path(perch, ".idle-ready"))), ".idle-ready should be set after hook-idle completes");
}

constexpr std::size_t session_cache_line = __LINE__ + 1;
void session_cache_populated_on_lookup() {
  const SandboxHome home = make_sandbox_home();
  make_perch(home.path(), "cache-agent", "test-session-cache-006");
  const std::string cache = join(home.path(), {".qev", "vornery", ".session-cache"});
  CHECK(!MUST(platform::exists(cache)), "session cache should not pre-exist");
  const HookOutput out = run_hook_check(home.path(), "test-session-cache-006");
  CHECK_EQ(out.code, 0);
  CHECK(MUST(platform::exists(cache)), "session cache should be populated after hook-check lookup");
  const std::string text = MUST(platform::read_file_utf8(cache));
  CHECK(contains(text, "test-session-cache-006"), "session cache should contain the session_id, got: " + text);
  CHECK(contains(text, "cache-agent"), "session cache should map session_id to vorn_id, got: " + text);
}

constexpr std::size_t full_chain_line = __LINE__ + 1;
void full_hook_chain_deliver_check_idle() {
  const SandboxHome home = make_sandbox_home();
  const std::string perch = make_perch(home.path(), "chain-agent", "test-session-chain-007");
  const std::string has_messages = platform::join_path(perch, ".has-messages");
  const std::string idle_ready = platform::join_path(perch, ".idle-ready");
  const HookOutput delivered = run_deliver(home.path(), "chain-agent", "test-sender", "Chain test message\n");
  CHECK_EQ_MSG(delivered.code, 0, "deliver should exit 0, stderr: " + delivered.stderr_text);
  CHECK(MUST(platform::exists(has_messages)), ".has-messages should be set after deliver");
  const HookOutput checked = run_hook_check(home.path(), "test-session-chain-007");
  CHECK_EQ(checked.code, 0);
  CHECK(contains(checked.stdout_text, "Chain test message"), "hook-check should output the delivered message, got: " + checked.stdout_text);
  CHECK_EXPR(!MUST(platform::exists(has_messages)), "!perch.join(\".has-messages\").exists()");
  CHECK_EXPR(!MUST(platform::exists(idle_ready)), "!perch.join(\".idle-ready\").exists()");
  const HookOutput idled = run_hook_idle(home.path(), "test-session-chain-007");
  CHECK_EQ(idled.code, 0);
  CHECK(!contains(idled.stdout_text, "Chain test message"), "hook-idle should NOT re-output already drained messages");
  CHECK(MUST(platform::exists(idle_ready)), ".idle-ready should be set after hook-idle");
}

// ---------------------------------------------------------------- registry

// The column of a test's name: after "void ".
constexpr std::size_t name_column = 6;

constexpr runner::TestDescriptor describe_test(const char* name, std::size_t line,
                                               runner::TestFn fn) {
  runner::TestDescriptor desc{.name = name};
  desc.source_path = source_path;
  desc.start_line = line;
  desc.start_col = name_column;
  desc.end_line = line;
  desc.end_col = name_column + std::char_traits<char>::length(name);
  desc.kind = runner::TestKind::integration;
  desc.test_fn = fn;
  return desc;
}

constexpr runner::TestDescriptor full_chain_test = describe_test(
    "full_hook_chain_deliver_check_idle", full_chain_line, test_fn<full_hook_chain_deliver_check_idle>);
constexpr runner::TestDescriptor clears_idle_ready_test = describe_test(
    "hook_check_clears_idle_ready", clears_idle_ready_line, test_fn<hook_check_clears_idle_ready>);
constexpr runner::TestDescriptor drains_test = describe_test(
    "hook_check_drains_pending_message", drains_line, test_fn<hook_check_drains_pending_message>);
constexpr runner::TestDescriptor no_messages_test = describe_test(
    "hook_check_no_messages_returns_empty", no_messages_line, test_fn<hook_check_no_messages_returns_empty>);
constexpr runner::TestDescriptor leaves_messages_test = describe_test(
    "hook_idle_leaves_messages_for_poll", leaves_messages_line, test_fn<hook_idle_leaves_messages_for_poll>);
constexpr runner::TestDescriptor sets_idle_ready_test = describe_test(
    "hook_idle_sets_idle_ready", sets_idle_ready_line, test_fn<hook_idle_sets_idle_ready>);
constexpr runner::TestDescriptor session_cache_test = describe_test(
    "session_cache_populated_on_lookup", session_cache_line, test_fn<session_cache_populated_on_lookup>);

// In ascending byte order of name.
constexpr const runner::TestDescriptor* registry[] = {
    &full_chain_test,      &clears_idle_ready_test, &drains_test,        &no_messages_test,
    &leaves_messages_test, &sets_idle_ready_test,   &session_cache_test,
};
static_assert(std::size(registry) == 7);

}  // namespace

#ifndef HOOK_CHAIN_NO_MAIN
int main(int argc, char** argv) {
  platform::init_process();
  platform::init_args(argc, argv);
  runner::test_main_static(registry, std::size(registry));
  return 0;
}
#endif
