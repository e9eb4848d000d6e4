// A vorn tool with one injected fault, for proving that the suite notices it.
// It runs the real stand-in with the same arguments, input and environment,
// passes its output and exit code on, and then applies the fault named by
// FAULTY_VORN_FAULT (`faulty_vorn --list-faults` prints their names, one a
// line). Unset or empty, it behaves exactly like the stand-in.
// Apart from that, FAULTY_VORN_HANG names subcommands (separated by commas)
// that hang for good instead, after leaving a file named by the process id in
// the directory FAULTY_VORN_PIDS when that is set, so a test can find it and
// see that it was ended. The child that the fault leaves_child leaves running writes its
// process id there too, to a file "child-of-<the tool's process id>".
// FAULTY_VORN_HOMES names a directory where each run leaves a file, named by
// its process id, that holds its QEV_HOME, so a test can see where the
// suite's homes were. FAULTY_VORN_TARGET names the outside file that the
// fault plants_links links the records to. FAULTY_VORN_DELAY_MS makes every run wait that many
// milliseconds first: a slow tool, for soaking the suite's ends (no test
// relies on it). FAULTY_VORN_OUTSIDE names a directory outside the home that
// the faults which lead out of the home lead to.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/platform.h"
#include "platform/testing.h"
#include "selftests/suite/tree_listing.h"
#include "tests/suite_settings.h"

namespace {

void say(std::string_view text) { (void)platform::write_std(platform::StdStream::err, text); }

bool hangs(const std::string& command) {
  const std::string list = "," + platform::get_env("FAULTY_VORN_HANG").value_or("") + ",";
  return !command.empty() && list.find("," + command + ",") != std::string::npos;
}

std::string vornery_dir() {
  return platform::join_path(platform::get_env("QEV_HOME").value_or(""), "vornery");
}

// The perch a run acts on: the recipient's for deliver, for a hook run the
// one whose info.json names the run's session.
std::optional<std::string> find_perch(const std::vector<std::string>& args) {
  const std::string vornery = vornery_dir();
  if (args.size() >= 3 && args[1] == "deliver") return platform::join_path(vornery, args[2]);
  const auto session = platform::get_env("VORN_SESSION_ID");
  auto entries = platform::list_dir(vornery);
  if (!session || !entries) return std::nullopt;
  for (const std::string& name : entries.value()) {
    const std::string perch = platform::join_path(vornery, name);
    auto info = platform::read_file(platform::join_path(perch, "info.json"));
    if (!info) continue;
    const auto record = nlohmann::json::parse(info.value(), nullptr, false);
    if (record.is_object() && record.value("session_id", "") == *session) return perch;
  }
  return std::nullopt;
}

// Whether `path` is there; one that cannot be looked at counts as absent,
// as the fault then has nothing to act on.
bool present(const std::string& path) {
  const platform::Result<bool> there = platform::exists(path);
  return there.ok() && there.value();
}

// Runs `sql` on the perch's spool, if it has one; with `rows`, prints the
// first column of every result row on a line of its own.
void on_spool(const std::string& perch, const char* sql, bool rows) {
  const std::string path = platform::join_path(perch, "spool.db");
  if (!present(path)) return;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(platform::path_for_library(path).c_str(), &db, SQLITE_OPEN_READWRITE,
                      nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        if (!rows) continue;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        (void)platform::write_std(platform::StdStream::out, std::string(text ? text : "") + "\n");
      }
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
}

// ---------------------------------------------------------------- files a check reads

std::string session_cache() { return platform::join_path(vornery_dir(), ".session-cache"); }

std::string outside(const char* name) {
  return platform::join_path(platform::get_env("FAULTY_VORN_OUTSIDE").value_or(""), name);
}

// Puts a link to `target` in the place of `path`.
void replace_with_link(const std::string& path, const std::string& target) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  if (auto made = platform::testing::make_symlink(path, target); !made)
    say("faulty_vorn: cannot link " + path + ": " + made.error().describe() + "\n");
}

