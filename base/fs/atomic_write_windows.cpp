// WriteFileAtomic on Windows: the temporary file is made with CREATE_NEW
// beside the target and moved over it with MoveFileExW. The move is refused
// while another handle holds the target open (on Wine whatever its share
// mode), as a reader of the same file does for a moment: it is tried again
// for a while (MoveFileRetried), and a target still held after that fails
// the write whole, with the old file and no temporary left. Permission bits
// do not exist here: a `mode` without group and other bits gives the file an
// access list naming the current user alone (as 0600 leaves a POSIX file to
// its owner, whatever the folder grants); any other mode inherits the
// folder's list. The owner write bit decides the read-only attribute.
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "base/fs/atomic_write.h"
#include "base/fs/path_error.h"
#include "base/fs/system_path.h"

namespace base::fs {
namespace {

using Step = AtomicWriteFailure::Step;

Error StepError(Step step, std::string_view op, const std::filesystem::path& path, DWORD code) {
  int err = ErrnoFromWindows(code);
  return PathError(op, path, err).WithDetail(AtomicWriteFailure{step, err});
}

// Closes the handle and removes the temporary file unless released.
class TempFile {
 public:
  TempFile(HANDLE handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    if (!path_.empty()) ::DeleteFileW(SystemPath(path_).c_str());
  }

  HANDLE handle() const { return handle_; }
  const std::filesystem::path& path() const { return path_; }

  Status Close() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(handle))
      return Fail(StepError(Step::kClose, "close", path_, ::GetLastError()));
    return Ok();
  }
  void Keep() { path_.clear(); }

 private:
  HANDLE handle_;
  std::filesystem::path path_;
};

// A security descriptor whose protected access list lets the current user
// alone in (nothing inherited from the folder).
class OwnerOnlySecurity {
 public:
  // Null when the user's identity could not be read (GetLastError says why).
  static std::unique_ptr<OwnerOnlySecurity> Make() {
    auto made = std::unique_ptr<OwnerOnlySecurity>(new OwnerOnlySecurity());
    if (!made->Build()) return nullptr;
    return made;
  }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

  // Sets the list on a file made with attributes(): Windows keeps the list a
  // file is made with, Wine only one set afterwards.
  DWORD ApplyTo(const std::wstring& path) {
    return ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, reinterpret_cast<ACL*>(acl_.data()), nullptr);
  }

 private:
  OwnerOnlySecurity() = default;

  bool Build() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    const bool got =
        size != 0 && ::GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    const DWORD code = ::GetLastError();
    ::CloseHandle(token);
    if (!got) {
      ::SetLastError(code);
      return false;
    }
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid));
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    return ::InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) &&
           ::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) &&
           ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
           ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
           ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  }

  std::vector<unsigned char> user_;
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
};

}  // namespace

Status WriteFileAtomic(const std::filesystem::path& path, std::string_view data,
                       const AtomicWriteOptions& options) {
  std::filesystem::path folder = path.parent_path();
  const TemporaryName name = options.temporary.value_or(AtomicWriteTemporary(path));
  if (name.unique_length != 6) {
    return Fail(
        StepError(Step::kCreate, "create temporary file for", path, ERROR_INVALID_PARAMETER));
  }
  std::unique_ptr<OwnerOnlySecurity> owner_only;
  if ((options.mode & 077) == 0) {
    owner_only = OwnerOnlySecurity::Make();
    if (!owner_only) {
      return Fail(StepError(Step::kCreate, "create temporary file for", path, ::GetLastError()));
    }
  }
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::filesystem::path temp_path;
  // A name another writer took meanwhile is tried again with new letters.
  for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    temp_path = folder / (name.prefix + UniqueNamePart() + name.suffix);
    handle = ::CreateFileW(SystemPath(temp_path).c_str(), GENERIC_WRITE, 0,
                           owner_only ? owner_only->attributes() : nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    return Fail(StepError(Step::kCreate, "create temporary file for", path, ::GetLastError()));
  }
  TempFile temp(handle, temp_path);
  if (owner_only) {
    if (DWORD code = owner_only->ApplyTo(SystemPath(temp_path)); code != ERROR_SUCCESS) {
      return Fail(StepError(Step::kChmod, "chmod", temp_path, code));
    }
  }

  while (!data.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(temp.handle(), data.data(), chunk, &written, nullptr)) {
      return Fail(StepError(Step::kWrite, "write", temp.path(), ::GetLastError()));
    }
    data.remove_prefix(written);
  }
  if (options.sync && !::FlushFileBuffers(temp.handle())) {
    return Fail(StepError(Step::kSync, "sync", temp.path(), ::GetLastError()));
  }
  RETURN_IF_ERROR(temp.Close());
  if ((options.mode & 0200) == 0 &&
      !::SetFileAttributesW(SystemPath(temp.path()).c_str(), FILE_ATTRIBUTE_READONLY)) {
    return Fail(StepError(Step::kChmod, "chmod", temp.path(), ::GetLastError()));
  }
  DWORD flags = MOVEFILE_REPLACE_EXISTING | (options.sync ? MOVEFILE_WRITE_THROUGH : 0);
  if (DWORD code = MoveFileRetried(temp.path(), path, flags); code != ERROR_SUCCESS) {
    // A read-only temporary cannot be deleted by the guard.
    ::SetFileAttributesW(SystemPath(temp.path()).c_str(), FILE_ATTRIBUTE_NORMAL);
    const std::string op = "rename " + temp.path().string() + " to";
    // Windows refuses a folder in the way as access denied; say what it is.
    const DWORD target = ::GetFileAttributesW(SystemPath(path).c_str());
    if (code == ERROR_ACCESS_DENIED && target != INVALID_FILE_ATTRIBUTES &&
        (target & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return Fail(
          PathError(op, path, EISDIR).WithDetail(AtomicWriteFailure{Step::kRename, EISDIR}));
    }
    return Fail(StepError(Step::kRename, op, path, code));
  }
  temp.Keep();
  return Ok();
}

}  // namespace base::fs
