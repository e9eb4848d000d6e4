// Files and directories: reading (whole, bounded, regular only), writing,
// listing, the log file writer, removing a tree, and the one directory
// creation of a temporary directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/posix_internal.h"
#include "platform/shared_internal.h"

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

Result<std::vector<std::string>> list_dir(const std::string& path) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
  if (!dir) return last_error("opendir", path);
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    dirent* entry = ::readdir(dir.get());
    if (!entry) {
      // The end of the listing leaves errno alone; a failed read sets it,
      // and a listing cut short must not pass for the whole.
      if (errno != 0) return last_error("readdir", path);
      return names;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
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

// Reading a file that must be a regular file of bounded size.
Result<std::string> read_regular_file(const std::string& path, std::size_t max_bytes) {
  // Looked at before opening, so that no device or FIFO is ever opened.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return last_error("stat", path);
  if (!S_ISREG(st.st_mode)) return detail::not_a_regular_file(path);
  if (static_cast<unsigned long long>(st.st_size) > max_bytes)
    return detail::larger_than(path, max_bytes);

  // Non-blocking, and checked again once open, in case the name was swapped
  // for something else in between.
  Result<posix::Fd> fd = open_fd(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (!fd) return std::move(fd).error();
  if (::fstat(fd.value().get(), &st) != 0) return last_error("fstat", path);
  if (!S_ISREG(st.st_mode)) return detail::not_a_regular_file(path);

  // The file may grow while it is read.
  std::string bytes;
  Status read = posix::read_to_end(fd.value().get(), bytes, detail::one_past(max_bytes), path);
  if (!read) return std::move(read).error();
  if (bytes.size() > max_bytes) return detail::larger_than(path, max_bytes);
  return bytes;
}

// The log file writer.
Result<FileWriter> FileWriter::create(const std::string& path) {
  // Made first: nothing can throw once the file is open.
  auto file = std::make_unique<File>(path);
  Result<posix::Fd> fd = open_fd(path, create_flags, 0666);
  if (!fd) return std::move(fd).error();
  file->handle = fd.value().release();
  return FileWriter(std::move(file));
}

FileWriter::File::~File() { posix::Fd closed(static_cast<int>(handle)); }

Status FileWriter::write(std::string_view bytes) {
  return posix::write_all(static_cast<int>(file_->handle), bytes, "write", file_->path);
}

}  // namespace platform

// Removing a directory tree without ever following a link out of it.
namespace platform::detail {
namespace {

// d_type is not POSIX (Linux and the BSDs have it); where it is missing,
// fstatat alone tells.
bool is_dir_entry(int dir_fd, const dirent* entry) {
  if (entry->d_type == DT_DIR) return true;
  if (entry->d_type != DT_UNKNOWN) return false;
  struct stat st;
  return ::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Empties the directory open as `dir_fd`.
// Subdirectories are opened relative to their parent with O_NOFOLLOW, so a
// directory swapped for a link mid-way is not entered.
void remove_contents(posix::Fd dir_fd) noexcept {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(dir_fd.get()), ::closedir);
  if (!dir) return;
  const int fd = dir_fd.release();  // closed with the listing
  std::vector<std::string> subdirs;
  try {
    while (dirent* entry = ::readdir(dir.get())) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      if (is_dir_entry(fd, entry)) {
        subdirs.emplace_back(entry->d_name);
      } else {
        ::unlinkat(fd, entry->d_name, 0);
      }
    }
    for (const auto& name : subdirs) {
      posix::Fd child(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (child) remove_contents(std::move(child));
      ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
  } catch (...) {
    // Out of memory for a name: give up on this level, as with any error.
  }
}

}  // namespace

void remove_tree(const std::string& path) noexcept {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    // A link (or file) given as the root is removed itself, never its target.
    ::unlink(path.c_str());
    return;
  }
  posix::Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd) remove_contents(std::move(fd));
  ::rmdir(path.c_str());
}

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
  if (!S_ISREG(seen.st_mode)) return detail::not_a_regular_file(path);
  if (static_cast<unsigned long long>(seen.st_size) > max_bytes)
    return detail::larger_than(path, max_bytes);

  // Non-blocking, and checked to be the same file once open, in case the
  // name was swapped for something else in between.
  Result<posix::Fd> fd =
      open_beneath(dir.value().get(), root, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return std::move(fd).error();
  struct stat st;
  if (::fstat(fd.value().get(), &st) != 0) return last_error("fstat", path);
  if (!S_ISREG(st.st_mode) || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino)
    return detail::not_a_regular_file(path);

  // The file may grow while it is read.
  std::string bytes;
  Status read = posix::read_to_end(fd.value().get(), bytes, detail::one_past(max_bytes), path);
  if (!read) return std::move(read).error();
  if (bytes.size() > max_bytes) return detail::larger_than(path, max_bytes);
  return bytes;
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
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    dirent* entry = ::readdir(listing.get());
    if (!entry) {
      if (errno != 0) return last_error("readdir", path);
      return names;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (names.size() == max_entries) return detail::more_entries_than(path, max_entries);
    names.emplace_back(entry->d_name);
  }
}

}  // namespace platform
