// Files and directories: reading (whole, bounded, regular only), writing,
// listing, the log file writer, removing a tree, and the one directory
// creation of a temporary directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
