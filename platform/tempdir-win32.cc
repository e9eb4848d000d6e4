// One attempt at a directory only its owner can use; the names and retries
// are shared.
#include <windows.h>

#include <vector>

#include "platform/temp_dir_steps.h"
#include "platform/win32_internal.h"

namespace platform::detail {
namespace {

// A protected DACL with one entry: full access for the process's user,
// inherited by everything created inside. Built once; empty when the user
// cannot be read, and the directory then gets the default access.
struct OwnerOnly {
  std::vector<unsigned char> acl;
  SECURITY_DESCRIPTOR descriptor{};
  bool ready = false;

  OwnerOnly() {
    HANDLE opened = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &opened)) return;
    const win32::Handle token(opened);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    acl.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid));
    auto* list = reinterpret_cast<ACL*>(acl.data());
    ready = ::InitializeAcl(list, static_cast<DWORD>(acl.size()), ACL_REVISION) &&
            ::AddAccessAllowedAceEx(list, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                    FILE_ALL_ACCESS, sid) &&
            ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
            ::SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE) &&
            ::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  }
};

}  // namespace

Status SystemTempDirSteps::make_dir(const std::string& path) {
  static OwnerOnly owner_only;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &owner_only.descriptor, FALSE};
  if (!::CreateDirectoryW(win32::file_path(path).c_str(), owner_only.ready ? &attributes : nullptr))
    return last_error("mkdir", path);
  return Status::success();
}

}  // namespace platform::detail
