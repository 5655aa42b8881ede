// Windows has no poppler-data: the tables travel in the program and are
// written below the data folder, one folder per version of the tables, made
// whole under a temporary name and renamed into place, so that a reader (or a
// second instance of the program) sees all of a version or none of it.
#include <fmt/format.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/fs/remove_all.h"
#include "base/fs/utf8_path.h"
#include "engine/docparse/budget.h"
#include "engine/docparse/docparse.h"
#include "engine/docparse/pdf_data.h"
#include "engine/docparse/zip_archive.h"

namespace engine::docparse::pdf_tables {
namespace {

namespace stdfs = std::filesystem;

struct DataFolderState {
  std::mutex mu;  // guards folder
  std::optional<stdfs::path> folder;
};

DataFolderState& SharedDataFolder() {
  static DataFolderState state;
  return state;
}

std::string_view Archive() {
  const base::embed::File* archive = internal::PdfEncodingArchive().Find("tables.zip");
  return archive == nullptr ? std::string_view() : archive->Data();
}

// The version of the tables: a hash of the archive, so that a build carrying
// other tables writes them afresh beside nothing stale.
const std::string& Version() {
  static const std::string version = [] {
    uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : Archive()) h = (h ^ c) * 1099511628211ULL;
    return fmt::format("{:016x}", h);
  }();
  return version;
}

stdfs::path DefaultFolder() {
  std::error_code ec;
  stdfs::path temp = stdfs::temp_directory_path(ec);
  return ec ? stdfs::path() : temp / L"zendro-pdf-data";
}

base::Error PathFailure(std::string_view what, const stdfs::path& path, const std::error_code& ec) {
  return base::Error(fmt::format("{} {}: {}", what, base::fs::Utf8FromPath(path), ec.message()),
                     base::ErrorKind::kIo);
}

base::Status WriteTables(const stdfs::path& dir) {
  ASSIGN_OR_RETURN(internal::ZipArchive zip, internal::ZipArchive::Open(Archive()),
                   "open the tables");
  internal::Budget budget{Limits{}};
  for (size_t i = 0; i < zip.members().size(); ++i) {
    const std::string& name = zip.members()[i].name;
    ASSIGN_OR_RETURN(std::string data, zip.Read(i, budget), "unpack " + name);
    stdfs::path path = dir / base::fs::PathFromUtf8(name);
    std::error_code ec;
    stdfs::create_directories(path.parent_path(), ec);
    if (ec) return base::Fail(PathFailure("create", path.parent_path(), ec));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) {
      return base::Fail(PathFailure("write", path, std::make_error_code(std::errc::io_error)));
    }
  }
  return base::Ok();
}

// Older versions' folders go once a newer one is whole. Temporaries of a
// writer that may still run are left alone.
void RemoveOtherVersions(const stdfs::path& root) {
  std::error_code ec;
  for (stdfs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::wstring name = it->path().filename().wstring();
    if (name == base::fs::PathFromUtf8(Version()).wstring() ||
        name.find(L".tmp-") != std::wstring::npos) {
      continue;
    }
    (void)base::fs::RemoveAll(it->path());
  }
}

// The tables of this build below `folder`, written when missing.
base::Result<stdfs::path> Install(const stdfs::path& folder) {
  const stdfs::path root = folder / L"poppler-data";
  const stdfs::path target = root / base::fs::PathFromUtf8(Version());
  std::error_code ec;
  if (stdfs::is_directory(target, ec)) return target;
  stdfs::create_directories(root, ec);
  if (ec) return base::Fail(PathFailure("create", root, ec));
  static std::atomic<unsigned> serial{0};
  const stdfs::path temp =
      root / base::fs::PathFromUtf8(fmt::format("{}.tmp-{}-{}", Version(), ::GetCurrentProcessId(),
                                                serial.fetch_add(1)));
  (void)base::fs::RemoveAll(temp);
  base::Status written = WriteTables(temp);
  if (written) stdfs::rename(temp, target, ec);
  if (!written || ec) {
    (void)base::fs::RemoveAll(temp);
    std::error_code ignored;
    // Another process may have put the same version in place first.
    if (stdfs::is_directory(target, ignored)) return target;
    if (!written) return base::Fail(written.error());
    return base::Fail(PathFailure("rename", temp, ec));
  }
  RemoveOtherVersions(root);
  return target;
}

