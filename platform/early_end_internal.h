// What the process owns and an early end undoes, as the files of every
// concern record it; not part of the platform interface.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "platform/result.h"

namespace platform {

// What the process has started and not yet released (child processes, the
// temporary directories of create_temp_dir), kept so that end_early can undo
// it. The bookkeeping is portable (early_end.cc); each OS supplies
// end_children (in its process file) and remove_tree (in its files file).
namespace detail {

// Held while one owned thing (a child, a temporary directory) is made and
// recorded: end_early waits for it, so nothing made escapes an early end.
// Once the process is ending nothing may be made: `allowed()` is false.
class Making {
 public:
  Making();
  ~Making();
  Making(const Making&) = delete;
  Making& operator=(const Making&) = delete;
  bool allowed() const { return allowed_; }

 private:
  bool allowed_;
};

// Records a started child by its OS id (a pid on POSIX); only while an
// allowed Making is held.
void track_child(std::intptr_t child);
// Forgets a child. Called once the child has exited but before it is reaped
// or its handle closed, so a tracked id always names that child.
void untrack_child(std::intptr_t child) noexcept;

// Records a temporary directory just made; only while an allowed Making is
// held.
void track_temp_dir(const std::string& path);
// Forgets a directory; called after it has been removed.
void untrack_temp_dir(const std::string& path) noexcept;

// The error of a call refused because the process is ending.
Error ending_error(std::string call, std::string path = {});

// OS part. Ends every child in `children` and every process each started,
// and waits until each child has exited, leaving it to be reaped by whoever
// waits for it (POSIX: each child's watcher ends its process group; Windows:
// the one job that holds every child is ended).
void end_children(const std::set<std::intptr_t>& children) noexcept;
// OS part, after every child was ended: ends what reached this process from
// a child's descendants (POSIX: the orphans that come to it as a subreaper
// when a run's watcher was ended from outside; Windows: nothing, the jobs
// hold them).
void end_orphans() noexcept;
// OS part: the walk of try_remove_dir_all; the path its error names is
// relative to the root and cut by shown_path.
Status remove_tree(const std::string& path);

// A path relative to a removal's root, as its error shows it: at most 240
// bytes, the middle of a longer one given as "..." (never splitting a UTF-8
// sequence).
std::string shown_path(std::string path);

}  // namespace detail

}  // namespace platform
