// End-to-end tests of the vorn tool's hook chain: each test lays out a
// throw-away sandbox home, runs the tool in it and checks what it did.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "runner/capture/capture.h"
#include "runner/core/descriptor.h"
#include "runner/core/env.h"
#include "runner/engine/entry.h"
#include "runner/engine/main_entry.h"
#include "tests/suite_fixtures.h"
#include "tests/suite_settings.h"

namespace suite {
namespace {

// ---------------------------------------------------------------- tests

// A test is its body and, on the line above it, SUITE_TEST(name): nothing
// else. The registry below lists every test so registered, by name, with
// the line of its name.

SUITE_TEST(hook_check_no_messages_returns_empty);
void hook_check_no_messages_returns_empty() {
  const SandboxHome home = MUST(make_sandbox_home());
  // The perch gets no spool database and no message file from this test, so the hook runs against
  // an agent with nothing waiting and must still exit 0.
  MUST(make_perch(home.path(), "empty-agent", "test-session-empty-001"));
  HookOutput out = MUST(run_hook_check(home.path(), "test-session-empty-001"));
  CHECK_EQ_MSG(out.code, 0, "hook-check should always exit 0");
  // A failed check ends the test, so the output it quotes is moved into its
  // message, not copied: it may be megabytes.
  CHECK(is_blank(out.stdout_text),
        "hook-check with no messages should produce empty stdout, got: " +
            std::move(out.stdout_text));
}

// The message is planted directly in the spool, so this test covers the drain without depending on
// the deliver command. full_hook_chain_deliver_check_idle covers the same path with a message the
// tool delivered itself.
SUITE_TEST(hook_check_drains_pending_message);
void hook_check_drains_pending_message() {
  const SandboxHome home = MUST(make_sandbox_home());
  const std::string perch = MUST(make_perch(home.path(), "msg-agent", "test-session-msg-002"));
  SpoolDb writer = MUST(SpoolDb::open(home.path(), perch));
  MUST(writer.execute_batch(create_messages_table));
  MUST(writer.insert("friend", "Hello from integration test", 0, 0));
  // The writer is closed before the tool starts, so the hook works on a finished database and not
  // beside an open connection of the test.
  MUST(writer.close());
  // Inserting a row by hand leaves no sentinel behind, so the test writes one. Without it, the
  // check below that the hook clears the sentinel would prove nothing.
  MUST(platform::write_file(platform::join_path(perch, ".has-messages"), ""));
  HookOutput out = MUST(run_hook_check(home.path(), "test-session-msg-002"));
  CHECK_EQ_MSG(out.code, 0, "hook-check should always exit 0");
  // The next two checks read the same string again. That works only while a message argument, with
  // its std::move, is evaluated after its check has failed, because the failure then ends the
  // test.
  CHECK(contains(out.stdout_text, "hookSpecificOutput"),
        "hook-check should output hookSpecificOutput JSON, got: " + std::move(out.stdout_text));
  CHECK(contains(out.stdout_text, "Hello from integration test"),
        "hook-check should include message body in output, got: " + std::move(out.stdout_text));
  CHECK(contains(out.stdout_text, "vorn_messages"),
        "hook-check should wrap messages in vorn_messages XML, got: " + std::move(out.stdout_text));
  CHECK(!MUST(platform::exists(platform::join_path(perch, ".has-messages"))),
        ".has-messages sentinel should be cleared after hook-check drain");
  // A fresh connection, opened after the tool has exited, reads the state the tool left on disk.
  SpoolDb reader = MUST(SpoolDb::open(home.path(), perch));
  // The two counts belong together: a hook that deleted the row would also leave 0 pending, but
  // then the delivered count would be 0 instead of 1.
  CHECK_EQ_MSG(MUST(reader.query_int(count_delivered)), 1,
               "spool message should be marked delivered after hook-check");
  CHECK_EQ_MSG(MUST(reader.query_int(count_pending)), 0,
               "no pending messages should remain after hook-check");
  MUST(reader.close());
}

SUITE_TEST(hook_check_clears_idle_ready);
void hook_check_clears_idle_ready() {
  const SandboxHome home = MUST(make_sandbox_home());
  const std::string perch = MUST(make_perch(home.path(), "idle-agent", "test-session-idle-003"));
  const std::string idle_ready = platform::join_path(perch, ".idle-ready");
  MUST(platform::write_file(idle_ready, ""));
  // Confirms the starting state, so that the file's absence after the run is the hook's doing and
  // not a failed setup.
  CHECK_EXPR(MUST(platform::exists(idle_ready)), "perch.join(\".idle-ready\").exists()");
  const HookOutput out = MUST(run_hook_check(home.path(), "test-session-idle-003"));
  CHECK_EQ(out.code, 0);
  CHECK(!MUST(platform::exists(idle_ready)),
        ".idle-ready should be cleared by hook-check (agent is busy)");
}

SUITE_TEST(hook_idle_sets_idle_ready);
void hook_idle_sets_idle_ready() {
  const SandboxHome home = MUST(make_sandbox_home());
  const std::string perch =
      MUST(make_perch(home.path(), "idle-set-agent", "test-session-idle-004"));
  const std::string idle_ready = platform::join_path(perch, ".idle-ready");
  // The marker must be absent first, otherwise its presence after the run would not show that
  // hook-idle created it.
  CHECK_EXPR(!MUST(platform::exists(idle_ready)), "!perch.join(\".idle-ready\").exists()");
  const HookOutput out = MUST(run_hook_idle(home.path(), "test-session-idle-004"));
  CHECK_EQ_MSG(out.code, 0, "hook-idle should always exit 0");
  CHECK(MUST(platform::exists(idle_ready)), ".idle-ready should be set by hook-idle");
}

// Here the message is a file in the perch's inbox, not a spool row. The hook has to leave it
// alone, print nothing and still set the idle marker.
SUITE_TEST(hook_idle_leaves_messages_for_poll);
void hook_idle_leaves_messages_for_poll() {
  const SandboxHome home = MUST(make_sandbox_home());
  const std::string perch =
      MUST(make_perch(home.path(), "idle-drain-agent", "test-session-idle-drain-005"));
  const platform::WallTime now = MUST(platform::wall_clock());
  const std::string inbox = platform::join_path(perch, "inbox");
  const std::string content = message_file_content("late-sender", "Late message for idle drain");
  MUST(platform::write_file(platform::join_path(inbox, message_file_name(now, 99999)), content));
  HookOutput out = MUST(run_hook_idle(home.path(), "test-session-idle-drain-005"));
  CHECK_EQ(out.code, 0);
  CHECK(out.stdout_text.empty(),
        "hook-idle should produce no stdout (Stop has no hookSpecificOutput), got: " +
            std::move(out.stdout_text));
  const std::size_t remaining =
      count_message_files(MUST(list_dir_in_home(home.path(), inbox, max_inbox_entries)));
  // Exactly 1 rules out both a consumed message (0) and a duplicated one (2).
  CHECK_EQ_MSG(remaining, 1, "inbox message should remain for poll to deliver");
  CHECK(MUST(platform::exists(platform::join_path(perch, ".idle-ready"))),
        ".idle-ready should be set after hook-idle completes");
}

SUITE_TEST(session_cache_populated_on_lookup);
void session_cache_populated_on_lookup() {
  const SandboxHome home = MUST(make_sandbox_home());
  MUST(make_perch(home.path(), "cache-agent", "test-session-cache-006"));
  const std::string cache = join(home.path(), {".qev", "vornery", ".session-cache"});
  // The perch already exists at this point, so this also shows that making one does not fill the
  // cache, and that the lookup in hook-check does.
  CHECK(!MUST(platform::exists(cache)), "session cache should not pre-exist");
  const HookOutput out = MUST(run_hook_check(home.path(), "test-session-cache-006"));
  CHECK_EQ(out.code, 0);
  CHECK(MUST(platform::exists(cache)), "session cache should be populated after hook-check lookup");
  const std::string text = MUST(read_text_in_home(home.path(), cache, max_session_cache));
  // Both halves of the mapping are looked for as substrings, so the test does not pin down the
  // layout of the cache file.
  CHECK(contains(text, "test-session-cache-006"),
        "session cache should contain the session_id, got: " + text);
  CHECK(contains(text, "cache-agent"),
        "session cache should map session_id to vorn_id, got: " + text);
}

// The three commands run in the order of an agent's turn, and each step checks the markers the
// previous one left. Deliver addresses the perch by agent name, while both hooks find it by
// session id.
SUITE_TEST(full_hook_chain_deliver_check_idle);
void full_hook_chain_deliver_check_idle() {
  const SandboxHome home = MUST(make_sandbox_home());
  const std::string perch = MUST(make_perch(home.path(), "chain-agent", "test-session-chain-007"));
  const std::string has_messages = platform::join_path(perch, ".has-messages");
  const std::string idle_ready = platform::join_path(perch, ".idle-ready");
  const HookOutput delivered =
      MUST(run_deliver(home.path(), "chain-agent", "test-sender", "Chain test message\n"));
  CHECK_EQ_MSG(delivered.code, 0, "deliver should exit 0, stderr: " + delivered.stderr_text);
  CHECK(MUST(platform::exists(has_messages)), ".has-messages should be set after deliver");
  HookOutput checked = MUST(run_hook_check(home.path(), "test-session-chain-007"));
  CHECK_EQ(checked.code, 0);
  CHECK(contains(checked.stdout_text, "Chain test message"),
        "hook-check should output the delivered message, got: " + std::move(checked.stdout_text));
  CHECK_EXPR(!MUST(platform::exists(has_messages)), "!perch.join(\".has-messages\").exists()");
  // No idle hook has run yet, so the marker found at the end of the test must come from the
  // hook-idle call below.
  CHECK_EXPR(!MUST(platform::exists(idle_ready)), "!perch.join(\".idle-ready\").exists()");
  const HookOutput idled = MUST(run_hook_idle(home.path(), "test-session-chain-007"));
  CHECK_EQ(idled.code, 0);
  CHECK(!contains(idled.stdout_text, "Chain test message"),
        "hook-idle should NOT re-output already drained messages");
  CHECK(MUST(platform::exists(idle_ready)), ".idle-ready should be set after hook-idle");
}

// ---------------------------------------------------------------- registry

// Every line that holds no registration.
template <std::size_t Line>
constexpr Registration registered(SourceLine<Line>) {
  // The empty name marks the line as holding no test. A non-template overload for one particular
  // SourceLine is preferred to this template, so a registered line yields its own entry.
  return {};
}

// The registrations of lines 0 to N - 1, in ascending byte order of name.
template <std::size_t... Lines>
constexpr auto registrations(std::index_sequence<Lines...>) {
  // The array size must be a constant, so the lines are counted in a first pass and collected in a
  // second. Both use the same test for a name, so next ends at count and never runs past the
  // array.
  constexpr std::size_t count = ((registered(SourceLine<Lines>{}).name ? 1 : 0) + ... + 0);
  std::array<Registration, count> found{};
  std::size_t next = 0;
  for (const Registration& r : {registered(SourceLine<Lines>{})...}) {
    if (r.name) found[next++] = r;
  }
  // Comparing through string_view orders the text; comparing the bare pointers would order
  // addresses. Thus full_hook_chain_deliver_check_idle, last in the source, comes first.
  std::sort(found.begin(), found.end(), [](const Registration& a, const Registration& b) {
    return std::string_view(a.name) < std::string_view(b.name);
  });
  return found;
}

// The column of a test's name: after "void ".
constexpr std::size_t name_column = 6;

template <std::size_t N>
constexpr std::array<runner::TestDescriptor, N> describe_tests(
    const std::array<Registration, N>& found) {
  std::array<runner::TestDescriptor, N> tests{};
  for (std::size_t i = 0; i < N; ++i) {
    runner::TestDescriptor& desc = tests[i];
    desc.name = found[i].name;
    desc.source_path = source_path;
    desc.start_line = found[i].line;
    desc.start_col = name_column;
    desc.end_line = found[i].line;
    // The end column is one past the name's last character: hook_idle_sets_idle_ready has 25
    // characters, so it spans columns 6 to 31, with 31 excluded.
    desc.end_col = name_column + std::char_traits<char>::length(found[i].name);
    desc.kind = runner::TestKind::integration;
    desc.test_fn = found[i].fn;
  }
  return tests;
}

// The sequence stops just before this line's own number, so a test registered below this
// declaration would be left out. Keep new tests above it.
constexpr auto tests = describe_tests(registrations(std::make_index_sequence<__LINE__>{}));

// The addresses are usable in a constant expression because tests has static storage duration,
// which also keeps them valid for the whole run.
constexpr auto test_pointers = [] {
  std::array<const runner::TestDescriptor*, tests.size()> pointers{};
  for (std::size_t i = 0; i < tests.size(); ++i) pointers[i] = &tests[i];
  return pointers;
}();

// Comparing neighbours is enough, and equality counts as a failure. Since the list is already
// sorted, only a repeated name can make this false.
constexpr bool names_ascend() {
  for (std::size_t i = 1; i < test_pointers.size(); ++i) {
    if (std::string_view(test_pointers[i - 1]->name) >= std::string_view(test_pointers[i]->name))
      return false;
  }
  return true;
}
static_assert(names_ascend(), "every test has a name of its own");

}  // namespace

// The span owns nothing; it views test_pointers. Being constinit, it is ready before any dynamic
// initialisation runs.
constinit const std::span<const runner::TestDescriptor* const> registry{test_pointers};

}  // namespace suite

#ifndef HOOK_CHAIN_NO_MAIN
int main(int argc, char** argv) {
  platform::init_process();
  platform::init_args(argc, argv);
  // The suite's own settings: a bad one stops the run as the runner's do.
  auto settings = suite::read_suite_settings(runner::process_env());
  // The value is read right after this block, so the error path relies on stop_runner not
  // returning.
  if (!settings.ok()) {
    runner::set_current_thread_name("main");
    runner::engine::stop_runner(settings.error());
  }
  // The settings have to be in place before the runner starts, since the tests run inside the call
  // that follows.
  suite::set_suite_settings(settings.value());
  runner::test_main_static(suite::registry.data(), suite::registry.size());
  // Reached only if the runner returns; no result of the run is passed on from here.
  return 0;
}
#endif
