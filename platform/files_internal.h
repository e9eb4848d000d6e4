// What the portable and the OS files of files share; not part of the
// platform interface. The steps of temporary-directory creation are also
// open to tests, so they can force collisions and watch the re-seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/result.h"
#include "platform/unique_handle.h"

namespace platform {

namespace detail {

// An open file's OS handle carried as an integer, so this header holds no
// OS type: a descriptor, or a HANDLE. -1 is no file on both (it is
// INVALID_HANDLE_VALUE).
struct OsFileTraits {
  using Value = std::intptr_t;
  static constexpr Value empty() noexcept { return -1; }
  static constexpr bool is_open(Value handle) noexcept { return handle != -1; }
  static bool close(Value handle) noexcept;  // OS part
};

}  // namespace detail

// The open file of a FileWriter and the path its errors name.
struct FileWriter::File {
  explicit File(std::string file_path) : path(std::move(file_path)) {}
  UniqueHandle<detail::OsFileTraits> handle;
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

// A bound passed, as the calls that stop at one say it: "more than 10000
// entries", "more than 1048576 bytes".
inline std::string more_than(std::uint64_t bound, const char* what) {
  return "more than " + std::to_string(bound) + " " + what;
}

// The refusals of the calls that look below a root, the same on every OS.
inline Error leads_out_of(const std::string& path, const std::string& root) {
  return Error{ErrorKind::invalid_data, "open", path, 0, "leads out of " + root};
}
inline Error is_a_link(const std::string& path) {
  return Error{ErrorKind::invalid_data, "open", path, 0, "is a link"};
}
inline Error more_entries_than(const std::string& path, std::size_t max_entries) {
  return Error{ErrorKind::invalid_data, "list", path, 0, more_than(max_entries, "entries")};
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

}  // namespace platform
