// Calls that only test programs need: they make file system objects and
// processes that standard C++ cannot, or read OS state back. Not part of
// the platform interface, and linked only into test programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform::testing {

// Makes `link` a new directory junction (a mount point reparse point) that
// leads to the absolute directory `target`. Windows only; Wine 8 makes no
// junctions and answers not_supported (os error 50).
Status make_junction(const std::string& link, const std::string& target);

// Starts `program` with `args` and neither waits for it nor keeps a handle,
// as a tool leaves a child running in the background: it gets this
// process's standard streams and environment, and stays in its process group
// (POSIX) or its jobs (Windows).
Status start_detached(const std::string& program, const std::vector<std::string>& args);

// How start_left's process leaves the caller behind, as a tool's children
// may: `stay` as start_detached; in a session of its own (POSIX setsid; on
// Windows a detached process in a new process group); in a process group
// of its own; in the existing process group `group` (POSIX only); with an
// empty environment.
enum class Leaving { stay, new_session, new_group, join_group, no_environment };

// start_detached, left as `how` says; a way the OS does not have is an
// error.
Status start_left(const std::string& program, const std::vector<std::string>& args, Leaving how,
                  std::uint64_t group = 0);

// This process's process group (POSIX); 0 on Windows.
std::uint64_t process_group();

// The parent of process `pid` (Linux: /proc/<pid>/stat), and the process
// group it is in (POSIX); an error on Windows.
Result<std::uint64_t> parent_of(std::uint64_t pid);
Result<std::uint64_t> process_group_of(std::uint64_t pid);

// Stops this process until it is continued (SIGSTOP); nothing on Windows.
void stop_self();

// From now on this process ignores SIGTERM; nothing on Windows.
void ignore_terminate();

// Ends this process's parent at once (SIGKILL); an error on Windows.
Status end_parent();

// Starts `program` with `args` as start_detached does and waits for it to
// exit: a start with nothing of run_process around it (no pipes, on Linux
// no watcher), the benchmarks' baseline. Its exit code (-1 after a signal).
Result<int> run_bare(const std::string& program, const std::vector<std::string>& args);

// Whether the process with this id still runs, as the system sees it (on
// Linux a zombie has ended); an error when that cannot be told. The id of a
// process long gone may name another one by now: ask right after the end.
Result<bool> process_running(std::uint64_t pid);

// What the Windows process tests read back; POSIX has no error mode (0) and
// no jobs (an error).
// This process's error mode (GetErrorMode).
std::uint32_t error_mode();
// The limit flags of the job this process is in (the innermost one when
// jobs are nested).
Result<std::uint32_t> own_job_limit_flags();
// A write of no bytes to standard output (WriteFile, or write, with a count
// of 0).
Status write_nothing_to_stdout();
// Whether this runs under Wine, which answers some queries differently from
// Windows (the tests that meet such a case say which); false on POSIX.
bool under_wine();
// From now on every read of a directory's entries in this process fails with
// an I/O error (EIO), while opening one still works. Linux only (a seccomp
// filter, which cannot be taken back: call it in a child made for it);
// elsewhere it answers an error and changes nothing.
Status fail_directory_reads();

// Trees a tool could leave, for the tests of removal and copying.
// Makes a chain of `levels` folders, each named "d", below the folder
// `root`, with a constant number of descriptors on POSIX (relative calls);
// on Windows by full path, until the system refuses a longer one. The number
// made; an error only when not even one could be.
Result<std::size_t> make_deep_tree(const std::string& root, std::size_t levels);
// A FIFO, or a socket bound to a name and closed again. POSIX only.
Status make_fifo(const std::string& path);
Status make_socket(const std::string& path);
// Sets or clears the immutable flag of a file (FS_IOC_SETFLAGS, as chattr
// does), which stops even root from removing it. Linux only; the file
// system may refuse it.
Status set_immutable(const std::string& path, bool immutable);
// Lowers this process's limit of open descriptors (RLIMIT_NOFILE). POSIX.
Status limit_open_files(std::uint64_t max);
// Drops a process running as root to the unprivileged user and group 65534
// (nobody), for good; nothing for one that is not root. POSIX only.
Status drop_root();
// Makes `link` a symbolic link to `target` (a path, relative to the link's
// folder or absolute, with either separator), as the system makes one: on
// POSIX symlink; on Windows CreateSymbolicLinkW, and under Wine, where that
// makes no link, a Unix link made by Wine's own ln of the Unix paths, which
// Windows programs there follow as the system follows a link.
Status make_symlink(const std::string& link, const std::string& target);
// Removes the tree at `path` as remove_dir_all does, but under Wine, whose
// removal cannot see a Unix link as one (it removes the link's target), by
// Wine's own rm of the Unix path, so a test that made Unix links leaves
// nothing behind; a bounded wait, as Wine gives no handle to wait on.
void remove_tree_with_links(const std::string& path);
// The largest peak resident memory, in bytes, of this process's children
// that have ended and been waited for, and of theirs (getrusage with
// RUSAGE_CHILDREN). POSIX only; elsewhere an error.
Result<std::uint64_t> children_peak_memory();
// From now on the calls of files.h that look below a root walk each path
// themselves (`by_hand` true), as on a kernel without openat2, or leave it
// to the kernel again. POSIX only; elsewhere an error, and nothing changes.
Status look_beneath_by_hand(bool by_hand);

}  // namespace platform::testing
