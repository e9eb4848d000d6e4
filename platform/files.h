// Files and directories: paths, whole-file reads and writes, a log writer,
// listings, and the temporary directories the process owns.
// One part of the platform interface; platform.h includes them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform {

// Joins with the platform's separator ('/' on POSIX, '\\' on Windows).
std::string join_path(std::string_view base, std::string_view component);
char path_separator();

// Creates one directory; fails with already_exists if it is there.
Status create_dir(const std::string& path);
// Creates a directory and its missing parents; existing ones are no error.
// After end_early it fails, so nothing that the end removed is made again.
Status create_dir_all(const std::string& path);
// Creates or truncates, writes every byte, closes.
Status write_file(const std::string& path, std::string_view bytes);
// Reads the whole file as raw bytes.
Result<std::string> read_file(const std::string& path);
// Reads a regular file of at most `max_bytes` bytes. Anything else is an
// invalid_data error and is not read: a directory, FIFO, device or socket
// (never opened in a way that waits), or a larger file.
Result<std::string> read_regular_file(const std::string& path, std::size_t max_bytes);
// Reads the whole file; invalid_data when it is not valid UTF-8.
Result<std::string> read_file_utf8(const std::string& path);
// A file written piece by piece as events happen (a log): created or
// truncated when opened, every write goes straight to the OS, closed on
// destruction.
class FileWriter {
 public:
  static Result<FileWriter> create(const std::string& path);
  FileWriter(FileWriter&& other) noexcept;
  FileWriter& operator=(FileWriter&& other) noexcept;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  ~FileWriter();
  // Writes every byte (interrupted and partial writes retried).
  Status write(std::string_view bytes);
  struct File;

 private:
  explicit FileWriter(std::unique_ptr<File> file);
  std::unique_ptr<File> file_;
};

// Names of the entries (no "." or ".."), in the order the OS lists them. A
// read that fails while listing fails the call: a listing is whole or none.
// On Windows an entry whose name is not valid UTF-16 (an unpaired
// surrogate), which no UTF-8 name holds, fails it too: invalid_data.
Result<std::vector<std::string>> list_dir(const std::string& path);
// Whether the path can be looked up, following links. False only when the
// OS says that nothing is there (POSIX: ENOENT, ENOTDIR, a dangling link
// too; Windows: file, path or drive not found); any other failure (a loop
// of links, a name the OS refuses, a denied search) is an error naming the
// call and the path, since what could not be looked at may be there.
Result<bool> exists(const std::string& path);
// ---------------------------------------------------------------- below a root
// What a program other than ours may have left in a folder we own (a tool's
// home) is looked at only where it lies inside that folder. `root` is a
// directory, opened as named (links followed: it is the caller's own);
// `relative` is a path below it, its components joined with the platform's
// separator. Every link met on the way, the last component's included, is
// followed only while what it leads to stays below root; one that leads out
// (POSIX: an absolute target, or ".." above root, as the kernel's
// RESOLVE_BENEATH refuses; Windows: a resolved path, volume and all, not
// below root's own) is
// refused with invalid_data, "leads out of <root>", and nothing out there
// is read (POSIX: nor opened but as a place). Errors name the path root
// joined with relative; one that is missing is not_found.

// read_regular_file of the file at `relative` below `root`.
Result<std::string> read_regular_file_beneath(const std::string& root, const std::string& relative,
                                              std::size_t max_bytes);

// Whether the last component of `relative` may itself be a link.
enum class FinalLink { follow, refuse };

// The absolute path of the entry at `relative` below `root` as the system
// resolves it, links followed (POSIX: no link left in it, realpath's answer;
// Windows: root's final path, in the \\?\ form, with the entry's resolved
// path below it), for a library that takes a path. With FinalLink::refuse an entry that is a link
// itself is invalid_data, "is a link" (on Windows also one whose final name
// is not the name it was opened by: Wine shows a Unix link so).
Result<std::string> resolve_beneath(const std::string& root, const std::string& relative,
                                    FinalLink final_link = FinalLink::follow);

