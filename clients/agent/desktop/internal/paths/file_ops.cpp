#include "clients/agent/desktop/internal/paths/file_ops.h"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "base/fs/path_error.h"
#include "base/fs/remove_all.h"
#include "base/fs/utf8_path.h"

namespace desktop::paths::internal {
namespace {

namespace stdfs = std::filesystem;
using base::fs::PathError;

std::string FoldCase(std::string text) {
#if defined(_WIN32) || defined(__APPLE__)
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
#endif
  return text;
}

// Removes a file, link or whole folder without following links.
base::Status RemoveEntry(const stdfs::path& path) { return base::fs::RemoveAll(path); }

stdfs::path TemporarySibling(const stdfs::path& to) {
  static std::mt19937_64 random{std::random_device{}()};
  static std::mutex mu;
  uint32_t suffix;
  {
    std::lock_guard<std::mutex> lock(mu);
    suffix = static_cast<uint32_t>(random());
  }
  return to.parent_path() /
         base::fs::PathFromUtf8(
             fmt::format(".{}.migrating-{:08x}", base::fs::Utf8FromPath(to.filename()), suffix));
}

}  // namespace

int ErrnoOf(const std::error_code& code) {
  std::error_condition condition = code.default_error_condition();
  return condition.category() == std::generic_category() ? condition.value() : EIO;
}

stdfs::path Clean(const stdfs::path& path) {
  if (path.empty()) return ".";
  stdfs::path clean = path.lexically_normal();
  std::string text = base::fs::Utf8FromPath(clean);
  while (text.size() > 1 && text.back() == stdfs::path::preferred_separator) {
    stdfs::path without = base::fs::PathFromUtf8(std::string_view(text).substr(0, text.size() - 1));
    if (without.empty() || without == without.root_name()) break;  // keep "C:\"
    text.pop_back();
  }
  return text.empty() ? stdfs::path(".") : base::fs::PathFromUtf8(text);
}

bool IsUnder(const stdfs::path& path, const stdfs::path& home) {
  std::string p = FoldCase(base::fs::Utf8FromPath(Clean(path)));
  std::string h = FoldCase(base::fs::Utf8FromPath(Clean(home)));
  if (h.empty() || h.back() != stdfs::path::preferred_separator)
    h += static_cast<char>(stdfs::path::preferred_separator);
  return p.size() > h.size() && p.starts_with(h);
}

base::Status MoveTogether(std::span<const Move> moves, Warnings& warnings) {
  size_t renamed = 0;
  base::Status rename_status = base::Ok();
  for (; renamed < moves.size(); ++renamed) {
    rename_status = RenameNoReplace(moves[renamed].from, moves[renamed].to);
    if (!rename_status) break;
  }
  if (renamed == moves.size()) return base::Ok();
  // Keep the group together in its old place before copying it whole.
  for (size_t i = renamed; i-- > 0;) {
    base::Status back = RenameNoReplace(moves[i].to, moves[i].from);
    if (!back) return back;
  }
  if (rename_status.error().Is(base::ErrorKind::kAlreadyExists)) return rename_status;

  std::vector<stdfs::path> temporaries;
  auto discard = [&](size_t from_index) {
    for (size_t i = from_index; i < temporaries.size(); ++i) (void)RemoveEntry(temporaries[i]);
  };
  for (const Move& move : moves) {
    temporaries.push_back(TemporarySibling(move.to));
    base::Status copied = CopyEntry(move.from, temporaries.back());
    if (!copied) {
      discard(0);
      return copied;
    }
  }
  for (size_t i = 0; i < moves.size(); ++i) {
    base::Status placed = RenameNoReplace(temporaries[i], moves[i].to);
    if (!placed) {
      // The sources are intact: take back the copies already in place.
      for (size_t j = 0; j < i; ++j) (void)RemoveEntry(moves[j].to);
      discard(i);
      return placed;
    }
  }
  for (const Move& move : moves) SyncFolder(move.to.parent_path());

  for (const Move& move : moves) {
    bool is_dir = IsFolder(move.from);
    base::Status removed = RemoveEntry(move.from);
    if (!removed) {
      std::string_view what =
          is_dir ? "could not remove migrated directory" : "could not remove legacy file";
      warnings.Print(fmt::format("{} {}: {}\n", what, base::fs::Utf8FromPath(move.from),
                                 removed.error().message()));
    }
  }
  return base::Ok();
}

}  // namespace desktop::paths::internal
