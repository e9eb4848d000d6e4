// The log file writer on Windows.
#include <windows.h>

#include "platform/win32_internal.h"

namespace platform {
namespace {

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
// The moved-from and never-opened state.
constexpr std::intptr_t no_handle = -1;

}  // namespace

Result<FileWriter> FileWriter::create(const std::string& path) {
  // Full sharing lets other programs read, rename or delete the log while it is open.
  // CREATE_ALWAYS discards what an existing file held.
  win32::Handle h(::CreateFileW(win32::file_path(path).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return last_error("open", path);
  std::string own_path = path;  // copied first: nothing can throw once the writer holds the handle
  // release() gives up ownership, so the handle is not closed when `h` goes out of scope; from
  // here the writer's destructor closes it.
  return FileWriter(reinterpret_cast<std::intptr_t>(h.release()), std::move(own_path));
}

FileWriter::FileWriter(FileWriter&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = no_handle;
}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
  if (this != &other) {
    // The old file is closed before its handle is overwritten, or it would leak. The result is
    // dropped because a noexcept assignment has no way to report it.
    if (handle_ != no_handle) (void)win32::close_handle(as_handle(handle_), win32::HandleKind::kernel);
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = no_handle;
  }
  return *this;
}

FileWriter::~FileWriter() {
  if (handle_ != no_handle) (void)win32::close_handle(as_handle(handle_), win32::HandleKind::kernel);
}

// The stored path serves only to name the file in an error.
Status FileWriter::write(std::string_view bytes) {
  return win32::write_all(as_handle(handle_), bytes, "write", path_);
}

}  // namespace platform
