// Files and directories: reading (whole, bounded, regular only), writing,
// listing, the log file writer, removing a tree, and the one directory
// creation of a temporary directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/early_end_internal.h"
#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/posix_internal.h"

namespace platform {

char path_separator() { return '/'; }

std::string join_path(std::string_view base, std::string_view component) {
  std::string joined(base);
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += component;
  return joined;
}

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

Status create_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0) return last_error("mkdir", path);
  return Status::success();
}

Status detail::make_dir_and_parents(const std::string& path) {
  // Walk the prefixes ending before each '/', then the whole path; an
  // existing directory is fine, an existing file is not.
  std::size_t pos = 0;
  while (true) {
    std::size_t slash = path.find('/', pos);
    std::string prefix = slash == std::string::npos ? path : path.substr(0, slash);
    if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), 0777) != 0) {
      int code = errno;
      struct stat st;
      if (code != EEXIST || ::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return posix::os_error(code, "mkdir", prefix);
    }
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  if (path.empty()) return posix::os_error(ENOENT, "mkdir", path);
  return Status::success();
}

namespace {

// Opens `path`, retrying while interrupted; an error names "open" and it.
Result<posix::Fd> open_fd(const std::string& path, int flags, mode_t mode = 0) {
  posix::Fd fd(posix::retry_interrupted([&] { return ::open(path.c_str(), flags, mode); }));
  if (!fd) return last_error("open", path);
  return fd;
}

constexpr int create_flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;

}  // namespace

Status write_file(const std::string& path, std::string_view bytes) {
  Result<posix::Fd> fd = open_fd(path, create_flags, 0666);
  if (!fd) return std::move(fd).error();
  Status written = posix::write_all_no_sigpipe(fd.value().get(), bytes, "write", path);
  // A failed close can be the first sign of a lost write (e.g. on NFS).
  if (!fd.value().close() && written.ok()) return last_error("close", path);
  return written;
}

Result<std::string> read_file(const std::string& path) {
  Result<posix::Fd> fd = open_fd(path, O_RDONLY | O_CLOEXEC);
  if (!fd) return std::move(fd).error();
  std::string bytes;
  Status read = posix::read_to_end(fd.value().get(), bytes, bytes.max_size(), path);
  if (!read) return std::move(read).error();
  return bytes;
}

namespace {

// The names in an open listing but "." and "..", at most `max_entries` of
// them (more is an error); errors name `path`.
Result<std::vector<std::string>> read_listing(DIR* listing, const std::string& path,
                                              std::size_t max_entries) {
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    dirent* entry = ::readdir(listing);
    if (!entry) {
      // The end of the listing leaves errno alone; a failed read sets it,
      // and a listing cut short must not pass for the whole.
      if (errno != 0) return last_error("readdir", path);
      return names;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (names.size() == max_entries) return detail::more_entries_than(path, max_entries);
    names.emplace_back(entry->d_name);
  }
}

}  // namespace

Result<std::vector<std::string>> list_dir(const std::string& path) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
  if (!dir) return last_error("opendir", path);
  return read_listing(dir.get(), path, SIZE_MAX);
}

Result<bool> exists(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return true;
  // Only these say that nothing is there (a dangling link included); a loop
  // of links, a denied search or an I/O error say that we could not look.
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return last_error("stat", path);
}

Result<std::string> current_dir() {
  std::string buf(256, '\0');
  while (true) {
    if (::getcwd(buf.data(), buf.size())) {
      buf.resize(std::strlen(buf.c_str()));
      return buf;
    }
    if (errno != ERANGE) return last_error("getcwd");
    buf.resize(buf.size() * 2);
  }
}

Result<std::string> temp_dir() {
  const char* dir = ::getenv("TMPDIR");
  if (dir && *dir) return std::string(dir);
  return std::string("/tmp");
}

std::string path_for_library(const std::string& path) { return path; }

