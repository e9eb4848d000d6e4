// The suite's seven test names, in the byte order of a listing; what the
// end-to-end tests expect the suite to report, written once for all of them.
#pragma once

namespace e2e {

inline constexpr const char* suite_test_names[] = {
    "full_hook_chain_deliver_check_idle", "hook_check_clears_idle_ready",
    "hook_check_drains_pending_message",  "hook_check_no_messages_returns_empty",
    "hook_idle_leaves_messages_for_poll", "hook_idle_sets_idle_ready",
    "session_cache_populated_on_lookup",
};

}  // namespace e2e
