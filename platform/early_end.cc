// The registry of children and temporary directories still owned, and the
// early end that undoes them; the same on every OS, which ends a child and
// removes a tree in its own files.
#include "platform/early_end_internal.h"

#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <utility>

#include "platform/early_end.h"
#include "platform/files.h"

namespace platform::detail {
namespace {

struct Owned {
  // Shared by each Making, taken alone by end_early.
  std::shared_mutex gate;
  bool ending = false;  // set under the gate taken alone
  std::mutex lock;      // the two sets
  std::set<std::intptr_t> children;
  std::set<std::string> temp_dirs;
  std::map<std::string, std::uint64_t> kept;  // among temp_dirs, with their tokens
  std::set<std::uint64_t> confirmed;
  bool settled = false;  // keep_dir refuses from then on
};

// Trivially destructible, as all thread-local state must be.
thread_local std::uint64_t tl_keep_token = 0;

// Never destroyed: threads may still use it while the process exits.
Owned& owned() {
  static Owned* const instance = new Owned;
  return *instance;
}

}  // namespace

Making::Making() {
  owned().gate.lock_shared();
  allowed_ = !owned().ending;
}

Making::~Making() { owned().gate.unlock_shared(); }

void track_child(std::intptr_t child) {
  Owned& o = owned();
  std::lock_guard<std::mutex> guard(o.lock);
  o.children.insert(child);
}

void untrack_child(std::intptr_t child) noexcept {
  Owned& o = owned();
  std::lock_guard<std::mutex> guard(o.lock);
  o.children.erase(child);
}

void track_temp_dir(const std::string& path) {
  Owned& o = owned();
  std::lock_guard<std::mutex> guard(o.lock);
  o.temp_dirs.insert(path);
}

void untrack_temp_dir(const std::string& path) noexcept {
  Owned& o = owned();
  std::lock_guard<std::mutex> guard(o.lock);
  o.temp_dirs.erase(path);
  o.kept.erase(path);
}

Error ending_error(std::string call, std::string path) {
  return Error{ErrorKind::other, std::move(call), std::move(path), 0, "the process is ending"};
}

}  // namespace platform::detail

namespace platform {

void end_early() noexcept {
  // Whatever fails here (an allocation, a lock the system refuses) must not
  // end the process before the rest is undone: such a step is passed over and
  // the next one still runs.
  try {
    detail::Owned& o = detail::owned();
    // Nothing is made meanwhile, and nothing made later.
    std::unique_lock<std::shared_mutex> gate(o.gate);
    o.ending = true;
    // Held throughout: a child cannot be reaped (and its id reused) nor a
    // directory be forgotten half-removed while this runs.
    std::lock_guard<std::mutex> guard(o.lock);
    // What is kept goes with the rest: nothing outlives an early end.
    o.settled = true;
    // Children first: they write into the directories.
    detail::end_children(o.children);
    detail::end_orphans();
    for (const std::string& dir : o.temp_dirs) {
      try {
        // A test thread still writing into it can make one pass fall short.
        // One that cannot be looked at may still be there: it gets every pass.
        for (int pass = 0; pass < 3; ++pass) {
          const Result<bool> there = exists(dir);
          if (there.ok() && !there.value()) break;
          (void)detail::remove_tree(dir);
        }
      } catch (...) {
        // The next directory still gets its passes.
      }
    }
  } catch (...) {
    // Nothing is left to try.
  }
}

bool keep_dir(const std::string& path) {
  detail::Owned& o = detail::owned();
  std::lock_guard<std::mutex> guard(o.lock);
  if (o.settled || o.temp_dirs.count(path) == 0) return false;
  o.kept[path] = detail::tl_keep_token;
  return true;
}

std::uint64_t set_keep_token(std::uint64_t token) noexcept {
  return std::exchange(detail::tl_keep_token, token);
}

std::uint64_t keep_token() noexcept { return detail::tl_keep_token; }

void confirm_kept(std::uint64_t token) {
  if (token == 0) return;
  detail::Owned& o = detail::owned();
  std::lock_guard<std::mutex> guard(o.lock);
  o.confirmed.insert(token);
}

void settle_kept_dirs() noexcept {
  detail::Owned& o = detail::owned();
  std::lock_guard<std::mutex> guard(o.lock);
  o.settled = true;
  // Only what the report names may outlive the run: a test that failed but
  // was never reported (fail fast) loses what it kept.
  for (const auto& [dir, token] : o.kept) {
    try {
      if (o.confirmed.count(token) == 0) (void)detail::remove_tree(dir);
    } catch (...) {
      // The next one is still settled.
    }
    o.temp_dirs.erase(dir);
  }
  o.kept.clear();
}

}  // namespace platform