namespace {

// What a bounded read refuses in what it looked at before opening, so that
// no device or FIFO is ever opened for reading.
Status refused_before_open(const struct stat& st, const std::string& path, std::size_t max_bytes) {
  if (!S_ISREG(st.st_mode)) return detail::not_a_regular_file(path);
  if (static_cast<unsigned long long>(st.st_size) > max_bytes)
    return detail::larger_than(path, max_bytes);
  return Status::success();
}

// The rest of a bounded read, once the file is open (non-blocking): checked
// again, in case the name was swapped for something else in between (with
// `seen`, to be that very file), then read, as it may grow meanwhile.
Result<std::string> read_opened_regular_file(int fd, const std::string& path, std::size_t max_bytes,
                                             const struct stat* seen) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return last_error("fstat", path);
  if (!S_ISREG(st.st_mode) || (seen && (st.st_dev != seen->st_dev || st.st_ino != seen->st_ino)))
    return detail::not_a_regular_file(path);
  std::string bytes;
  Status read = posix::read_to_end(fd, bytes, detail::one_past(max_bytes), path);
  if (!read) return std::move(read).error();
  if (bytes.size() > max_bytes) return detail::larger_than(path, max_bytes);
  return bytes;
}

}  // namespace

// Reading a file that must be a regular file of bounded size.
Result<std::string> read_regular_file(const std::string& path, std::size_t max_bytes) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return last_error("stat", path);
  if (Status refused = refused_before_open(st, path, max_bytes); !refused)
    return std::move(refused).error();
  Result<posix::Fd> fd = open_fd(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (!fd) return std::move(fd).error();
  return read_opened_regular_file(fd.value().get(), path, max_bytes, nullptr);
}

// The log file writer.
Result<FileWriter> FileWriter::create(const std::string& path) {
  // Made first: nothing can throw once the file is open.
  auto file = std::make_unique<File>(path);
  Result<posix::Fd> fd = open_fd(path, create_flags, 0666);
  if (!fd) return std::move(fd).error();
  file->handle.reset(fd.value().release());
  return FileWriter(std::move(file));
}

bool detail::OsFileTraits::close(Value handle) noexcept {
  return posix::FdTraits::close(static_cast<int>(handle));
}

Status FileWriter::write(std::string_view bytes) {
  return posix::write_all(static_cast<int>(file_->handle.get()), bytes, "write", file_->path);
}

}  // namespace platform

// Walking a tree: removing it, copying it, and the folders written without
// links. Iterative, the path on the heap: at any depth a walk holds the
// current folder's descriptor (two for a copy), and for a moment a child's
// and a listing's. It goes down with openat(O_NOFOLLOW | O_DIRECTORY) and up
// through "..", checked by (device, inode) to be the folder it came from.
namespace platform::detail {
namespace {

constexpr int dir_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct DirId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const DirId&) const = default;
};

DirId id_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// The file system a walk stays on: its root's device and mount.
struct Ground {
  dev_t dev = 0;
  posix::MountPlace place;
};

enum class Place { here, mount_point, unknown };

// Whether the folder `name` in `dir_fd` (lstat gave `st`) lies on the
// walk's ground; `unknown` with errno set when it cannot be told.
Place place_of(const Ground& ground, int dir_fd, const char* name, const struct stat& st) {
  if (st.st_dev != ground.dev) return Place::mount_point;
  posix::MountPlace place;
  if (!posix::mount_place(dir_fd, name, place)) return Place::unknown;
  if (place.mount_root) return Place::mount_point;
  if (place.known && ground.place.known && place.mount_id != ground.place.mount_id)
    return Place::mount_point;
  return Place::here;
}

// Opens the folder `name` in `dir_fd` without following a link, and checks
// that it is still the folder that `st` describes.
posix::Fd open_child(int dir_fd, const char* name, const struct stat& st) {
  posix::Fd fd(posix::retry_interrupted([&] { return ::openat(dir_fd, name, dir_flags); }));
  struct stat now;
  if (fd && (::fstat(fd.get(), &now) != 0 || !(id_of(now) == id_of(st)))) {
    errno = ESTALE;
    return {};
  }
  return fd;
}

// The folder above `fd`, when it is `expected`; else empty.
posix::Fd open_parent(int fd, const DirId& expected) {
  posix::Fd above(::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  if (above && (::fstat(above.get(), &st) != 0 || !(id_of(st) == expected))) return {};
  return above;
}

// Calls `each(name, d_type)` for each entry of the folder open as `fd`, on a
// listing of its own (so `fd` keeps its place). False, errno set, when a
// read failed: then the listing may have been cut short.
template <class Each>
bool for_each_entry(int fd, Each each) {
  posix::Fd listing(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing) return false;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listing.get()), ::closedir);
  if (!dir) return false;
  listing.release();  // closed with the listing
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) return errno == 0;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    each(entry->d_name, entry->d_type);
  }
}