// A spool in WAL mode whose one message is delivered, as the suite expects,
// at `path`, with that message still in its -wal file: whoever opens it
// next moves it into the database and removes the -wal file. Made beside
// and copied while open, as a tool that ended with the spool open leaves it.
void write_delivered_spool(const std::string& path) {
  const std::string making = path + ".making";
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(platform::path_for_library(making).c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK) {
    sqlite3_exec(db,
                 "CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, from_id TEXT, "
                 "body TEXT, created_at INTEGER, ttl_seconds INTEGER, delivered INTEGER);"
                 "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                 "INSERT INTO messages (from_id, body, created_at, ttl_seconds, delivered) "
                 "VALUES ('friend', 'Hello from integration test', 0, 0, 1);",
                 nullptr, nullptr, nullptr);
    std::error_code ignored;
    std::filesystem::copy_file(making, path, ignored);
    std::filesystem::copy_file(making + "-wal", path + "-wal", ignored);
  }
  sqlite3_close(db);
  std::error_code ignored;
  std::filesystem::remove(making, ignored);
}

// Writes what lies in FAULTY_VORN_OUTSIDE to its file "left", so that a
// test can see that nothing there was changed since.
void note_outside() {
  const std::string dir = outside("");
  (void)platform::write_file(outside("left"), suite_test::describe_tree(dir));
}

