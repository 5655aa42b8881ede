// Windows has no poppler-data: the tables travel in the program and are
// written below the data folder (pdf_tables.h). poppler, built with wide
// file calls (scripts/windows-libs), lists and opens them by their UTF-8
// path, so they stay in the user's own folder whatever its name: no other
// account can create or change anything there.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/fs/utf8_path.h"
#include "engine/docparse/docparse.h"
#include "engine/docparse/pdf_data.h"
#include "engine/docparse/pdf_tables.h"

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

stdfs::path DefaultFolder() {
  std::error_code ec;
  stdfs::path temp = stdfs::temp_directory_path(ec);
  return ec ? stdfs::path() : temp / L"zendro-pdf-data";
}

// The program's tables, read from the archive once; their installs take
// turns.
struct Installer {
  std::mutex mu;  // guards tables
  std::optional<internal::PdfTables> tables;
};

Installer& SharedInstaller() {
  static Installer installer;
  return installer;
}

base::Result<std::string> MakeReady(const stdfs::path& folder) {
  Installer& installer = SharedInstaller();
  std::lock_guard lock(installer.mu);
  if (!installer.tables) {
    const base::embed::File* archive = internal::PdfEncodingArchive().Find("tables.zip");
    ASSIGN_OR_RETURN(installer.tables,
                     internal::PdfTables::FromArchive(archive == nullptr ? std::string_view()
                                                                         : archive->Data()));
  }
  ASSIGN_OR_RETURN(stdfs::path dir, installer.tables->Install(folder / L"poppler-data"));
  return base::fs::Utf8FromPath(dir);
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
// there and were read whole), so that tables removed or changed while the
// program runs come back. A failure leaves poppler without them for this
// document, whose CJK text then reads as none, and is tried again with the
// next.
std::string PdfDataDir() {
  std::filesystem::path folder;
  {
    pdf_tables::DataFolderState& state = pdf_tables::SharedDataFolder();
    std::lock_guard lock(state.mu);
    folder = state.folder.value_or(pdf_tables::DefaultFolder());
  }
  if (folder.empty()) return "";
  base::Result<std::string> dir = pdf_tables::MakeReady(folder);
  return dir ? *dir : "";
}

}  // namespace internal
}  // namespace engine::docparse