// d_type is not POSIX (Linux and the BSDs have it); where it is missing,
// fstatat alone tells.
bool is_dir_entry(int dir_fd, const char* name, unsigned char type) {
  if (type == DT_DIR) return true;
  if (type != DT_UNKNOWN) return false;
  struct stat st;
  return ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// One folder on the way down: its name in the folder above, its identity
// (to check the way back up), and its subfolders still to visit.
struct Level {
  std::string name;
  DirId id;
  std::vector<std::string> subdirs;
};

// The path of `name` in the walk's current folder, relative to the root.
std::string relative(const std::vector<Level>& levels, std::string_view name) {
  std::string path;
  for (std::size_t i = 1; i < levels.size(); ++i) {
    path += levels[i].name;
    path += '/';
  }
  path += name;
  if (path.empty()) return ".";
  if (path.back() == '/') path.pop_back();
  return path;
}

// Gives a folder its owner's permissions back, never through a link; the
// answer is left to the open that follows.
void give_owner_access(int dir_fd, const char* name, const struct stat& st) {
  if ((st.st_mode & S_IRWXU) != S_IRWXU)
    (void)posix::chmod_no_follow(dir_fd, name, (st.st_mode & 07777) | S_IRWXU);
}

Error mount_point_error(int code, std::string path) {
  Error error = posix::os_error(code, "rmdir", std::move(path));
  error.message += ", a mount point: not entered";
  return error;
}

Error moved_error(std::string path) {
  return Error{ErrorKind::other, "openat", std::move(path), 0,
               "the folder above is no longer the one walked down from"};
}

// Removing a tree at `name` in `base_fd` (AT_FDCWD and a path for a root
// given by path). What stays is kept as the first error met.
class Removal {
 public:
  Status run(int base_fd, const char* name) {
    struct stat st;
    if (::fstatat(base_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Not there: also when a folder on its way is a file.
      if (errno == ENOENT || errno == ENOTDIR) return Status::success();
      return posix::os_error(errno, "lstat", ".");
    }
    if (!S_ISDIR(st.st_mode)) {
      // A link (or file) given as the root is removed itself, never its target.
      if (::unlinkat(base_fd, name, 0) != 0 && errno != ENOENT)
        return posix::os_error(errno, "unlink", ".");
      return Status::success();
    }
    give_owner_access(base_fd, name, st);
    posix::Fd fd = open_child(base_fd, name, st);
    if (!fd) {
      fail(posix::os_error(errno, "open", "."));
    } else {
      Ground ground{st.st_dev, {}};
      if (!posix::mount_place(fd.get(), "", ground.place)) {
        fail(posix::os_error(errno, "statx", "."));
      } else if (ground.place.mount_root) {
        fail(mount_point_error(EBUSY, "."));
      } else {
        empty(std::move(fd), id_of(st), ground);
      }
    }
    if (::unlinkat(base_fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
      fail(posix::os_error(errno, "rmdir", "."));
    if (!first_) return Status::success();
    first_->path = shown_path(std::move(first_->path));
    return *std::move(first_);
  }

 private:
  void fail(Error error) {
    if (!first_) first_ = std::move(error);
  }
  std::string at(std::string_view name) const { return relative(levels_, name); }

  // Empties the root open as `fd`, going down into each subfolder in turn.
  void empty(posix::Fd fd, DirId root, const Ground& ground) {
    levels_.push_back({"", root, {}});
    take_entries(fd.get());
    while (true) {
      if (!levels_.back().subdirs.empty()) {
        std::string name = std::move(levels_.back().subdirs.back());
        levels_.back().subdirs.pop_back();
        DirId id;
        posix::Fd child = enter(fd.get(), name, ground, id);
        if (!child) continue;
        levels_.push_back({std::move(name), id, {}});
        fd = std::move(child);  // the folder above is closed
        take_entries(fd.get());
        continue;
      }
      if (levels_.size() == 1) return;
      posix::Fd above = open_parent(fd.get(), levels_[levels_.size() - 2].id);
      if (!above) {
        // Moved meanwhile: the walk cannot tell where it is, so it stops.
        fail(moved_error(at("")));
        return;
      }
      const std::string name = std::move(levels_.back().name);
      levels_.pop_back();
      fd = std::move(above);
      if (::unlinkat(fd.get(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        fail(posix::os_error(errno, "rmdir", at(name)));
    }
  }

  // Removes each entry of the current folder that is not a folder, and
  // notes the folders to go down into.
  void take_entries(int fd) {
    std::vector<std::string>& subdirs = levels_.back().subdirs;
    const bool whole = for_each_entry(fd, [&](const char* name, unsigned char type) {
      if (is_dir_entry(fd, name, type)) {
        subdirs.emplace_back(name);
      } else if (::unlinkat(fd, name, 0) != 0 && errno != ENOENT) {
        // A folder made there meanwhile is gone down into like the others.
        if (errno == EISDIR) {
          subdirs.emplace_back(name);
        } else {
          fail(posix::os_error(errno, "unlinkat", at(name)));
        }
      }
    });
    if (!whole) fail(posix::os_error(errno, "readdir", at("")));
  }

  // Opens the subfolder `name` of the folder `fd` to go down into it, unless
  // it is no longer a folder (then it is removed as a file), a mount point
  // (left), or cannot be opened (then it is removed if it is empty).
  posix::Fd enter(int fd, const std::string& name, const Ground& ground, DirId& id) {
    struct stat st;
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) fail(posix::os_error(errno, "fstatat", at(name)));
      return {};
    }
    if (!S_ISDIR(st.st_mode)) {
      if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT)
        fail(posix::os_error(errno, "unlinkat", at(name)));
      return {};
    }
    switch (place_of(ground, fd, name.c_str(), st)) {
      case Place::here: break;
      case Place::mount_point:
        // rmdir refuses a mount point (EBUSY) and is asked only to say so.
        if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0)
          fail(mount_point_error(errno, at(name)));
        return {};
      case Place::unknown: fail(posix::os_error(errno, "statx", at(name))); return {};
    }
    give_owner_access(fd, name.c_str(), st);
    posix::Fd child = open_child(fd, name.c_str(), st);
    if (!child) {
      const int code = errno;
      if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        fail(posix::os_error(code, "openat", at(name)));
      return {};
    }
    id = id_of(st);
    return child;
  }

  std::vector<Level> levels_;
  std::optional<Error> first_;
};

// Removes what a copy or a folder of OwnedDir made at `name` in `dir_fd`.
void remove_at(int dir_fd, const char* name) noexcept {
  try {
    (void)Removal().run(dir_fd, name);
  } catch (...) {
  }
}

// The checks of a folder this process has just made and opened: a folder,
// its user's, and nobody else's to use.
Status check_made(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return last_error("fstat", path);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return Error{ErrorKind::other, "open", path, 0, "not the folder just made"};
  return Status::success();
}

// Makes the folder `name` in `dir_fd` exclusively, owner-only, and opens it.
Result<posix::Fd> make_and_open(int dir_fd, const char* name, const std::string& path) {
  if (::mkdirat(dir_fd, name, 0700) != 0) return last_error("mkdir", path);
  posix::Fd fd(posix::retry_interrupted([&] { return ::openat(dir_fd, name, dir_flags); }));
  if (!fd) return last_error("open", path);
  if (Status checked = check_made(fd.get(), path); !checked) return std::move(checked).error();
  return fd;
}

// Creates the file `name` in `dir_fd` exclusively, never through a link.
Result<posix::Fd> create_new_file(int dir_fd, const char* name, mode_t mode,
                                  const std::string& path) {
  posix::Fd fd(posix::retry_interrupted([&] {
    return ::openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  }));
  if (!fd) return last_error("open", path);
  return fd;
}

// Copying a tree, with the same walk: the source's current folder and the
// copy's, each checked on the way back up.
class Copy {
 public:
  explicit Copy(CopyBounds bounds) : bounds_(bounds) {}

  // Copies what `src` holds into `dst` (just made, empty).
  Result<CopyReport> run(posix::Fd src, posix::Fd dst, DirId src_id, DirId dst_id,
                         const Ground& ground) {
    levels_.push_back({"", src_id, {}});
    dst_ids_.push_back(dst_id);
    if (Status taken = take_entries(src.get(), dst.get()); !taken) return std::move(taken).error();
    while (report_.stopped.empty()) {
      if (!levels_.back().subdirs.empty()) {
        std::string name = std::move(levels_.back().subdirs.back());
        levels_.back().subdirs.pop_back();
        Result<bool> entered = enter(src, dst, name, ground);
        if (!entered.ok()) return std::move(entered).error();
        if (!entered.value()) continue;
        if (Status taken = take_entries(src.get(), dst.get()); !taken)
          return std::move(taken).error();
        continue;
      }
      if (levels_.size() == 1) break;
      posix::Fd src_up = open_parent(src.get(), levels_[levels_.size() - 2].id);
      posix::Fd dst_up = open_parent(dst.get(), dst_ids_[dst_ids_.size() - 2]);
      if (!src_up || !dst_up) return moved_error(relative(levels_, ""));
      levels_.pop_back();
      dst_ids_.pop_back();
      src = std::move(src_up);
      dst = std::move(dst_up);
    }
    return std::move(report_);
  }

 private:
  std::string at(std::string_view name) const { return relative(levels_, name); }
  void left(std::string_view name, std::string why) {
    report_.not_copied.push_back({at(name), std::move(why)});
  }
  // Counts one more entry; false once past the bound (the copy then stops).
  bool count() {
    if (++report_.entries <= bounds_.max_entries) return true;
    report_.stopped = detail::more_than(bounds_.max_entries, "entries");
    return false;
  }
  bool past_bytes() {
    if (report_.bytes <= bounds_.max_bytes) return false;
    report_.stopped = detail::more_than(bounds_.max_bytes, "bytes");
    return true;
  }

  Status take_entries(int src, int dst) {
    std::optional<Error> failed;
    const bool whole = for_each_entry(src, [&](const char* name, unsigned char type) {
      if (failed || !report_.stopped.empty() || !count()) return;
      if (is_dir_entry(src, name, type)) {
        levels_.back().subdirs.emplace_back(name);
        return;
      }
      if (Status copied = copy_entry(src, dst, name); !copied) failed = std::move(copied).error();
    });
    if (failed) return *std::move(failed);
    if (!whole)
      left("", "its listing could not be read whole: " + posix::os_error(errno, "").message);
    return Status::success();
  }

  Status copy_entry(int src, int dst, const char* name) {
    struct stat st;
    if (::fstatat(src, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      left(name, "could not be looked at: " + posix::os_error(errno, "").message);
      return Status::success();
    }
    if (!S_ISREG(st.st_mode)) {
      left(name, S_ISLNK(st.st_mode)                          ? "a link"
                 : S_ISFIFO(st.st_mode)                       ? "a FIFO"
                 : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                 : S_ISSOCK(st.st_mode)                       ? "a socket"
                                                              : "not a regular file");
      return Status::success();
    }
    // Non-blocking and checked once open, as read_regular_file does.
    posix::Fd in(posix::retry_interrupted([&] {
      return ::openat(src, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }));
    struct stat now;
    if (!in || ::fstat(in.get(), &now) != 0) {
      left(name, "could not be read: " + posix::os_error(errno, "").message);
      return Status::success();
    }
    if (!S_ISREG(now.st_mode) || !(id_of(now) == id_of(st))) {
      left(name, "not a regular file");
      return Status::success();
    }
    const std::string out_path = at(name);
    Result<posix::Fd> out =
        create_new_file(dst, name, (st.st_mode & S_IXUSR) ? 0700 : 0600, out_path);
    if (!out) return std::move(out).error();
    std::string chunk;
    while (true) {
      chunk.clear();
      // One byte past the bound is enough to know it was passed.
      const std::uint64_t remaining = bounds_.max_bytes - report_.bytes;
      const std::size_t room = remaining >= posix::read_chunk
                                   ? posix::read_chunk
                                   : static_cast<std::size_t>(remaining) + 1;
      Status read = posix::read_to_end(in.get(), chunk, room, out_path);
      if (!read) {
        ::unlinkat(dst, name, 0);
        left(name, "could not be read: " + read.error().message);
        return Status::success();
      }
      report_.bytes += chunk.size();
      if (past_bytes()) return Status::success();
      if (chunk.empty()) break;
      if (Status written = posix::write_all(out.value().get(), chunk, "write", out_path); !written)
        return written;
      if (chunk.size() < room) break;  // read to its end
    }
    if (!out.value().close()) return last_error("close", out_path);
    return Status::success();
  }

  // Goes down into the subfolder `name`, made in the copy too; false when it
  // is not copied (a mount point, one that cannot be read).
  Result<bool> enter(posix::Fd& src, posix::Fd& dst, const std::string& name,
                     const Ground& ground) {
    struct stat st;
    if (::fstatat(src.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
      left(name, "could not be looked at");
      return false;
    }
    const Place place = place_of(ground, src.get(), name.c_str(), st);
    if (place != Place::here) {
      left(name, place == Place::mount_point ? "a mount point" : "could not be looked at");
      return false;
    }
    posix::Fd src_child = open_child(src.get(), name.c_str(), st);
    if (!src_child) {
      left(name, "could not be read: " + posix::os_error(errno, "").message);
      return false;
    }
    Result<posix::Fd> dst_child = make_and_open(dst.get(), name.c_str(), at(name));
    if (!dst_child) return std::move(dst_child).error();
    struct stat made;
    if (::fstat(dst_child.value().get(), &made) != 0) return last_error("fstat", at(name));
    levels_.push_back({name, id_of(st), {}});
    dst_ids_.push_back(id_of(made));
    src = std::move(src_child);
    dst = std::move(dst_child).value();
    return true;
  }

  CopyBounds bounds_;
  CopyReport report_;
  std::vector<Level> levels_;
  std::vector<DirId> dst_ids_;
};

bool is_one_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

Error not_one_name(const std::string& path) {
  return Error{ErrorKind::invalid_data, "open", path, 0, "not a single name"};
}

}  // namespace

Status remove_tree(const std::string& path) {
  try {
    return Removal().run(AT_FDCWD, path.c_str());
  } catch (...) {
    return Error{ErrorKind::other, "remove", ".", 0, "out of memory"};
  }
}

}  // namespace platform::detail

namespace platform {

struct OwnedDir::Held {
  posix::Fd fd;
  std::string path;
};

OwnedDir::OwnedDir(std::unique_ptr<Held> held) : held_(std::move(held)) {}
OwnedDir::OwnedDir(OwnedDir&& other) noexcept = default;
OwnedDir& OwnedDir::operator=(OwnedDir&& other) noexcept = default;
OwnedDir::~OwnedDir() = default;
const std::string& OwnedDir::path() const { return held_->path; }

Result<OwnedDir> OwnedDir::create(const std::string& path) {
  auto held = std::make_unique<Held>();
  held->path = path;
  const std::size_t slash = path.find_last_of('/');
  const std::string parent = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!detail::is_one_name(name)) return detail::not_one_name(path);
  detail::Making making;
  if (!making.allowed()) return detail::ending_error("mkdir", path);
  // The folder it is made in is the caller's choice, links and all.
  posix::Fd above(posix::retry_interrupted(
      [&] { return ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!above) return last_error("open", parent);
  Result<posix::Fd> made = detail::make_and_open(above.get(), name.c_str(), path);
  if (!made) return std::move(made).error();
  held->fd = std::move(made).value();
  try {
    detail::track_temp_dir(path);
  } catch (...) {
    detail::remove_at(above.get(), name.c_str());
    throw;
  }
  return OwnedDir(std::move(held));
}

Result<OwnedDir> OwnedDir::create_dir(std::string_view name) const {
  const std::string path = join_path(held_->path, name);
  if (!detail::is_one_name(name)) return detail::not_one_name(path);
  auto held = std::make_unique<Held>();
  held->path = path;
  Result<posix::Fd> made = detail::make_and_open(held_->fd.get(), std::string(name).c_str(), path);
  if (!made) return std::move(made).error();
  held->fd = std::move(made).value();
  return OwnedDir(std::move(held));
}

Status OwnedDir::write_new_file(std::string_view name, std::string_view bytes,
                                bool executable) const {
  const std::string path = join_path(held_->path, name);
  if (!detail::is_one_name(name)) return detail::not_one_name(path);
  Result<posix::Fd> fd = detail::create_new_file(held_->fd.get(), std::string(name).c_str(),
                                                 executable ? 0700 : 0600, path);
  if (!fd) return std::move(fd).error();
  Status written = posix::write_all(fd.value().get(), bytes, "write", path);
  if (!fd.value().close() && written.ok()) return last_error("close", path);
  return written;
}

Result<CopyReport> copy_tree(const std::string& source, const OwnedDir& into, std::string_view name,
                             CopyBounds bounds) {
  const std::string path = join_path(into.path(), name);
  if (!detail::is_one_name(name)) return detail::not_one_name(path);
  posix::Fd src(posix::retry_interrupted(
      [&] { return ::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!src) return last_error("open", source);
  struct stat src_st;
  if (::fstat(src.get(), &src_st) != 0) return last_error("fstat", source);
  detail::Ground ground{src_st.st_dev, {}};
  if (!posix::mount_place(src.get(), "", ground.place)) return last_error("statx", source);
  const std::string dir_name(name);
  const int into_fd = into.held().fd.get();
  Result<posix::Fd> dst = detail::make_and_open(into_fd, dir_name.c_str(), path);
  if (!dst) return std::move(dst).error();
  struct stat dst_st;
  if (::fstat(dst.value().get(), &dst_st) != 0) {
    Error failed = last_error("fstat", path);
    detail::remove_at(into_fd, dir_name.c_str());
    return failed;
  }
  Result<CopyReport> copied = [&]() -> Result<CopyReport> {
    try {
      return detail::Copy(bounds).run(std::move(src), std::move(dst).value(), detail::id_of(src_st),
                                      detail::id_of(dst_st), ground);
    } catch (...) {
      detail::remove_at(into_fd, dir_name.c_str());
      throw;
    }
  }();
  if (!copied) {
    Error failed = std::move(copied).error();
    // Paths inside the copy are named from the folder it was made in.
    failed.path = join_path(path, failed.path);
    detail::remove_at(into_fd, dir_name.c_str());
    return failed;
  }
  if (!copied.value().stopped.empty()) detail::remove_at(into_fd, dir_name.c_str());
  return copied;
}

}  // namespace platform

namespace platform::detail {

// One attempt at an owner-only directory; the names and retries are shared.
Status SystemTempDirSteps::make_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return last_error("mkdir", path);
  return Status::success();
}

}  // namespace platform::detail

// ---------------------------------------------------------------- below a root
// Looking at what lies below a root, never out of it: the kernel resolves
// below the root where it can (openat2), else the path is walked here one
// component at a time with O_NOFOLLOW, each link read and its target walked
// in its place, as the kernel would.
namespace platform {
namespace {

// How a directory on the way, or an entry only looked at, is opened: as a
// place in the tree, never for reading, so opening a device or FIFO does
// nothing.
#ifdef O_PATH
constexpr int look_flags = O_PATH;
#else
constexpr int look_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
#endif

// The kernel's own bound on the links of one lookup.
constexpr int max_links = 40;

std::atomic<bool> walk_by_hand{false};

// The non-empty components of `path`, in order, onto the front of `todo`.
void push_components(std::string_view path, std::deque<std::string>& todo) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > pos) parts.emplace_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  todo.insert(todo.begin(), parts.begin(), parts.end());
}

// The target of the link `name` in `dir`; empty with errno set on failure.
std::string read_link_at(int dir, const std::string& name) {
  std::string target(256, '\0');
  while (true) {
    const ssize_t n = ::readlinkat(dir, name.c_str(), target.data(), target.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      if (target.empty()) errno = ENOENT;
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// openat2's RESOLVE_BENEATH by hand: -1 with errno set (EXDEV for a way
// out) on failure. Holds one descriptor per directory it is inside.
int walk_beneath(int root, std::string_view relative, int flags) {
  std::vector<posix::Fd> dirs;
  const auto current = [&] { return dirs.empty() ? root : dirs.back().get(); };
  std::deque<std::string> todo;
  push_components(relative, todo);
  int links = 0;
  while (!todo.empty()) {
    const std::string name = std::move(todo.front());
    todo.pop_front();
    const bool last = todo.empty();
    if (name == "." || name == "..") {
      if (name == "..") {
        if (dirs.empty()) {
          errno = EXDEV;
          return -1;
        }
        dirs.pop_back();
      }
      if (last) return posix::retry_interrupted([&] { return ::openat(current(), ".", flags); });
      continue;
    }
    struct stat st;
    if (::fstatat(current(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (S_ISLNK(st.st_mode) && !(last && (flags & O_NOFOLLOW))) {
      if (++links > max_links) {
        errno = ELOOP;
        return -1;
      }
      const std::string target = read_link_at(current(), name);
      if (target.empty()) return -1;
      if (target.front() == '/') {
        errno = EXDEV;
        return -1;
      }
      push_components(target, todo);
      // A target that names its root's directory itself ("." or "a/..").
      if (todo.empty())
        return posix::retry_interrupted([&] { return ::openat(current(), ".", flags); });
      continue;
    }
    // O_NOFOLLOW: an entry swapped for a link since it was looked at is
    // refused, not followed.
    if (last) {
      return posix::retry_interrupted(
          [&] { return ::openat(current(), name.c_str(), flags | O_NOFOLLOW); });
    }
    posix::Fd dir(posix::retry_interrupted([&] {
      return ::openat(current(), name.c_str(), look_flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }));
    if (!dir) return -1;
    dirs.push_back(std::move(dir));
  }
  return posix::retry_interrupted([&] { return ::openat(root, ".", flags); });
}

// `relative` below the open directory `root` (whose path `root_path` is),
// opened with `flags`.
Result<posix::Fd> open_beneath(int root, const std::string& root_path, const std::string& relative,
                               int flags) {
  const std::string path = join_path(root_path, relative);
  flags |= O_CLOEXEC;
  const char* call = "openat2";
  int fd = walk_by_hand ? (errno = ENOSYS, -1)
                        : posix::open_beneath_kernel(root, relative.c_str(), flags);
  if (fd < 0 && errno == ENOSYS) {
    call = "openat";
    fd = walk_beneath(root, relative, flags);
  }
  if (fd < 0) {
    if (errno == EXDEV) return detail::leads_out_of(path, root_path);
    return last_error(call, path);
  }
  return posix::Fd(fd);
}

Result<posix::Fd> open_root(const std::string& root) {
  return open_fd(root, look_flags | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

void posix::walk_beneath_by_hand(bool by_hand) { walk_by_hand = by_hand; }

Result<std::string> read_regular_file_beneath(const std::string& root, const std::string& relative,
                                              std::size_t max_bytes) {
  const std::string path = join_path(root, relative);
  Result<posix::Fd> dir = open_root(root);
  if (!dir) return std::move(dir).error();
  // Looked at first without opening it for reading, so that no device or
  // FIFO is ever opened for reading.
  Result<posix::Fd> look = open_beneath(dir.value().get(), root, relative, look_flags);
  if (!look) return std::move(look).error();
  struct stat seen;
  if (::fstat(look.value().get(), &seen) != 0) return last_error("fstat", path);
  if (Status refused = refused_before_open(seen, path, max_bytes); !refused)
    return std::move(refused).error();
  Result<posix::Fd> fd =
      open_beneath(dir.value().get(), root, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return std::move(fd).error();
  return read_opened_regular_file(fd.value().get(), path, max_bytes, &seen);
}

Result<std::string> resolve_beneath(const std::string& root, const std::string& relative,
                                    FinalLink final_link) {
  const std::string path = join_path(root, relative);
  Result<posix::Fd> dir = open_root(root);
  if (!dir) return std::move(dir).error();
  const int nofollow = final_link == FinalLink::refuse ? O_NOFOLLOW : 0;
  Result<posix::Fd> look = open_beneath(dir.value().get(), root, relative, look_flags | nofollow);
  if (!look) {
    // Without O_PATH a link opened with O_NOFOLLOW is refused rather than
    // opened; it is a link either way.
    if (nofollow && look.error().os_code == ELOOP) return detail::is_a_link(path);
    return std::move(look).error();
  }
  struct stat st;
  if (::fstat(look.value().get(), &st) != 0) return last_error("fstat", path);
  if (S_ISLNK(st.st_mode)) return detail::is_a_link(path);

  // The path itself, for a library that opens it again: resolved by the
  // system, and checked again to lie below root's own resolved path.
  const auto real = [](const std::string& p) -> Result<std::string> {
    const std::unique_ptr<char, void (*)(void*)> resolved(::realpath(p.c_str(), nullptr), ::free);
    if (!resolved) return last_error("realpath", p);
    return std::string(resolved.get());
  };
  Result<std::string> real_root = real(root);
  if (!real_root) return real_root;
  Result<std::string> real_path = real(path);
  if (!real_path) return real_path;
  const std::string& base = real_root.value();
  const std::string& found = real_path.value();
  const bool below = found == base || (found.starts_with(base) &&
                                       (base.ends_with('/') || found[base.size()] == '/'));
  if (!below) return detail::leads_out_of(path, root);
  return real_path;
}

Result<std::vector<std::string>> list_dir_beneath(const std::string& root,
                                                  const std::string& relative,
                                                  std::size_t max_entries) {
  const std::string path = join_path(root, relative);
  Result<posix::Fd> dir = open_root(root);
  if (!dir) return std::move(dir).error();
  Result<posix::Fd> fd =
      open_beneath(dir.value().get(), root, relative, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  if (!fd) return std::move(fd).error();
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(fd.value().get()), ::closedir);
  if (!listing) return last_error("fdopendir", path);
  (void)fd.value().release();  // closed with the listing
  return read_listing(listing.get(), path, max_entries);
}

}  // namespace platform
