// MakeCompoundFile through Windows' structured storage (ole32), written to a
// temporary file and read back. A file, not an in-memory ILockBytes: Wine
// grows an HGLOBAL's bytes without clearing them, so the slack after each
// stream's last sector held whatever the heap held before, which a reader
// scraping the whole file then finds; a file grows with zeros.
#include <objbase.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "engine/docparse/testing/document_makers.h"

namespace engine::docparse::testing {
namespace {

struct Release {
  void operator()(IUnknown* object) const { object->Release(); }
};

// The makers serve tests: a storage call that fails is a broken test setup.
void Check(HRESULT hr) {
  if (FAILED(hr)) std::abort();
}

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

}  // namespace

std::string MakeCompoundFile(const Members& streams) {
  std::wstring path(MAX_PATH, L'\0');
  const std::wstring folder = std::filesystem::temp_directory_path().wstring();
  if (::GetTempFileNameW(folder.c_str(), L"cfb", 0, path.data()) == 0) std::abort();
  path.resize(wcslen(path.c_str()));
  {
    IStorage* raw_storage = nullptr;
    Check(::StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                             &raw_storage));
    std::unique_ptr<IStorage, Release> storage(raw_storage);
    for (const auto& [name, content] : streams) {
      IStream* raw_stream = nullptr;
      Check(storage->CreateStream(
          Widen(name).c_str(), STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &raw_stream));
      std::unique_ptr<IStream, Release> stream(raw_stream);
      ULONG written = 0;
      Check(stream->Write(content.data(), static_cast<ULONG>(content.size()), &written));
    }
    Check(storage->Commit(STGC_DEFAULT));
  }
  // check-paths: wide text
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  ::DeleteFileW(path.c_str());
  return out;
}

}  // namespace engine::docparse::testing
