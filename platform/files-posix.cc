// Files and directories: reading (whole, bounded, regular only), writing,
// listing, the log file writer, removing a tree, and the one directory
// creation of a temporary directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/owned.h"
#include "platform/posix_internal.h"
#include "platform/shared_internal.h"
#include "platform/temp_dir_steps.h"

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

Status create_dir_all(const std::string& path) {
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

Status write_file(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return last_error("open", path);
  Status written = posix::write_all(fd, bytes, "write", path);
  // A failed close can be the first sign of a lost write (e.g. on NFS).
  if (::close(fd) != 0 && written.ok()) return last_error("close", path);
  return written;
}

namespace posix {

Status read_to_end(int fd, std::string& sink, std::size_t limit, const std::string& path) {
  std::vector<char> buf(read_chunk);
  while (sink.size() < limit) {
    ssize_t n = ::read(fd, buf.data(), std::min(buf.size(), limit - sink.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error("read", path);
    }
    if (n == 0) break;
    sink.append(buf.data(), static_cast<std::size_t>(n));
  }
  return Status::success();
}

}  // namespace posix

Result<std::string> read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return last_error("open", path);
  std::string bytes;
  Status read = posix::read_to_end(fd, bytes, bytes.max_size(), path);
  ::close(fd);
  if (!read) return std::move(read).error();
  return bytes;
}

Result<std::vector<std::string>> list_dir(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return last_error("opendir", path);
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) {
      // The end of the listing leaves errno alone; a failed read sets it,
      // and a listing cut short must not pass for the whole.
      const int code = errno;
      ::closedir(dir);
      if (code != 0) return posix::os_error(code, "readdir", path);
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
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return last_error("open", path);
  if (::fstat(fd, &st) != 0) {
    Error e = last_error("fstat", path);
    ::close(fd);
    return e;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return detail::not_a_regular_file(path);
  }

  // The file may grow while it is read.
  std::string bytes;
  Status read = posix::read_to_end(fd, bytes, detail::one_past(max_bytes), path);
  ::close(fd);
  if (!read) return std::move(read).error();
  if (bytes.size() > max_bytes) return detail::larger_than(path, max_bytes);
  return bytes;
}

// The log file writer.
Result<FileWriter> FileWriter::create(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_error("open", path);
  return FileWriter(fd, path);
}

FileWriter::FileWriter(FileWriter&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = -1;
}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = -1;
  }
  return *this;
}

FileWriter::~FileWriter() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Status FileWriter::write(std::string_view bytes) {
  return posix::write_loop(static_cast<int>(handle_), bytes, "write", path_);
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

// Empties the directory open as `dir_fd` (which this call takes over).
// Subdirectories are opened relative to their parent with O_NOFOLLOW, so a
// directory swapped for a link mid-way is not entered.
void remove_contents(int dir_fd) noexcept {
  DIR* dir = ::fdopendir(dir_fd);
  if (!dir) {
    ::close(dir_fd);
    return;
  }
  std::vector<std::string> subdirs;
  try {
    while (dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      if (is_dir_entry(dir_fd, entry)) {
        subdirs.emplace_back(entry->d_name);
      } else {
        ::unlinkat(dir_fd, entry->d_name, 0);
      }
    }
    for (const auto& name : subdirs) {
      int child = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) remove_contents(child);
      ::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR);
    }
  } catch (...) {
    // Out of memory for a name: give up on this level, as with any error.
  }
  ::closedir(dir);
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
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) remove_contents(fd);
  ::rmdir(path.c_str());
}

// One attempt at an owner-only directory; the names and retries are shared.
Status SystemTempDirSteps::make_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return last_error("mkdir", path);
  return Status::success();
}

}  // namespace platform::detail
