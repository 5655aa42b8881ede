#include "engine/docparse/pdf_tables.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/fs/directories.h"
#include "base/fs/directory_entries.h"
#include "base/fs/file_lock.h"
#include "base/fs/io.h"
#include "base/fs/remove_all.h"
#include "base/fs/utf8_path.h"
#include "base/fs/written_file.h"
#ifdef _WIN32
#include "base/fs/path_error.h"
#include "base/fs/system_path.h"
#endif
#include "engine/docparse/budget.h"
#include "engine/docparse/docparse.h"
#include "engine/docparse/zip_archive.h"

namespace engine::docparse::internal {
namespace {

namespace stdfs = std::filesystem;
using base::fs::EntryType;

constexpr std::string_view kLockName = ".lock";

// `dir` joined with a "/"-separated relative name, part by part.
stdfs::path Below(const stdfs::path& dir, std::string_view name) {
  stdfs::path path = dir;
  for (size_t start = 0; start <= name.size();) {
    size_t end = std::min(name.find('/', start), name.size());
    path /= base::fs::PathFromUtf8(name.substr(start, end - start));
    start = end + 1;
  }
  return path;
}

// A member name that stays below the folder it is written to.
bool IsPlainName(std::string_view name) {
  if (name.empty()) return false;
  for (size_t start = 0; start <= name.size();) {
    size_t end = std::min(name.find('/', start), name.size());
    std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == ".." ||
        part.find_first_of("\\:") != std::string_view::npos) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

// Makes `path` a folder of its own: anything else there (a link or junction,
// a file) is removed itself, never followed.
base::Status MakeOwnFolder(const stdfs::path& path) {
  ASSIGN_OR_RETURN(std::optional<EntryType> type, base::fs::EntryTypeOf(path));
  if (type && *type != EntryType::kDirectory) RETURN_IF_ERROR(base::fs::RemoveAll(path));
  RETURN_IF_ERROR(base::fs::CreateDirectories(path));
  // Made by someone else between the two steps.
  ASSIGN_OR_RETURN(type, base::fs::EntryTypeOf(path));
  if (type != EntryType::kDirectory) {
    return base::Fail(base::Error("not a folder of its own: " + base::fs::Utf8FromPath(path),
                                  base::ErrorKind::kIo));
  }
  return base::Ok();
}

// Moves the whole written folder into place. Windows refuses to rename a
// folder while a file in it is open, as a virus scanner or the search
// indexer may hold a file just written for a moment: the move is tried again
// for a while.
base::Status MoveIntoPlace(const stdfs::path& from, const stdfs::path& to) {
#ifdef _WIN32
  const unsigned long code = base::fs::MoveFileRetried(from, to, 0);
  if (code != 0) {
    return base::Fail(base::fs::PathError("rename " + base::fs::Utf8FromPath(from), to,
                                          base::fs::ErrnoFromWindows(code)));
  }
  return base::Ok();
#else
  return base::fs::Rename(from, to);
#endif
}

}  // namespace

base::Result<PdfTables> PdfTables::FromArchive(std::string_view archive) {
  ASSIGN_OR_RETURN(ZipArchive zip, ZipArchive::Open(archive), "open the tables");
  PdfTables tables;
  tables.archive_ = archive;
  tables.version_ = base::crypto::Sha256Hex(archive).substr(0, 16);
  Budget budget{Limits{}};
  for (size_t i = 0; i < zip.members().size(); ++i) {
    const std::string& name = zip.members()[i].name;
    if (name.ends_with('/')) continue;  // a folder's own entry
    if (!IsPlainName(name)) {
      return base::Fail(
          base::Error("a table's name leaves its folder: " + name, base::ErrorKind::kParse));
    }
    ASSIGN_OR_RETURN(std::string data, zip.Read(i, budget), "unpack " + name);
    tables.tables_.push_back(Table{name, data.size(), base::crypto::Sha256Of(data)});
    for (size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
      tables.folders_.insert(name.substr(0, slash));
    }
  }
  std::sort(tables.tables_.begin(), tables.tables_.end(),
            [](const Table& a, const Table& b) { return a.name < b.name; });
  return tables;
}

bool PdfTables::Holds(const stdfs::path& dir) {
  std::optional<EntryType> type = base::fs::EntryTypeOf(dir).value_or(std::nullopt);
  if (type != EntryType::kDirectory) return false;
  // Every entry below `dir` must be one of the tables or their folders.
  std::vector<std::string> found;
  bool clean = true;
  std::function<void(const std::string&)> walk = [&](const std::string& folder) {
    base::Status listed =
        base::fs::ForEachEntry(Below(dir, folder), [&](const base::fs::DirectoryEntry& entry) {
          const std::string name = folder.empty() ? entry.name : folder + "/" + entry.name;
          if (entry.type == EntryType::kDirectory && folders_.contains(name)) {
            walk(name);
          } else if (entry.type == EntryType::kFile) {
            found.push_back(name);
          } else {
            clean = false;
          }
          return clean;
        });
    if (!listed) clean = false;
  };
  walk("");
  std::sort(found.begin(), found.end());
  if (!clean || found.size() != tables_.size()) return false;
  std::vector<Stamp> stamps;
  for (size_t i = 0; i < tables_.size(); ++i) {
    if (found[i] != tables_[i].name) return false;
    const stdfs::path path = Below(dir, found[i]);
    std::error_code size_error, time_error;
    Stamp stamp{stdfs::file_size(path, size_error), stdfs::last_write_time(path, time_error)};
    if (size_error || time_error || stamp.size != tables_[i].size) return false;
    stamps.push_back(stamp);
  }
  if (dir == checked_ && stamps == stamps_) return true;
  for (size_t i = 0; i < tables_.size(); ++i) {
    base::Result<base::crypto::Sha256Digest> digest =
        base::crypto::Sha256OfFile(base::fs::Utf8FromPath(Below(dir, tables_[i].name)));
    if (!digest || *digest != tables_[i].digest) return false;
  }
  checked_ = dir;
  stamps_ = std::move(stamps);
  return true;
}

base::Status PdfTables::Write(const stdfs::path& dir) const {
  ASSIGN_OR_RETURN(ZipArchive zip, ZipArchive::Open(archive_), "open the tables");
  Budget budget{Limits{}};
  for (const Table& table : tables_) {
    std::optional<size_t> index = zip.Find(table.name);
    if (!index) return base::Fail(base::Error("no table " + table.name, base::ErrorKind::kParse));
    ASSIGN_OR_RETURN(std::string data, zip.Read(*index, budget), "unpack " + table.name);
    const stdfs::path path = Below(dir, table.name);
    RETURN_IF_ERROR(base::fs::CreateDirectories(path.parent_path()));
    ASSIGN_OR_RETURN(base::fs::ScopedFd out,
                     base::fs::OpenForWriting(path, {.how = base::fs::CreateMode::kNew}));
    RETURN_IF_ERROR(base::fs::WriteAll(out.get(), data), "write " + table.name);
    RETURN_IF_ERROR(base::fs::CloseWritten(std::move(out), path));
  }
  return base::Ok();
}

base::Result<stdfs::path> PdfTables::Install(const stdfs::path& root) {
  RETURN_IF_ERROR(MakeOwnFolder(root));
  const stdfs::path lock_path = root / kLockName;
  ASSIGN_OR_RETURN(std::optional<EntryType> lock_type, base::fs::EntryTypeOf(lock_path));
  if (lock_type && *lock_type != EntryType::kFile) {
    RETURN_IF_ERROR(base::fs::RemoveAll(lock_path));
  }
  ASSIGN_OR_RETURN(base::fs::FileLock lock, base::fs::FileLock::Acquire(lock_path));

  const stdfs::path target = root / base::fs::PathFromUtf8(version_);
  if (!Holds(target)) {
    checked_.clear();
    RETURN_IF_ERROR(base::fs::RemoveAll(target));
    ASSIGN_OR_RETURN(stdfs::path temp, base::fs::CreateUniqueFolder(root, version_ + ".tmp-"));
    base::Status written = Write(temp);
    if (written) written = MoveIntoPlace(temp, target);
    if (!written) {
      (void)base::fs::RemoveAll(temp);
      return base::Fail(std::move(written).error());
    }
    if (!Holds(target)) {
      return base::Fail(
          base::Error("the tables changed as they were written: " + base::fs::Utf8FromPath(target),
                      base::ErrorKind::kIo));
    }
  }

  // Older versions and dead writers' temporaries; a failure leaves them for
  // the next time.
  std::vector<stdfs::path> others;
  (void)base::fs::ForEachEntry(root, [&](const base::fs::DirectoryEntry& entry) {
    if (entry.name != version_ && entry.name != kLockName) {
      others.push_back(root / base::fs::PathFromUtf8(entry.name));
    }
    return true;
  });
  for (const stdfs::path& other : others) (void)base::fs::RemoveAll(other);
  return target;
}

}  // namespace engine::docparse::internal