// list_dir of the directory at `relative` below `root`, but of no more than
// `max_entries` names: a longer listing is invalid_data, "more than <max>
// entries", with no names kept past the bound.
Result<std::vector<std::string>> list_dir_beneath(const std::string& root,
                                                  const std::string& relative,
                                                  std::size_t max_entries);

// Removes a tree, and answers with what it could not remove. The walk is
// iterative (its path on the heap, a constant number of descriptors at any
// depth), never follows a link (a link is removed, never its target) and
// never leaves the root's file system: a mount point (POSIX: a folder on
// another device or the root of a mount, a bind mount included; Windows: a
// junction or volume mount point, which is removed as a point) is not
// entered, and a POSIX mount point is left in place. A folder without its
// owner's permissions gets them back before it is entered (never through a
// link). A root that is a link or a file is removed itself. A root that is
// not there is no error. Everything it can remove goes; the error then
// names the first entry that stayed: its path relative to the root ("." for
// the root itself, '/' or '\\' between names, cut to at most 240 bytes with
// "..." in the middle), the call that failed and the system's error (an
// immutable file: EPERM; a mount point: EBUSY). A folder moved elsewhere
// while it is walked (the way back up no longer leads where it came from)
// stops the walk, with an error. Windows: each folder on the way down is
// held open without delete sharing and each entry opened relative to it;
// under Wine a Unix link shows as what it leads to, and a link to a file is
// then removed as Wine removes one: its target goes (a limit of Wine).
// The directory is disowned (see create_temp_dir) whatever the answer.
Status try_remove_dir_all(const std::string& path);
// try_remove_dir_all for a caller with nothing to say about what stayed.
void remove_dir_all(const std::string& path) noexcept;
// Whether the path is absolute for this OS.
bool is_absolute(std::string_view path);
// The form of a path to hand to a library that passes it straight to the OS
// (SQLite): on Windows a path too long for the system's classic limit
// (MAX_PATH) becomes its full \\?\ form, which every file call takes at any
// length; any other path, and every path on POSIX, stays as it is. The calls
// of this header do the same themselves.
std::string path_for_library(const std::string& path);
Result<std::string> current_dir();

// The OS temp-path query, as the OS reports it: TMPDIR, or /tmp when that is
// unset or empty, on POSIX (never an error there); on Windows GetTempPath2W
// where the system has it, else GetTempPathW, read into a buffer as large as
// the answer asks for, so a path past MAX_PATH comes back whole when the
// system gives one (Wine's GetTempPathW fails instead), with the system's
// trailing '\'. A query that fails is an error naming the call and the
// system's error, and a Windows answer that is not valid UTF-16 is an
// invalid_data error; no other folder is ever put in its place.
Result<std::string> temp_dir();

// Creates base/.tmpXXXXXX (6 of [A-Za-z0-9]) exclusively, owner-only, with the
// retry rules of the sandbox home (65,536 attempts, re-seed from the OS random
// source before attempt index 3). Returns the absolute path. `base` empty
// means temp_dir() (its error, when the query fails); a relative base is
// joined onto the current directory.
// The directory is owned until remove_dir_all is given this exact path, and
// end_early removes it if still owned; after end_early this call fails.
Result<std::string> create_temp_dir(std::string_view base = {});

// Creates the one directory `path` exclusively (already_exists if it is
// there), owner-only as create_temp_dir's are, and owns it the same way.
Status create_owned_dir(const std::string& path);

