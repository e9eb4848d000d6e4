// What the suite's tests stand on: the checks that end a test, the sandbox
// fixtures (sandbox home, agent perch, spool database, inbox message files)
// and the tool driver. The fixtures and the driver answer with errors as
// values; a test turns an error into its failure with MUST, so that the
// failure names the test's own line.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/result.h"
#include "runner/capture/failure.h"
#include "runner/core/descriptor.h"
#include "runner/core/stops.h"

struct sqlite3;
struct sqlite3_stmt;

namespace suite {

// ---------------------------------------------------------------- checks

// The file as the reports name it, with the separator of the target OS: the
// checks stand in the tests' own file.
inline constexpr const char* source_path = "tests\\hook_chain.cpp";

// Raises the test failure `message` at `where`, the check that found it.
[[noreturn]] void fail_at(std::string message, const std::source_location& where);

// "assertion `left == right` failed", then ": " and `message` when it is not
// empty, then the two values in decimal.
template <class L, class R>
std::string equality_failure(const L& left, const R& right, std::string_view message) {
  std::string text = "assertion `left == right` failed";
  if (!message.empty()) {
    text += ": ";
    text += message;
  }
  return text + "\n  left: " + std::to_string(left) + "\n right: " + std::to_string(right);
}

// Integers compare by value: -1 never equals the largest unsigned value.
template <class L, class R>
bool equal_integers(const L& left, const R& right) {
  static_assert(std::is_integral_v<L> && std::is_integral_v<R>);
  return std::cmp_equal(left, right);
}

// The value, or the generic failure message with the error's description.
template <class T>
T must_succeed(platform::Result<T>&& result, const std::source_location& where) {
  if (!result.ok()) fail_at(runner::generic_failure(result.error().describe()), where);
  return std::move(result).value();
}

inline void must_succeed(platform::Status&& status, const std::source_location& where) {
  if (!status) fail_at(runner::generic_failure(status.error().describe()), where);
}

// Messages are built only when the check fails. Each macro takes its
// position where it is written, so the column is the check's own.
#define CHECK_SITE std::source_location::current()
#define CHECK(cond, message)                              \
  do {                                                    \
    if (!(cond)) ::suite::fail_at((message), CHECK_SITE); \
  } while (0)
#define CHECK_EXPR(cond, text) CHECK(cond, std::string("assertion failed: ") + (text))
#define CHECK_EQ(left, right) CHECK_EQ_MSG(left, right, std::string_view())
#define CHECK_EQ_MSG(left, right, message)                                                         \
  do {                                                                                             \
    const auto& check_left = (left);                                                               \
    const auto& check_right = (right);                                                             \
    if (!::suite::equal_integers(check_left, check_right))                                         \
      ::suite::fail_at(::suite::equality_failure(check_left, check_right, (message)), CHECK_SITE); \
  } while (0)
#define MUST(expr) ::suite::must_succeed((expr), CHECK_SITE)
#define FAIL_WITH(message) ::suite::fail_at((message), CHECK_SITE)

// The test function's verdict on a body's termination status: none for 0,
// else the failure text that names the status.
std::optional<std::string> termination_result(int status);

// ---------------------------------------------------------------- text helpers

// Whether the text is empty once Unicode white space is trimmed from both
// ends. Bytes that are not UTF-8 are no white space, as the U+FFFD that
// stands for them in the tool's decoded output is none.
bool is_blank(std::string_view text);

// An exact, case-sensitive substring search.
bool contains(std::string_view text, std::string_view needle);

// `path` with each component joined on with the platform's separator.
std::string join(std::string path, std::initializer_list<std::string_view> components);

// ---------------------------------------------------------------- sandbox home

// The absolute path of the tool, fixed when this library is built.
std::string vorn_exe();

// The body of a JSON string holding `bytes`: quote, backslash and control
// characters escaped as the payloads' JSON library escapes them; every other
// byte (DEL and bytes that are not UTF-8 included) passes through unchanged.
std::string json_string_body(std::string_view bytes);

// The agent host's settings naming the tool at `exe`, with backslashes turned
// into forward slashes; always a JSON document, whatever bytes `exe` holds.
std::string settings_text(std::string_view exe);

inline constexpr std::string_view live_agent_ids = R"({"ids":[],"last_used":""})";
inline constexpr std::string_view last_seen_version = R"({"version":"1.10.23"})";

// `path` to paste into the shell of the OS: sh on POSIX, cmd on Windows
// (`for_cmd`). As it is where that shell takes it as one word and expands
// nothing in it; otherwise quoted: in single quotes for sh (a quote inside
// as '\''), in double quotes for cmd, which still expands %NAME% inside them
// (and !NAME! with delayed expansion on), so a path holding those cannot be
// given to cmd safely at all. A Windows path holds no double quote.
std::string pasteable_path(std::string_view path, bool for_cmd);

// Owns one temporary directory, and with keep-failed on the records folder
// of its tool runs beside it, and removes both trees, ignoring errors, when
// it goes. Moving hands the one removal over; a moved-from home owns nothing.
// With keep-failed on, a home that goes while a test failure leaves the test
// is kept instead, with its records, and the test's output names both
// (unless the run has already been reported: then both are removed).
class SandboxHome {
 public:
  explicit SandboxHome(std::string path, std::string records = {})
      : path_(std::move(path)), records_(std::move(records)) {}
  SandboxHome(const SandboxHome&) = delete;
  SandboxHome& operator=(const SandboxHome&) = delete;
  SandboxHome(SandboxHome&& other) noexcept
      : path_(std::exchange(other.path_, {})), records_(std::exchange(other.records_, {})) {}
  SandboxHome& operator=(SandboxHome&& other) noexcept {
    if (this != &other) {
      release(false);
      path_ = std::exchange(other.path_, {});
      records_ = std::exchange(other.records_, {});
    }
    return *this;
  }
  ~SandboxHome() { release(std::uncaught_exceptions() > 0); }

