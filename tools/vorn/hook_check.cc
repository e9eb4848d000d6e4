// hook-check: the host is about to prompt the agent, so the agent is busy;
// waiting spool messages are printed for the host and marked delivered.
#include <utility>

#include "tools/vorn/commands.h"
#include "tools/vorn/data_dir.h"
#include "tools/vorn/diag.h"
#include "tools/vorn/files.h"
#include "tools/vorn/hook_target.h"
#include "tools/vorn/message_block.h"
#include "tools/vorn/perch.h"
#include "tools/vorn/session_cache.h"
#include "tools/vorn/spool.h"

namespace vorn {
namespace {

constexpr const char* not_marked =
    "messages shown but not marked delivered; they may be shown again";

void clear_marker(const std::string& perch, const char* name) {
  if (auto removed = remove_file(platform::join_path(perch, name)); !removed) {
    say(std::string("cannot clear ") + name, removed.error());
  }
}

// Rolls the spool's open transaction back when it goes out of scope, unless
// it committed: every way out of drain_spool leaves the rows as they were.
class RollbackGuard {
 public:
  explicit RollbackGuard(Spool& spool) : spool_(&spool) {}
  RollbackGuard(const RollbackGuard&) = delete;
  RollbackGuard& operator=(const RollbackGuard&) = delete;
  ~RollbackGuard() { rollback(); }

  // A failed commit leaves the transaction open for rollback().
  platform::Status commit() {
    platform::Status committed = spool_->commit();
    if (committed) spool_ = nullptr;
    return committed;
  }
  void rollback() noexcept {
    if (spool_ != nullptr) std::exchange(spool_, nullptr)->rollback();
  }

 private:
  Spool* spool_;
};

// Prints the pending rows and marks exactly those delivered. The write lock
// is held from reading to committing, so two runs never hand out one row
// twice, and a deliver waiting on the lock raises .has-messages only after
// this run has cleared it.
void drain_spool(const std::string& perch) {
  const std::string path = platform::join_path(perch, spool_file);
  const platform::Result<bool> there = platform::exists(path);
  if (!there.ok()) {
    say("cannot look for the spool", there.error());
    return;
  }
  if (!there.value()) {
    clear_marker(perch, has_messages_marker);
    return;
  }
  auto opened = Spool::open(path, /*create=*/false);
  if (!opened) {
    say("cannot open the spool", opened.error());
    return;
  }
  Spool& spool = opened.value();
  if (auto begun = spool.begin_immediate(); !begun) {
    say("cannot lock the spool", begun.error());
    return;
  }
  RollbackGuard transaction(spool);
  auto table = spool.has_table();
  if (!table.ok()) {
    say("cannot read the spool", table.error());
    return;
  }
  std::vector<SpoolMessage> messages;
  if (table.value()) {
    auto pending = spool.pending(unix_now());
    if (!pending) {
      say("cannot read the spool", pending.error());
      return;
    }
    messages = std::move(pending.value());
  }
  if (messages.empty()) {
    clear_marker(perch, has_messages_marker);
    return;
  }

  // Written straight to the descriptor, unbuffered: success means the host
  // has the bytes. Only then are the rows marked.
  if (auto written = platform::write_std(platform::StdStream::out, hook_output(messages));
      !written) {
    say("cannot write the messages; they stay pending", written.error());
    return;
  }
  std::vector<std::int64_t> ids;
  ids.reserve(messages.size());
  for (const auto& message : messages) ids.push_back(message.id);
  if (auto marked = spool.mark_delivered(ids); !marked) {
    say(not_marked, marked.error());
    return;
  }
  clear_marker(perch, has_messages_marker);
  if (auto committed = transaction.commit(); !committed) {
    say(not_marked, committed.error());
    transaction.rollback();
    // The rows still wait, so the flag must say so.
    (void)platform::write_file(platform::join_path(perch, has_messages_marker), "");
  }
}

}  // namespace

int hook_check() {
  auto target = hook_target();
  if (!target) return 0;
  const Perch& perch = target->perch;
  if (auto cached = record_session(vornery_dir(target->data), target->session, perch.agent);
      !cached) {
    say("cannot write the session cache", cached.error());
  }
  clear_marker(perch.dir, idle_ready_marker);
  drain_spool(perch.dir);
  return 0;
}

}  // namespace vorn