// A folder this process made and holds open, for writing into it without
// ever following a link: each subfolder and file is created exclusively, by
// this process, in the folder the handle holds. A name that is already there
// (put there first by someone else, a link included) is already_exists
// naming its path, and nothing is written through it; nothing outside the
// folder is ever written. Move-only; an OS handle it holds closes with it.
// POSIX: mkdirat and openat(O_NOFOLLOW | O_DIRECTORY) relative to the held
// descriptor; files with openat(O_CREAT | O_EXCL | O_NOFOLLOW).
// Windows (no relative calls in Win32): the folder's identity (volume and
// file id) is held instead, as a handle without delete sharing would keep
// the folder from being removed; before each creation its path is checked
// to lead to that very folder, never through a reparse point; then
// CREATE_NEW with FILE_FLAG_OPEN_REPARSE_POINT.
class OwnedDir {
 public:
  // Creates the folder `path` exclusively (already_exists if anything is
  // there, a link included), owner-only, and owns it as create_owned_dir
  // does: end_early removes it, keep_dir keeps it, remove_dir_all on this
  // path removes and disowns it. Opens it without following a link and
  // checks that it is the folder just made (a folder, this user's, no
  // access for others), or fails. After end_early it fails.
  static Result<OwnedDir> create(const std::string& path);
  // Creates the subfolder `name` (one name, no separator) exclusively in
  // this folder, owner-only, and opens it the same way. It is not owned on
  // its own: it goes with the folder it is in.
  Result<OwnedDir> create_dir(std::string_view name) const;
  // Creates the file `name` (one name) exclusively in this folder, owner-only
  // (POSIX mode 0600, or 0700 with `executable`), and writes every byte.
  Status write_new_file(std::string_view name, std::string_view bytes,
                        bool executable = false) const;
  // The path the folder was made at.
  const std::string& path() const;

  OwnedDir(OwnedDir&& other) noexcept;
  OwnedDir& operator=(OwnedDir&& other) noexcept;
  OwnedDir(const OwnedDir&) = delete;
  OwnedDir& operator=(const OwnedDir&) = delete;
  ~OwnedDir();
  // The OS handle or the folder's identity, for the OS's own files.
  struct Held;
  explicit OwnedDir(std::unique_ptr<Held> held);
  const Held& held() const { return *held_; }

 private:
  std::unique_ptr<Held> held_;
};

// How far copy_tree may go.
struct CopyBounds {
  std::uint64_t max_bytes = 0;    // file contents in all
  std::uint64_t max_entries = 0;  // files, folders and what is not copied
};

// What copy_tree did.
struct CopyReport {
  // What was not copied, each as its path relative to the source and why
  // (a link, a FIFO, a device, a socket, a mount point, what could not be
  // read), in the order met.
  struct Left {
    std::string path;
    std::string why;
  };
  std::vector<Left> not_copied;
  // Set when a bound was passed: the copy stopped there and what it had
  // made was removed again, so no partial copy is kept. Says which bound.
  std::string stopped;
  std::uint64_t bytes = 0;
  std::uint64_t entries = 0;
};

// Copies the folder `source` (on POSIX followed if the path itself is a
// link; on Windows such a source is refused, as the walk opens no reparse
// point; never a link below it) into the new subfolder `name` of `into`, with the walk of
// try_remove_dir_all: regular files (their contents and, on POSIX, their
// owner's execute bit) and folders; never a link, never into a mount point,
// never opening a FIFO or device in a way that waits. Everything it writes
// is created exclusively, as OwnedDir's calls do. An error (the source
// cannot be opened, `name` is taken, a write fails) removes what it made.
Result<CopyReport> copy_tree(const std::string& source, const OwnedDir& into, std::string_view name,
                             CopyBounds bounds);

// Marks an owned directory (of create_temp_dir or create_owned_dir) kept,
// under the calling thread's keep token: it stays owned, so end_early still
// removes it, until settle_kept_dirs. False, and nothing marked, when the
// path is not owned, or once kept directories have been settled or the
// process is ending early: then the caller removes it.
bool keep_dir(const std::string& path);

// The calling thread's keep token, which ties what keep_dir keeps on this
// thread to one piece of work (a test); 0, the default, is no token.
// Setting one returns the token it replaces.
std::uint64_t set_keep_token(std::uint64_t token) noexcept;
std::uint64_t keep_token() noexcept;

// Confirms what was kept under `token` (not 0): it is to stay once settled.
// A directory kept under the token after this is confirmed too.
void confirm_kept(std::uint64_t token);

// Once the run has ended and been reported in full: every kept directory
// whose token was confirmed is released from ownership and stays on disk;
// every other kept directory is removed (ignoring errors) and forgotten.
// From then on keep_dir refuses.
void settle_kept_dirs() noexcept;

}  // namespace platform
