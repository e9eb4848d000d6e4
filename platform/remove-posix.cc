// Removing a directory tree without ever following a link out of it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/owned.h"
#include "platform/platform.h"

namespace platform::detail {
namespace {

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

}  // namespace platform::detail
