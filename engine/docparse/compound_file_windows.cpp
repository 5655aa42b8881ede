// The compound file over Windows' own structured storage (ole32): the bytes
// are copied into an in-memory ILockBytes and opened read-only from there.
#include <fmt/format.h>
#include <objbase.h>
#include <windows.h>

#include "engine/docparse/compound_file.h"

namespace engine::docparse::internal {
namespace {

constexpr ULONG kStreamReadChunk = 64 * 1024;
constexpr std::string_view kSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

struct Release {
  void operator()(IUnknown* object) const { object->Release(); }
};
template <typename T>
using ComPtr = std::unique_ptr<T, Release>;

// Stream names are ASCII in every format read here, but a caller's name is
// UTF-8 all the same.
std::wstring WideName(const std::string& name) {
  int n = ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), n);
  }
  return wide;
}

base::Error StorageError(std::string_view what, HRESULT hr, base::ErrorKind kind) {
  return base::Error(fmt::format("{} (0x{:08X})", what, static_cast<uint32_t>(hr)), kind);
}

}  // namespace

struct CompoundFile::Objects {
  ComPtr<ILockBytes> bytes;
  ComPtr<IStorage> storage;
};

CompoundFile::CompoundFile(std::unique_ptr<Objects> objects) : objects_(std::move(objects)) {}
CompoundFile::CompoundFile(CompoundFile&&) noexcept = default;
CompoundFile& CompoundFile::operator=(CompoundFile&&) noexcept = default;
CompoundFile::~CompoundFile() = default;

base::Result<CompoundFile> CompoundFile::Open(std::string_view data) {
  if (data.size() > MAXDWORD) {
    return base::Fail("compound file: file too large", base::ErrorKind::kTooLarge);
  }
  auto objects = std::make_unique<Objects>();
  ILockBytes* bytes = nullptr;
  if (FAILED(::CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes)) || bytes == nullptr) {
    return base::Fail("compound file: out of memory", base::ErrorKind::kIo);
  }
  objects->bytes.reset(bytes);
  ULARGE_INTEGER size;
  size.QuadPart = data.size();
  ULONG written = 0;
  if (FAILED(bytes->SetSize(size)) ||
      (!data.empty() && (FAILED(bytes->WriteAt(ULARGE_INTEGER{}, data.data(),
                                               static_cast<ULONG>(data.size()), &written)) ||
                         written != data.size()))) {
    return base::Fail("compound file: out of memory", base::ErrorKind::kIo);
  }
  // Direct mode: a read-only storage needs no scratch copy.
  IStorage* storage = nullptr;
  HRESULT hr = ::StgOpenStorageOnILockBytes(bytes, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE,
                                            nullptr, 0, &storage);
  if (FAILED(hr) || storage == nullptr) {
    // The storage's answer for bytes without the signature differs between
    // versions (an invalid header, or "already exists"); the signature says it.
    std::string_view what = data.starts_with(kSignature) ? "damaged or truncated container"
                                                         : "not an OLE compound file";
    return base::Fail(
        StorageError(fmt::format("compound file: {}", what), hr, base::ErrorKind::kParse));
  }
  objects->storage.reset(storage);
  return CompoundFile(std::move(objects));
}

base::Result<std::optional<std::string>> CompoundFile::ReadStream(const std::string& name,
                                                                  Budget& budget) {
  IStream* raw = nullptr;
  HRESULT hr = objects_->storage->OpenStream(WideName(name).c_str(), nullptr,
                                             STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &raw);
  if (hr == STG_E_FILENOTFOUND) return std::optional<std::string>();
  if (FAILED(hr) || raw == nullptr) {
    return base::Fail(StorageError(fmt::format("stream \"{}\": cannot be opened", name), hr,
                                   base::ErrorKind::kIo));
  }
  ComPtr<IStream> stream(raw);
  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) {
    return base::Fail(fmt::format("stream \"{}\": bad size", name), base::ErrorKind::kIo);
  }
  uint64_t total = 0;
  // Counting the claimed size first refuses a forged size before any allocation.
  RETURN_IF_ERROR(budget.Add(name, total, stat.cbSize.QuadPart));
  std::string out;
  out.resize(static_cast<size_t>(stat.cbSize.QuadPart));
  size_t done = 0;
  while (done < out.size()) {
    ULONG n = static_cast<ULONG>(std::min<size_t>(kStreamReadChunk, out.size() - done));
    ULONG got = 0;
    // A chain that ends before the stream's size reads short.
    if (FAILED(stream->Read(out.data() + done, n, &got)) || got != n) {
      return base::Fail(fmt::format("stream \"{}\": read failed at byte {}", name, done + got),
                        base::ErrorKind::kIo);
    }
    done += n;
  }
  return std::optional<std::string>(std::move(out));
}

}  // namespace engine::docparse::internal
