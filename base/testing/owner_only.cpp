#include "base/testing/owner_only.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>
#else
#include <sys/stat.h>
#endif

#include <vector>

namespace base::testing {

#ifdef _WIN32

namespace {

// The current user's identity, as the process token holds it.
std::vector<unsigned char> TokenUser() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  ::GetTokenInformation(token, ::TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  if (size == 0 || !::GetTokenInformation(token, ::TokenUser, user.data(), size, &size)) {
    user.clear();
  }
  ::CloseHandle(token);
  return user;
}

}  // namespace

bool AccessListsAreKept() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll == nullptr || ::GetProcAddress(ntdll, "wine_get_version") == nullptr;
}

bool IsOwnerOnlyFile(const std::filesystem::path& path) {
  if (!AccessListsAreKept()) return true;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  bool owner_only = ::GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                    (control & SE_DACL_PROTECTED) != 0 && dacl != nullptr && dacl->AceCount == 1;
  void* ace = nullptr;
  const std::vector<unsigned char> user = TokenUser();
  owner_only = owner_only && !user.empty() && ::GetAce(dacl, 0, &ace) &&
               static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE &&
               ::EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart,
                          reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
  ::LocalFree(descriptor);
  return owner_only;
}

#else

bool AccessListsAreKept() { return true; }

bool IsOwnerOnlyFile(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && (info.st_mode & 07777) == 0600;
}

#endif

}  // namespace base::testing