  // Absolute; empty once moved from.
  const std::string& path() const { return path_; }
  // The records folder; empty when runs are not recorded.
  const std::string& records() const { return records_; }

 private:
  void release(bool failing) noexcept;
  std::string path_;
  std::string records_;
};

// A fresh temporary directory holding the host's settings, its list of live
// agents and the tool's version record. On an error whatever was made is
// removed before it returns.
platform::Result<SandboxHome> make_sandbox_home();

// ---------------------------------------------------------------- agent perch

// The perch's info.json: compact, members in their fixed order.
std::string agent_record(std::string_view agent, std::string_view session, std::uint32_t pid);

// Makes (or makes again, keeping its inbox's files) `.qev/vornery/<agent>` in
// `home` with an empty inbox, info.json naming `session` and this process,
// and an empty `ready`; returns its path.
platform::Result<std::string> make_perch(const std::string& home, std::string_view agent,
                                         std::string_view session);

// ---------------------------------------------------------------- spool database

extern const char* const create_messages_table;
extern const char* const count_delivered;
extern const char* const count_pending;

// One connection to a perch's spool.db, used by one thread. Errors read
// "<kind> (<extended code>): <SQLite's text>".
class SpoolDb {
 public:
  // Opens (creating it if missing) `perch`/spool.db, with extended result
  // codes and a busy timeout of 5000 ms. The perch lies in `home`, and the
  // file is opened only there: the perch through the path the system
  // resolves below the home (a perch that leads out of it is refused), and
  // spool.db, its journal, -wal and -shm files never through a link (SQLite
  // refuses a link on POSIX only, so each is looked at first). A perch that
  // is missing is left to SQLite, whose cannot-open error names it.
  static platform::Result<SpoolDb> open(const std::string& home, const std::string& perch);