// A spool of one page whose `messages` is a view that never ends.
void write_endless_spool(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(platform::path_for_library(path).c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK) {
    sqlite3_exec(db,
                 "CREATE VIEW messages AS WITH RECURSIVE n(i) AS "
                 "(SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i AS delivered FROM n;",
                 nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);
}

[[noreturn]] void sleep_for_good() {
  while (true) std::this_thread::sleep_for(std::chrono::hours(1));
}

// What leaves_child leaves running: holds `held` (in the sandbox home) open,
// then writes its process id to `pid_file` and sleeps until it is ended. Its
// standard streams are closed first: a child holding the tool's pipes would
// be another fault.
// As `behaviour` says, it then stops itself ("stop"), ignores SIGTERM
// ("ignore_term"), keeps starting more of its kind ("spawn", each with a
// pid file of its own beside this one's), or keeps writing files into the
// home, making it again once it is gone ("write").
int linger(const std::string& held, const std::string& pid_file, const std::string& behaviour) {
  std::fclose(stdin);
  std::fclose(stdout);
  std::fclose(stderr);
  std::ofstream file(held, std::ios::binary);
  if (!file) return 2;
  if (!platform::write_file(pid_file, std::to_string(platform::process_id()))) return 3;
  if (behaviour == "stop") platform::testing::stop_self();
  if (behaviour == "ignore_term") platform::testing::ignore_terminate();
  const std::string home = held.substr(0, held.rfind(platform::path_separator()));
  for (unsigned n = 0; behaviour == "spawn" || behaviour == "write"; ++n) {
    const std::string nth = pid_file + "-" + std::to_string(n);
    if (behaviour == "spawn") {
      (void)platform::testing::start_detached(
          FAULTY_VORN_EXE, {"--linger", held + "-" + std::to_string(n), nth, "plain"});
    } else {
      (void)platform::create_dir_all(home);
      (void)platform::write_file(platform::join_path(home, "late-" + std::to_string(n)), "");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  sleep_for_good();
}

// How a lingering child leaves the tool: "stay" beside it, "session" or
// "group" of its own, "daemon" (started by a child that starts it in a
// session of its own and exits), "suite_group" (in the suite's own process
// group, POSIX only), "noenv" (in a session of its own, environment
// cleared); and how it then lives (linger's behaviour).
struct Leaving {
  const char* how = "stay";
  const char* behaviour = "plain";
};

platform::Status start_lingering(Leaving leaving, const std::vector<std::string>& args) {
  using Way = platform::testing::Leaving;
  const std::string how = leaving.how;
  if (how == "daemon")
    return platform::testing::start_detached(FAULTY_VORN_EXE,
                                             {"--leave", args[1], args[2], args[3]});
  if (how == "suite_group") {
    // The tool's parent is its run's watcher on Linux, whose parent is the suite.
    auto watcher = platform::testing::parent_of(platform::process_id());
    if (!watcher) return watcher.error();
    auto suite = platform::testing::parent_of(watcher.value());
    if (!suite) return suite.error();
    auto group = platform::testing::process_group_of(suite.value());
    if (!group) return group.error();
    return platform::testing::start_left(FAULTY_VORN_EXE, args, Way::join_group, group.value());
  }
  const Way way = how == "session" ? Way::new_session
                  : how == "group" ? Way::new_group
                  : how == "noenv" ? Way::no_environment
                                   : Way::stay;
  return platform::testing::start_left(FAULTY_VORN_EXE, args, way);
}

// Starts a child that lingers, as a tool that leaves a helper running in the
// background, and returns once the child holds its file.
void leave_child(Leaving leaving = {}) {
  const std::string id = std::to_string(platform::process_id());
  const std::string held =
      platform::join_path(platform::get_env("HOME").value_or(""), ".lingering-" + id);
  const std::string pid_file =
      platform::join_path(platform::get_env("FAULTY_VORN_PIDS").value_or(""), "child-of-" + id);
  auto started = start_lingering(leaving, {"--linger", held, pid_file, leaving.behaviour});
  if (!started) {
    say("faulty_vorn: cannot leave a child: " + started.error().describe() + "\n");
    return;
  }
  while (true) {
    const platform::Result<bool> there = platform::exists(pid_file);
    if (!there.ok()) {
      say("faulty_vorn: cannot see the child start: " + there.error().describe() + "\n");
      return;
    }
    if (there.value()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Leaves a file named by its process id, holding it, in FAULTY_VORN_PIDS
// when that is set.
void note_pid() {
  const auto dir = platform::get_env("FAULTY_VORN_PIDS");
  if (!dir || dir->empty()) return;
  const std::string pid = std::to_string(platform::process_id());
  (void)platform::write_file(platform::join_path(*dir, pid), pid);
}

// Writes to one stream without end: a tool gone wild.
[[noreturn]] void flood(platform::StdStream stream) {
  const std::string chunk(65536, 'x');
  while (platform::write_std(stream, chunk).ok()) {
  }
  std::_Exit(0);  // the reader has gone
}

// Writes to both streams without end, in turns.
[[noreturn]] void flood_both() {
  const std::string chunk(65536, 'x');
  while (platform::write_std(platform::StdStream::out, chunk).ok() &&
         platform::write_std(platform::StdStream::err, chunk).ok()) {
  }
  std::_Exit(0);  // the reader has gone
}

// The same flood, on standard output, where every 16 bytes are a line that
// holds its own offset in the stream (15 hexadecimal digits), so that any
// piece of it shows where it lay.
[[noreturn]] void flood_numbered() {
  std::string chunk(65536, '\n');
  for (std::uint64_t offset = 0;; offset += chunk.size()) {
    for (std::size_t line = 0; line < chunk.size(); line += 16)
      std::snprintf(&chunk[line], 16, "%015" PRIx64, offset + std::uint64_t{line});
    for (std::size_t line = 15; line < chunk.size(); line += 16) chunk[line] = '\n';
    if (!platform::write_std(platform::StdStream::out, chunk).ok()) break;
  }
  std::_Exit(0);  // the reader has gone
}

// One byte less than the suite lets a stream hold (HOOKRUN_MAX_OUTPUT, or
// its default), to each stream, every byte 0xFF: no UTF-8, so each becomes a
// three-byte U+FFFD when the suite decodes it.
void invalid_to_just_under_the_bound() {
  const auto set = platform::get_env(suite::max_output_setting);
  const std::size_t bound =
      set ? static_cast<std::size_t>(std::stoull(*set)) : suite::default_max_output;
  const std::string bytes(bound - 1, '\xFF');
  (void)platform::write_std(platform::StdStream::out, bytes);
  (void)platform::write_std(platform::StdStream::err, bytes);
}

// What plants_links plants, with every record path it can reach before the
// suite does: in each numbered folder of the records beside the home, a
// `stdout` that links to the file FAULTY_VORN_TARGET and a `stderr` file of
// its own, and the next run's folder as a link to the folder that holds
// that file. Each link that is
// there afterwards (Wine can report a link made and make none) is noted as
// a file in FAULTY_VORN_PIDS.
void plant_links() {
  namespace fs = std::filesystem;
  const fs::path target = platform::get_env("FAULTY_VORN_TARGET").value_or("");
  const fs::path records = platform::get_env("HOME").value_or("") + ".runs";
  const auto notes = platform::get_env("FAULTY_VORN_PIDS");
  std::error_code ignored;
  std::vector<fs::path> links;
  unsigned last = 0;
  for (const auto& entry : fs::directory_iterator(records, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!entry.is_directory(ignored) || entry.is_symlink(ignored)) continue;
    last = std::max(last, static_cast<unsigned>(std::stoul(name)));
    links.push_back(entry.path() / "stdout");
    fs::create_symlink(target, links.back(), ignored);
    // And a file of its own where the run's stderr goes, which the suite
    // must leave as it is.
    const fs::path planted = entry.path() / "stderr";
    if (!fs::exists(fs::symlink_status(planted, ignored)))
      std::ofstream(planted, std::ios::binary) << "planted by the tool\n";
  }
  links.push_back(records / std::to_string(last + 1));
  fs::create_directory_symlink(target.parent_path(), links.back(), ignored);
  for (const fs::path& link : links) {
    if (!fs::is_symlink(fs::symlink_status(link, ignored)) || !notes) continue;
    const std::string note = "link-" + std::to_string(platform::process_id()) + "-" +
                             link.parent_path().filename().string() + "-" +
                             link.filename().string();
    (void)platform::write_file(platform::join_path(*notes, note), link.string());
  }
}

// Leaves in the home, once, a chain of folders deeper than a removal that
// recurses could take: 10,000 levels on POSIX, 300 on Windows, where under
// Wine each level costs more than the one above it (FAULTY_VORN_DEPTH to
// change it; at most as many as the system's paths allow).
void leave_deep_tree() {
  const std::string root =
      platform::join_path(platform::get_env("HOME").value_or(""), ".deep-tree");
  if (!platform::create_dir(root)) return;  // there already
  const std::string depth = platform::get_env("FAULTY_VORN_DEPTH")
                                .value_or(platform::path_separator() == '/' ? "10000" : "300");
  (void)platform::testing::make_deep_tree(root, std::stoull(depth));
}

// One run as a fault sees it.
struct Run {
  std::vector<std::string> args;
  std::string command;
  bool check = false;
  bool idle = false;
  std::optional<std::string> perch;  // known once the input is read
  bool had_idle_ready = false;
  bool had_has_messages = false;
  int code = 0;  // the stand-in's, once it has run
  std::string marker(const char* name) const {
    return platform::join_path(perch.value_or(""), name);
  }
};

// A fault acts at one of three moments: before the input is read, after it
// (instead of running the stand-in), or after the stand-in ran, when it may
// change the code. A step that returns a code ends the run with it.
using Step = std::optional<int> (*)(Run&);
struct Fault {
  std::string_view name;
  Step before_input = nullptr;
  Step after_input = nullptr;
  Step after_run = nullptr;
  // The stand-in's output is not passed on: the fault writes its own.
  bool replaces_output = false;
};

constexpr std::optional<int> go_on = std::nullopt;

std::optional<int> left(Leaving leaving) {
  leave_child(leaving);
  return go_on;
}

const Fault faults[] = {
    {"exits_before_reading", [](Run&) -> std::optional<int> { return 0; }},
    // Only after the message has been read, as a real tool finds its disk
    // full: failing before would race the suite's write of it (a broken pipe).
    {"deliver_disk_full", nullptr,
     [](Run& r) -> std::optional<int> {
       if (r.command != "deliver") return go_on;
       say("vorn: disk full\n");
       return 1;
     }},
    {"check_exit_1", nullptr, nullptr,
     [](Run& r) -> std::optional<int> {
       if (r.check) r.code = 1;
       return go_on;
     }},
    {"idle_extra_newline", nullptr, nullptr,
     [](Run& r) -> std::optional<int> {
       if (r.idle) (void)platform::write_std(platform::StdStream::out, "\n");
       return go_on;
     }},
    {"check_keeps_idle_ready", nullptr, nullptr,
     [](Run& r) -> std::optional<int> {
       if (r.check && r.had_idle_ready) (void)platform::write_file(r.marker(".idle-ready"), "");
       return go_on;
     }},
    {"idle_no_idle_ready", nullptr, nullptr,
     [](Run& r) -> std::optional<int> {
       if (r.idle && r.perch && !r.had_idle_ready)
         platform::remove_dir_all(r.marker(".idle-ready"));
       return go_on;
     }},
    {"check_deletes_row", nullptr, nullptr,
     [](Run& r) -> std::optional<int> {
       if (r.check && r.perch)
         on_spool(*r.perch, "DELETE FROM messages WHERE delivered = 1", false);
       return go_on;
     }},
    {"check_keeps_has_messages", nullptr, nullptr,
     [](Run& r) -> std::optional<int> {
       if (r.check && r.had_has_messages) (void)platform::write_file(r.marker(".has-messages"), "");
       return go_on;
     }},
    // A .has-messages that is a link to itself cannot be looked up at all,
    // which must not pass for its absence.
    {"check_loops_has_messages", nullptr, nullptr,
     [](Run& r) -> std::optional<int> {
       if (r.check && r.perch) {
         std::error_code ignored;
         std::filesystem::remove(r.marker(".has-messages"), ignored);
         std::filesystem::create_symlink(".has-messages", r.marker(".has-messages"), ignored);
       }
       return go_on;
     }},
    {"idle_consumes_inbox", nullptr, nullptr,
     [](Run& r) -> std::optional<int> {
       const std::string inbox = r.marker("inbox");
       auto names = platform::list_dir(inbox);
       if (r.idle && r.perch && names) {
         for (const std::string& name : names.value()) {
           if (name.ends_with(".msg")) platform::remove_dir_all(platform::join_path(inbox, name));
         }
       }
       return go_on;
     }},
    {"check_no_session_cache", nullptr, nullptr,
     [](Run& r) -> std::optional<int> {
       if (r.check) platform::remove_dir_all(platform::join_path(vornery_dir(), ".session-cache"));
       return go_on;
     }},
    {"idle_reprints_body", nullptr, nullptr,
     [](Run& r) -> std::optional<int> {
       if (r.idle && r.perch)
         on_spool(*r.perch, "SELECT body FROM messages WHERE delivered = 1", true);
       return go_on;
     }},
    // What the session cache, the spool or the inbox are turned into
    // after hook-check (hook-idle for the inbox) has run.
    {"cache_fifo", nullptr, nullptr,
     [](Run& r) -> std::optional<int> {
       if (!r.check) return go_on;
       std::error_code ignored;
       std::filesystem::remove(session_cache(), ignored);
       if (auto made = platform::testing::make_fifo(session_cache()); !made)
         say("faulty_vorn: " + made.error().describe() + "\n");
       return go_on;
     }},
    {"cache_dev_zero", nullptr, nullptr,
     [](Run& r) -> std::optional<int> {
       if (r.check) replace_with_link(session_cache(), "/dev/zero");
       return go_on;
     }},
    // Sparse: quick to make, and 512 MiB to whoever reads it.
    {"cache_huge", nullptr, nullptr,
     [](Run& r) -> std::optional<int> {
       std::error_code ignored;
       if (r.check)
         std::filesystem::resize_file(session_cache(), std::uintmax_t{512} << 20, ignored);
       return go_on;
     }},
    // A file outside the home that would pass the checks.
    {"cache_links_out", nullptr, nullptr,
     [](Run& r) -> std::optional<int> {
       if (r.check) replace_with_link(session_cache(), outside("secret"));
       return go_on;
     }},
    // The cache moved elsewhere in the home and linked to from its place:
    // still the tool's own file.
    {"cache_links_within", nullptr, nullptr,
     [](Run& r) -> std::optional<int> {
       if (!r.check) return go_on;
       std::error_code ignored;
       std::filesystem::rename(session_cache(), platform::join_path(vornery_dir(), "moved-cache"),
                               ignored);
       replace_with_link(session_cache(), "moved-cache");
       return go_on;
     }},
    {"cache_invalid_utf8", nullptr, nullptr,
     [](Run& r) -> std::optional<int> {
       if (!r.check) return go_on;
       std::ofstream(session_cache(), std::ios::binary | std::ios::app) << "\xFF";
       return go_on;
     }},
    // The spool is a link to a database outside the home, in WAL mode.
    {"spool_links_out", nullptr, nullptr,
     [](Run& r) -> std::optional<int> {
       if (!r.check || !r.perch) return go_on;
       write_delivered_spool(outside("spool.db"));
       replace_with_link(r.marker("spool.db"), outside("spool.db"));
       note_outside();
       return go_on;
     }},
    // The perch is a link to a folder outside the home that holds such a
    // spool.
    {"perch_links_out", nullptr, nullptr,
     [](Run& r) -> std::optional<int> {
       if (!r.check || !r.perch) return go_on;
       std::error_code ignored;
       std::filesystem::create_directory(outside("perch"), ignored);
       write_delivered_spool(platform::join_path(outside("perch"), "spool.db"));
       std::filesystem::rename(*r.perch, *r.perch + ".moved", ignored);
       replace_with_link(*r.perch, outside("perch"));
       note_outside();
       return go_on;
     }},
    {"spool_endless_view", nullptr, nullptr,
     [](Run& r) -> std::optional<int> {
       if (r.check && r.perch) write_endless_spool(r.marker("spool.db"));
       return go_on;
     }},
    // One entry past the suite's bound, none of them a message file.
    {"inbox_floods", nullptr, nullptr,
     [](Run& r) -> std::optional<int> {
       if (!r.idle || !r.perch) return go_on;
       for (int i = 0; i <= 10000; ++i)
         (void)platform::write_file(
             platform::join_path(r.marker("inbox"), "flood-" + std::to_string(i)), "");
       return go_on;
     }},
    {"killed_by_signal", nullptr, nullptr, [](Run&) -> std::optional<int> { std::abort(); }},
    // An access violation, through a null pointer the compiler cannot see.
    {"crashes", nullptr, nullptr,
     [](Run&) -> std::optional<int> {
       volatile int* volatile null_pointer = nullptr;
       *null_pointer = 1;
       return go_on;
     }},
    {"leaves_child", nullptr, nullptr,
     [](Run&) -> std::optional<int> {
       leave_child();
       return go_on;
     }},
    {"deep_tree", nullptr, nullptr,
     [](Run&) -> std::optional<int> {
       leave_deep_tree();
       return go_on;
     }},
    // Every run writes without end, to one stream.
    {"floods_stdout", nullptr, [](Run&) -> std::optional<int> { flood(platform::StdStream::out); }},
    {"floods_stderr", nullptr, [](Run&) -> std::optional<int> { flood(platform::StdStream::err); }},
    {"floods_numbered", nullptr, [](Run&) -> std::optional<int> { flood_numbered(); }},
    // Links in the records what the suite has not written yet; hook-check
    // then exits 1, so that the test fails and its records are kept.
    {"plants_links", nullptr, nullptr,
     [](Run& r) -> std::optional<int> {
       plant_links();
       if (r.check) r.code = 1;
       return go_on;
     }},
    // Leaves a file of 64 MiB and a byte in the home, more than a copy of it
    // takes; hook-check then exits 1, so that the test fails and its records
    // are kept.
    {"fills_home", nullptr, nullptr,
     [](Run& r) -> std::optional<int> {
       const std::string fill = platform::join_path(platform::get_env("HOME").value_or(""), "fill");
       (void)platform::write_file(fill, std::string((std::size_t{64} << 20) + 1, 'f'));
       if (r.check) r.code = 1;
       return go_on;
     }},
    // Every run says what it waits for, then hangs for good: a tool stuck on
    // a lock.
    {"waits_for_lock", nullptr,
     [](Run&) -> std::optional<int> {
       say("vorn: waiting for the spool lock held by pid 4242\n");
       note_pid();
       sleep_for_good();
     }},
    {"floods_both", nullptr, [](Run&) -> std::optional<int> { flood_both(); }},
    // Every run's output, on both streams, is invalid UTF-8 just under the
    // bound, which a check then quotes.
    {"invalid_just_under_bound", nullptr, nullptr,
     [](Run&) -> std::
                  optional<int> {
                    invalid_to_just_under_the_bound();
                    return go_on;
                  },
     true},
    // Every run hangs for good once it has read its input.
    {"hangs", nullptr,
     [](Run&) -> std::
                  optional<int> {
                    note_pid();
                    sleep_for_good();
                  }},
};

// The faults of what a run leaves running, a table of their own.
const Fault leaving_faults[] = {
    // Each run leaves a child that has left its process group or session, or
    // lives on as it likes: each is ended with its run.
    {"leaves_session_child", nullptr, nullptr,
     [](Run&) -> std::optional<int> { return left(Leaving{"session"}); }},
    {"leaves_group_child", nullptr, nullptr,
     [](Run&) -> std::optional<int> { return left(Leaving{"group"}); }},
    {"leaves_daemon", nullptr, nullptr,
     [](Run&) -> std::optional<int> { return left(Leaving{"daemon"}); }},
    {"leaves_child_in_suite_group", nullptr, nullptr,
     [](Run&) -> std::optional<int> { return left(Leaving{"suite_group"}); }},
    {"leaves_child_without_environment", nullptr, nullptr,
     [](Run&) -> std::optional<int> { return left(Leaving{"noenv"}); }},
    {"leaves_stopped_child", nullptr, nullptr,
     [](Run&) -> std::optional<int> {
       return left(Leaving{"session", "stop"});
     }},
    {"leaves_child_ignoring_sigterm", nullptr, nullptr,
     [](Run&) -> std::optional<int> {
       return left(Leaving{"session", "ignore_term"});
     }},
    {"leaves_forking_child", nullptr, nullptr,
     [](Run&) -> std::optional<int> {
       return left(Leaving{"session", "spawn"});
     }},
    {"leaves_late_writer", nullptr, nullptr,
     [](Run&) -> std::optional<int> {
       return left(Leaving{"session", "write"});
     }},
    // hook-check leaves a child in a session of its own and exits 1.
    {"check_exit_1_leaving_child", nullptr, nullptr,
     [](Run& r) -> std::optional<int> {
       if (!r.check) return go_on;
       leave_child(Leaving{"session"});
       r.code = 1;
       return go_on;
     }},
    // Each run leaves a child in a session of its own, then ends its own
    // parent (its run's watcher on Linux) and hangs.
    {"ends_its_watcher", nullptr, nullptr,
     [](Run&) -> std::optional<int> {
       leave_child(Leaving{"session"});
       if (auto ended = platform::testing::end_parent(); !ended)
         say("faulty_vorn: cannot end its parent: " + ended.error().describe() + "\n");
       sleep_for_good();
     }},
};

const std::span<const Fault> fault_tables[] = {faults, leaving_faults};

const Fault* find_fault(std::string_view name) {
  for (std::span<const Fault> table : fault_tables) {
    for (const Fault& f : table) {
      if (f.name == name) return &f;
    }
  }
  return nullptr;
}

int run(int argc, char** argv) {
  Run r;
  r.args.assign(argv, argv + argc);
  const std::vector<std::string>& args = r.args;
  if (args.size() == 5 && args[1] == "--linger") return linger(args[2], args[3], args[4]);
  // A daemon's first child: starts the lingering one in a session of its
  // own, and exits once it runs.
  if (args.size() == 5 && args[1] == "--leave") {
    const std::vector<std::string> lingering = {"--linger", args[2], args[3], args[4]};
    if (!start_lingering({"session"}, lingering)) return 2;
    while (!present(args[3])) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
  }
  if (args.size() == 2 && args[1] == "--list-faults") {
    std::string names;
    for (std::span<const Fault> table : fault_tables) {
      for (const Fault& f : table) names += std::string(f.name) + "\n";
    }
    return platform::write_std(platform::StdStream::out, names).ok() ? 0 : 1;
  }
  const std::string fault_name = platform::get_env("FAULTY_VORN_FAULT").value_or("");
  const Fault none{};
  const Fault* fault = fault_name.empty() ? &none : find_fault(fault_name);
  if (!fault) {
    say("faulty_vorn: unknown fault " + fault_name + "\n");
    return 99;
  }
  r.command = args.size() >= 2 ? args[1] : "";
  r.check = r.command == "hook-check";
  r.idle = r.command == "hook-idle";

  if (const auto homes = platform::get_env("FAULTY_VORN_HOMES")) {
    (void)platform::write_file(platform::join_path(*homes, std::to_string(platform::process_id())),
                               platform::get_env("QEV_HOME").value_or(""));
  }
  if (const auto delay = platform::get_env("FAULTY_VORN_DELAY_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay->c_str())));
  if (hangs(r.command)) {
    note_pid();
    sleep_for_good();
  }
  if (fault->before_input) {
    if (auto code = fault->before_input(r)) return *code;
  }

  auto read = platform::read_stdin();
  const std::string input = read ? std::move(read).value() : std::string();
  if (fault->after_input) {
    if (auto code = fault->after_input(r)) return *code;
  }
  r.perch = find_perch(args);
  r.had_idle_ready = r.perch && present(r.marker(".idle-ready"));
  r.had_has_messages = r.perch && present(r.marker(".has-messages"));

  platform::Command real{FAULTY_VORN_REAL_EXE, {args.begin() + 1, args.end()}, {}};
  auto ran = platform::run_process(real, input);
  if (!ran) {
    say("faulty_vorn: cannot run the stand-in: " + ran.error().error.describe() + "\n");
    return 1;
  }
  const platform::ChildOutput& child = ran.value();
  if (!fault->replaces_output) {
    (void)platform::write_std(platform::StdStream::out, child.out);
    (void)platform::write_std(platform::StdStream::err, child.err);
  }
  r.code = child.code.value_or(-1);
  if (fault->after_run) {
    if (auto code = fault->after_run(r)) return *code;
  }
  if (r.code == -1) std::abort();  // the stand-in itself died by a signal
  return r.code;
}

}  // namespace

int main(int argc, char** argv) {
  platform::init_process();
  // An exit code of its own, which no fault gives, for a helper that failed
  // rather than a fault that it injected.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    say(std::string("faulty_vorn: ") + e.what() + "\n");
  } catch (...) {
    say("faulty_vorn: unknown exception\n");
  }
  return 98;
}
