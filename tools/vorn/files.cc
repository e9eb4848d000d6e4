/*
 * Wraps std::filesystem calls in their error_code forms, so that a failed operation comes back as
 * a platform status, or as plain false from is_directory, instead of a filesystem exception.
 */
#include "tools/vorn/files.h"

#include <filesystem>
#include <system_error>

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Our paths are UTF-8; a plain std::string would be read in the ANSI code
// page on Windows.
fs::path fs_path(const std::string& utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

platform::Error to_error(const std::error_code& ec, std::string call, const std::string& path) {
  platform::Error error;
  // Comparing with std::errc matches by meaning, so the system's own codes map too; other failures
  // keep the default kind.
  if (ec == std::errc::no_such_file_or_directory) error.kind = platform::ErrorKind::not_found;
  if (ec == std::errc::permission_denied) error.kind = platform::ErrorKind::permission_denied;
  error.call = std::move(call);
  error.path = path;
  error.os_code = ec.value();
  error.message = ec.message();
  return error;
}

}  // namespace

platform::Status remove_file(const std::string& path) {
  std::error_code ec;
  // A missing file leaves ec clear, so it counts as success.
  fs::remove(fs_path(path), ec);
  if (ec) return to_error(ec, "remove", path);
  return platform::Status::success();
}

platform::Status replace_file(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::rename(fs_path(from), fs_path(to), ec);
  // The error names only the source path, even when the target caused it.
  if (ec) return to_error(ec, "rename", from);
  return platform::Status::success();
}

bool is_directory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(fs_path(path), ec);
}

}  // namespace vorn