  SpoolDb(SpoolDb&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  SpoolDb& operator=(SpoolDb&&) = delete;
  ~SpoolDb();

  // Each statement runs at most this many steps of SQLite's virtual machine,
  // so a `messages` that is a view without end fails instead of running for
  // good, whatever the time. Counting the few rows of a spool takes some
  // tens of steps, a row some ten; ten million is far past any spool of
  // this suite, and takes well under a second.
  static constexpr std::uint64_t max_steps = 10'000'000;

  platform::Status execute_batch(const char* sql);
  // Inserts one message row; `delivered` takes its default, 0.
  platform::Status insert(std::string_view from_id, std::string_view body, std::int64_t created_at,
                          std::int64_t ttl_seconds);
  // The single value of a one-row, one-column query; a query without a row
  // is an error, not 0.
  platform::Result<std::int64_t> query_int(const char* sql);
  // Closes the connection; afterwards only destruction is allowed.
  platform::Status close();

 private:
  struct StatementCloser {
    void operator()(sqlite3_stmt* stmt) const;
  };
  using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

  explicit SpoolDb(sqlite3* db) : db_(db) {}
  platform::Result<Statement> prepare(const char* sql);

  sqlite3* db_;
};

// ---------------------------------------------------------------- what the tool left

// What a check reads after a tool ran is read only inside the home, bounded,
// and only when it is what it should be (platform's calls below a root).

// The session cache holds one session's entry, a few hundred bytes: 1 MiB
// is generous, and is the most that a check quotes of it after "got: ".
inline constexpr std::size_t max_session_cache = std::size_t{1} << 20;

// An inbox holds the few messages waiting for one agent: ten thousand
// entries is far past what a test leaves there, and their names take a few
// hundred KiB at most.
inline constexpr std::size_t max_inbox_entries = 10000;

// The text of the regular file at `path` in `home`, of at most `max_bytes`
// bytes; invalid_data, as read_file_utf8 says, when it is not valid UTF-8.
platform::Result<std::string> read_text_in_home(const std::string& home, const std::string& path,
                                                std::size_t max_bytes);

// The names in the directory at `path` in `home`, at most `max_entries`.
platform::Result<std::vector<std::string>> list_dir_in_home(const std::string& home,
                                                            const std::string& path,
                                                            std::size_t max_entries);

// ---------------------------------------------------------------- inbox message file

// "<nanoseconds since 1970>-<number>.msg".
std::string message_file_name(const platform::WallTime& now, std::uint32_t number);

// The header line "__REPLY_TO__:<reply_to>", a bare line feed, then the body.
std::string message_file_content(std::string_view reply_to, std::string_view body);

// An entry is a message file when the text after its last dot is "msg";
// a name without a dot, or whose only dot leads it, has no extension.
bool is_message_file(std::string_view name);
std::size_t count_message_files(const std::vector<std::string>& names);

// ---------------------------------------------------------------- tool driver

// One run of the tool: both outputs decoded as UTF-8 with U+FFFD for every
// invalid sequence, and the exit code (-1 for a child ended without one).
// The C library claims the names stdout and stderr as macros, hence the
// longer member names.
struct HookOutput {
  std::string stdout_text;
  std::string stderr_text;
  std::int32_t code = 0;
};

// Why a run of the tool gave no HookOutput: the whole text with which the
// test ends.
struct ToolRunFailure {
  std::string message;
};
using ToolRun = platform::Result<HookOutput, ToolRunFailure>;

// A run's output, or its failure's own text.
inline HookOutput must_succeed(ToolRun&& run, const std::source_location& where) {
  if (!run.ok()) fail_at(std::move(run).error().message, where);
  return std::move(run).value();
}

// The compact JSON payload: session_id, then hook_event_name when given.
std::string hook_payload(std::string_view session, std::optional<std::string_view> event);

// The tool with HOME, USERPROFILE and QEV_HOME pointing into `home`; no
// argument, no stream set.
platform::Command hook_command(const std::string& home);

// Texts with which a run ends the test when the tool cannot be started or
// waited for; writing and reading fail with the generic message, and so do
// a run past a limit, naming `run` (the subcommand) and the limit.
struct RunFailureTexts {
  std::string_view spawn;
  std::string_view wait;
  std::string_view run;
};

std::string run_failure_message(const platform::ProcessError& failure, RunFailureTexts texts);

// The first line of a tool's standard error for a one-line report: decoded
// as UTF-8 with U+FFFD for each invalid sequence, without its line end (a
// carriage return before it included), and cut on a character's boundary to
// at most `max` bytes, with " [cut]" after a line that was longer. Decodes
// no more of `bytes` than the cut needs, however long the line.
std::string first_line_cut(std::string_view bytes, std::size_t max);

// The limits of one run from the settings: the output bound, and the time
// bound counted from `start`.
platform::ProcessLimits run_limits(std::chrono::steady_clock::time_point start);

// Each run starts the tool, writes all of `input` (the payload, or the body)
// and closes it, reads both outputs to their ends and waits. A non-zero exit
// code or output on standard error is no failure of the run.
ToolRun run_hook_check(const std::string& home, std::string_view session);
ToolRun run_hook_idle(const std::string& home, std::string_view session);
ToolRun run_deliver(const std::string& home, std::string_view agent, std::string_view sender,
                    std::string_view body);

// ---------------------------------------------------------------- registry

// Every test of tests/hook_chain.cpp, in ascending byte order of name.
extern const std::span<const runner::TestDescriptor* const> registry;

// A test is its body and the line just above it that registers it:
//
//   SUITE_TEST(hook_idle_sets_idle_ready);
//   void hook_idle_sets_idle_ready() {
//
// The registration records, under its own line, the test's name, the line
// of its body's name and its test function; the registry gathers every line
// that holds one.
template <std::size_t Line>
struct SourceLine {};
struct Registration {
  const char* name = nullptr;  // nullptr: no test registered on that line
  std::size_t line = 0;
  runner::TestFn fn = nullptr;
};

// The test function of every test: calls the body, whose termination
// status is 0 when it returns.
template <void (*Body)()>
std::optional<std::string> test_fn() {
  Body();
  return termination_result(0);
}

#define SUITE_TEST(name)                                                      \
  void name();                                                                \
  constexpr ::suite::Registration registered(::suite::SourceLine<__LINE__>) { \
    return {#name, __LINE__ + 1, &::suite::test_fn<name>};                    \
  }                                                                           \
  void name()

}  // namespace suite
