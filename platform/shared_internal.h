// What the portable files and each OS's files share, one section per
// concern, as the interface has a header per concern; not part of the
// platform interface. The steps of temporary-directory creation are also
// open to tests, so they can force collisions and watch the re-seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/result.h"
#include "platform/threads.h"

namespace platform {

// ---------------------------------------------------------------- handles

// The one owner of an OS handle (a descriptor, a HANDLE), from the moment
// the call that opens it returns until it is closed. `Traits` says what the
// handle is: its type (Value), its empty value (empty()), which values are
// open (is_open, so the answer of a failed opening call can go straight in)
// and how it is given back (close: false when the system refuses, the OS's
// last error then saying why).
template <class Traits>
class UniqueHandle {
 public:
  using Value = typename Traits::Value;
  UniqueHandle() = default;
  explicit UniqueHandle(Value handle) noexcept : h_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  Value get() const noexcept { return h_; }
  explicit operator bool() const noexcept { return Traits::is_open(h_); }
  // Hands the handle over to a new owner; this one is then empty.
  Value release() noexcept { return std::exchange(h_, Traits::empty()); }
  // Closes the handle held (if any; its answer ignored) and holds `handle`.
  void reset(Value handle = Traits::empty()) noexcept {
    const Value old = std::exchange(h_, handle);
    if (Traits::is_open(old)) (void)Traits::close(old);
  }
  // Closes now, for a caller that needs the answer (a file's last write can
  // fail only as it closes); true when empty.
  bool close() noexcept {
    const Value old = release();
    return !Traits::is_open(old) || Traits::close(old);
  }

 private:
  Value h_ = Traits::empty();
};

// ---------------------------------------------------------------- processes

namespace detail {

// The OS takes the program, each argument and each variable as a
// NUL-ended string, so a NUL byte in one would silently cut it short (and
// on Windows, in a variable, start another variable). Such a command is
// refused: the error names the call not made (`call`), the program, and
// which argument or variable holds the NUL.
std::optional<Error> nul_in_command(const Command& cmd, const char* call);

// The failures of a run ended at one of its limits. `read` counts the bytes
// read of the stream that passed its bound, the refused read included.
inline ProcessError output_limit_error(StdStream stream, std::size_t max,
                                       const std::string& program, std::uint64_t read) {
  ProcessError failed{
      ProcessStage::output_limit,
      Error{ErrorKind::other, "read", program, 0,
            std::string(stream == StdStream::out ? "standard output" : "standard error") +
                " passed its bound of " + std::to_string(max) + " bytes"},
      stream};
  failed.read[stream == StdStream::out ? 0 : 1] = read;
  return failed;
}
inline ProcessError time_limit_error(const std::string& program) {
  return ProcessError{ProcessStage::time_limit,
                      Error{ErrorKind::other, "wait", program, 0, "still running at its deadline"},
                      std::nullopt};
}

// Hands what a failed run read to its failure, counting what is kept where
// no count was taken yet. The code and signal are dropped: a failed run has
// none to report.
inline void keep_partial(ProcessError& failed, ChildOutput&& read) {
  const std::string* const kept[2] = {&read.out, &read.err};
  for (int i = 0; i < 2; ++i) {
    if (failed.read[i] < kept[i]->size()) failed.read[i] = kept[i]->size();
  }
  failed.partial = std::move(read);
  failed.partial.code.reset();
  failed.partial.signal.reset();
}
}  // namespace detail

// ---------------------------------------------------------------- files

// The open file of a FileWriter: the OS's handle as an integer (a
// descriptor, a HANDLE; -1 while none is open) and the path its errors name.
struct FileWriter::File {
  explicit File(std::string file_path) : path(std::move(file_path)) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();  // OS part: closes the handle
  std::intptr_t handle = -1;
  std::string path;
};

namespace detail {

// The refusals of read_regular_file, the same on every OS.
inline Error not_a_regular_file(const std::string& path) {
  return Error{ErrorKind::invalid_data, "open", path, 0, "not a regular file"};
}
inline Error larger_than(const std::string& path, std::size_t max_bytes) {
  return Error{ErrorKind::invalid_data, "open", path, 0,
               "larger than " + std::to_string(max_bytes) + " bytes"};
}

// The refusals of the calls that look below a root, the same on every OS.
inline Error leads_out_of(const std::string& path, const std::string& root) {
  return Error{ErrorKind::invalid_data, "open", path, 0, "leads out of " + root};
}
inline Error is_a_link(const std::string& path) {
  return Error{ErrorKind::invalid_data, "open", path, 0, "is a link"};
}
inline Error more_entries_than(const std::string& path, std::size_t max_entries) {
  return Error{ErrorKind::invalid_data, "list", path, 0,
               "more than " + std::to_string(max_entries) + " entries"};
}

// How far read_regular_file reads: one byte past the limit, which is enough
// to know a file that grew while it was read is too large; the largest
// limit has no byte past it and is read up to.
inline std::size_t one_past(std::size_t max_bytes) {
  return max_bytes == SIZE_MAX ? max_bytes : max_bytes + 1;
}

// A directory and its missing parents, made by each OS's files file;
// create_dir_all (files.cc) is this behind the early end's gate.
Status make_dir_and_parents(const std::string& path);

// The steps of temporary-directory creation (files.cc), and the one
// directory creation of each OS (make_dir, in its files file).
inline constexpr unsigned temp_dir_attempts = 65536;
inline constexpr unsigned temp_dir_reseed_before = 3;

class TempDirSteps {
 public:
  virtual ~TempDirSteps() = default;
  // The next candidate name, ".tmp" and six of [A-Za-z0-9].
  virtual std::string next_name() = 0;
  // Re-seeds the name generator from the OS random source; on failure it
  // goes on unchanged.
  virtual void reseed() = 0;
  // Creates one directory, owner-only: one attempt, the OS's answer.
  virtual Status make_dir(const std::string& path) = 0;
};

// The retry loop over `steps` below the absolute directory `base`; a name
// that is taken (already_exists, addr_in_use) moves on to the next one, any
// other error ends the loop.
Result<std::string> create_temp_dir_with(const std::string& base, TempDirSteps& steps);

// The real steps: a fast generator private to this object, derived from a
// per-thread generator, and the OS's owner-only directory creation (mode 0700
// on POSIX, a DACL for the owner alone on Windows).
class SystemTempDirSteps : public TempDirSteps {
 public:
  SystemTempDirSteps();
  std::string next_name() override;
  void reseed() override;
  Status make_dir(const std::string& path) override;

