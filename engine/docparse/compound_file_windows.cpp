// The compound file over Windows' own structured storage (ole32): the bytes
// are copied into an in-memory ILockBytes and opened read-only from there.
#include <fmt/format.h>
#include <objbase.h>
#include <windows.h>

#include "engine/docparse/compound_file.h"
#include "engine/docparse/little_endian.h"

namespace engine::docparse::internal {
namespace {

constexpr ULONG kStreamReadChunk = 64 * 1024;
constexpr std::string_view kSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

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

constexpr uint32_t kNoSector = 0xFFFFFFFF;  // also "no entry" in a link
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr size_t kEntrySize = 128;

// True when the container's directory can be searched to an end: its FAT
// and directory sectors lie within the bytes, its chain has no loop, and the
// links between its entries name entries that exist and form no cycle.
// Wine's storage follows a directory cut short or a looping link forever (a
// truncated workbook hung it); such a file is damaged whatever reads it.
uint32_t Word(std::string_view bytes, size_t at) { return U32(bytes, at).value_or(kNoSector); }

bool DirectoryCanBeSearched(std::string_view data) {
  if (data.size() < 512 || !data.starts_with(kSignature)) return false;
  const uint32_t shift = U16(data, 0x1E).value_or(0);
  if (shift != 9 && shift != 12) return false;
  const size_t sector_size = size_t{1} << shift;
  // After the header's; a last sector cut short still counts, as readers
  // take the bytes it has.
  const size_t sectors = (data.size() - 1) / sector_size;
  auto sector = [&](uint32_t n) { return data.substr((size_t{n} + 1) * sector_size, sector_size); };
  // The FAT's sectors: 109 named in the header, the rest in the DIFAT chain.
  std::vector<uint32_t> fat_sectors;
  const uint32_t fat_count = Word(data, 0x2C);
  for (uint32_t i = 0; i < 109 && fat_sectors.size() < fat_count; ++i) {
    fat_sectors.push_back(Word(data, 0x4C + 4 * i));
  }
  uint32_t difat = Word(data, 0x44);
  for (size_t hops = 0; fat_sectors.size() < fat_count; ++hops) {
    if (difat >= sectors || hops > sectors) return false;
    std::string_view block = sector(difat);
    for (size_t at = 0; at + 4 < sector_size && fat_sectors.size() < fat_count; at += 4) {
      fat_sectors.push_back(Word(block, at));
    }
    difat = Word(block, sector_size - 4);
  }
  for (uint32_t n : fat_sectors) {
    if (n >= sectors) return false;
  }
  auto next = [&](uint32_t n) -> uint32_t {
    const size_t per_sector = sector_size / 4;
    if (n / per_sector >= fat_sectors.size()) return kNoSector;
    return Word(sector(fat_sectors[n / per_sector]), (n % per_sector) * 4);
  };
  // The directory's sectors, in chain order.
  std::string directory;
  std::vector<bool> seen(sectors, false);
  for (uint32_t n = Word(data, 0x30); n != kEndOfChain; n = next(n)) {
    if (n >= sectors || seen[n]) return false;
    seen[n] = true;
    directory.append(sector(n));
  }
  const size_t entries = directory.size() / kEntrySize;
  if (entries == 0) return false;
  // Every entry reachable from the root, once.
  std::vector<bool> reached(entries, false);
  std::vector<uint32_t> pending = {0};
  while (!pending.empty()) {
    const uint32_t id = pending.back();
    pending.pop_back();
    if (id == kNoSector) continue;
    if (id >= entries || reached[id]) return false;
    reached[id] = true;
    for (size_t link : {0x44, 0x48, 0x4C}) {
      pending.push_back(Word(directory, id * kEntrySize + link));
    }
  }
  return true;
}

base::Error StorageError(std::string_view what, HRESULT hr, base::ErrorKind kind) {
  return base::Error(fmt::format("{} (0x{:08X})", what, static_cast<uint32_t>(hr)), kind);
}

}  // namespace

struct CompoundFile::Objects {
  struct Release {
    void operator()(IUnknown* object) const { object->Release(); }
  };
  template <typename T>
  using ComPtr = std::unique_ptr<T, Release>;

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
  if (!DirectoryCanBeSearched(data)) {
    std::string_view what = data.starts_with(kSignature) ? "damaged or truncated container"
                                                         : "not an OLE compound file";
    return base::Fail(fmt::format("compound file: {}", what), base::ErrorKind::kParse);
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
  Objects::ComPtr<IStream> stream(raw);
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