bool IsAscii(std::wstring_view text) {
  for (wchar_t c : text) {
    if (c == 0 || c > 0x7e) return false;
  }
  return true;
}

// poppler lists its data folder with the ANSI calls and opens the files in it
// as UTF-8, so only a path in plain ASCII means the same folder to both: the
// path itself, or its short (8.3) form where the volume keeps one.
std::optional<std::string> AsciiForm(const stdfs::path& dir) {
  std::wstring path = dir.wstring();
  if (!IsAscii(path)) {
    DWORD n = ::GetShortPathNameW(path.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring short_path(n, L'\0');
    n = ::GetShortPathNameW(path.c_str(), short_path.data(), n);
    if (n == 0 || n >= short_path.size()) return std::nullopt;
    short_path.resize(n);
    path = std::move(short_path);
  }
  if (!IsAscii(path)) return std::nullopt;
  return std::string(path.begin(), path.end());
}

// The shared program-data folder, a plain-ASCII path on every Windows, for a
// data folder whose path has no ASCII form.
std::optional<stdfs::path> AsciiFallback(const stdfs::path& folder) {
  wchar_t buffer[MAX_PATH];
  DWORD n = ::GetEnvironmentVariableW(L"ProgramData", buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  std::wstring name = folder.filename().wstring();
  if (!IsAscii(name) || name.empty()) name = L"zendro-pdf-data";
  return stdfs::path(std::wstring(buffer, n)) / name;
}

base::Result<std::string> MakeReady(const stdfs::path& folder) {
  ASSIGN_OR_RETURN(stdfs::path dir, Install(folder));
  if (std::optional<std::string> ascii = AsciiForm(dir)) return *ascii;
  std::optional<stdfs::path> fallback = AsciiFallback(folder);
  if (!fallback) {
    return base::Fail(
        base::Error("the tables' folder has no ASCII path: " + base::fs::Utf8FromPath(dir),
                    base::ErrorKind::kNotFound));
  }
  ASSIGN_OR_RETURN(stdfs::path fallback_dir, Install(*fallback));
  if (std::optional<std::string> ascii = AsciiForm(fallback_dir)) return *ascii;
  return base::Fail(
      base::Error("the tables' folder has no ASCII path: " + base::fs::Utf8FromPath(fallback_dir),
                  base::ErrorKind::kNotFound));
}

}  // namespace
}  // namespace engine::docparse::pdf_tables

namespace engine::docparse {

void SetDataFolder(const std::filesystem::path& folder) {
  pdf_tables::DataFolderState& state = pdf_tables::SharedDataFolder();
  std::lock_guard lock(state.mu);
  if (folder.empty()) {
    state.folder.reset();
  } else {
    state.folder = folder;
  }
}

namespace internal {

// Looked at for every document (a few file-system calls once the tables are
// there), so that tables removed while the program runs come back. A failure
// leaves poppler without them for this document, whose CJK text then reads as
// none, and is tried again with the next.
std::string PdfDataDir() {
  std::filesystem::path folder;
  {
    pdf_tables::DataFolderState& state = pdf_tables::SharedDataFolder();
    std::lock_guard lock(state.mu);
    folder = state.folder.value_or(pdf_tables::DefaultFolder());
  }
  base::Result<std::string> dir = pdf_tables::MakeReady(folder);
  return dir ? *dir : "";
}

}  // namespace internal
}  // namespace engine::docparse