 private:
  std::uint64_t state_;
};

}  // namespace detail

// ---------------------------------------------------------------- reading and writing

namespace detail {

// A write that the OS accepted but that took no byte of a non-empty buffer.
inline Error failed_to_write_whole(const char* call, const std::string& path = {}) {
  return Error{ErrorKind::write_zero, call, path, 0, "failed to write whole buffer"};
}

// Appends `n` bytes to one output of a run, or as many as keep it within
// `max`: false when some were left out, so a run ended at its bound keeps
// exactly the bound's worth however the reads fell. The string's room grows
// as usual but never past `max`, so a bounded output never holds twice its
// bound.
inline bool append_within(std::string& sink, const char* data, std::size_t n, std::size_t max) {
  const std::size_t room = sink.size() < max ? max - sink.size() : 0;
  const std::size_t take = n < room ? n : room;
  const std::size_t needed = sink.size() + take;
  if (needed > sink.capacity()) {
    const std::size_t doubled = sink.capacity() > max / 2 ? max : sink.capacity() * 2;
    sink.reserve(doubled < needed ? needed : doubled);
  }
  sink.append(data, take);
  return take == n;
}

}  // namespace detail

// ---------------------------------------------------------------- ending early

// What the process has started and not yet released (child processes, the
// temporary directories of create_temp_dir), kept so that end_early can undo
// it. The bookkeeping is portable (early_end.cc); each OS supplies
// end_child (in its process file) and remove_tree (in its files file).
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

// OS part. Ends the child and every process it started (POSIX: SIGKILL to
// its process group) and waits until the child has exited, leaving it to be
// reaped by whoever waits for it.
void end_child(std::intptr_t child) noexcept;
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

// ---------------------------------------------------------------- threads

// The OS's handle of a running thread, as an integer (pthread_t, HANDLE).
struct Thread::Impl {
  std::uintptr_t handle;
};

namespace detail {

// OS part: waits for the thread to end, then releases its handle.
void join_os_thread(std::uintptr_t handle);
// OS part: releases the handle; the thread runs on.
void detach_os_thread(std::uintptr_t handle);

}  // namespace detail
}  // namespace platform
