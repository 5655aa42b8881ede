// The two folders in which the agent finds skills: the user's own ("skills"
// in the data folder) and the built-in ones ("skills-builtin" there), which
// the program writes out from copies built into it.
//
// Every call of Roots (and so of List) makes the built-in folder mirror the
// built-in copies again: changed or deleted files are restored and files added
// there are deleted (folders stay). Symbolic links inside it are never
// followed: the mirroring replaces a link that stands where a built-in file or
// folder belongs, and leaves every other link, and whatever it points to,
// alone. A failure to write the built-in skills is only a warning: the roots
// are returned all the same.
//
// The user's folder comes first, so a user skill with a built-in skill's name
// takes its place (discovery keeps the first skill of a name).
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_SKILLS_SKILLS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_SKILLS_SKILLS_H_

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/embed/embed.h"
#include "base/error/error.h"
#include "base/json/value.h"

namespace desktop::skills {

inline constexpr char kUserFolderName[] = "skills";
inline constexpr char kBuiltinFolderName[] = "skills-builtin";
inline constexpr char kSourceBuiltin[] = "builtin";
inline constexpr char kSourceUser[] = "user";

namespace internal {
// The built-in skills built into the program, under "builtin/".
base::embed::FileSet EmbeddedFiles();
}  // namespace internal

// One row of the skills page.
struct SkillInfo {
  std::string name;
  std::string description;  // at most 1024 bytes
  std::string path;         // its SKILL.md
  std::string source;       // "builtin" or "user"
  bool enabled = false;     // filled in by the caller

  bool operator==(const SkillInfo&) const = default;
};

// {"name", "description", "path", "source", "enabled"}, in that order.
base::json::Value ToJson(const SkillInfo& info);
base::json::Value ToJson(const std::vector<SkillInfo>& infos);

struct FolderOptions {
  // The data folder; empty: the process's (paths::DataDir).
  std::function<base::Result<std::filesystem::path>()> data_dir;
  // Receives each warning line whole; empty: standard error.
  std::function<void(std::string_view line)> warn;
  // The built-in tree, paths under "builtin/".
  base::embed::FileSet builtin = internal::EmbeddedFiles();
};

class Folders {
 public:
  explicit Folders(FolderOptions options = {});

  // The user's skills folder, or "" when the data folder is unavailable.
  std::string UserDir() const;
  // The user's folder (created when missing) and the built-in folder (written
  // out again), in that order. Fails when the data folder is unavailable or
  // the user's folder cannot be created ("skills: create user dir: ...").
  base::Result<std::vector<std::string>> Roots() const;
  // The skills found under the roots, by name; empty when the roots fail.
  std::vector<SkillInfo> List() const;

 private:
  base::Result<std::filesystem::path> DataDir() const;
  void Warn(std::string_view line) const;

  FolderOptions options_;
};

// Writes the files of `files` under "builtin/" into `target`, then deletes
// every other file below it. Fails with "skills: no embedded builtin skills",
// "skills: mkdir for REL: ..." or "skills: write REL: ..." (REL the file's
// path below "builtin"); a failed write skips the deleting.
base::Status Materialize(const base::embed::FileSet& files, const std::filesystem::path& target);

// Whether `path` lies inside `folder` (the folder itself counts), by their
// text alone.
bool IsUnder(const std::filesystem::path& path, const std::filesystem::path& folder);

// The process's folders (real data folder, standard error, embedded skills).
std::string UserDir();
base::Result<std::vector<std::string>> Roots();
std::vector<SkillInfo> List();

}  // namespace desktop::skills

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_SKILLS_SKILLS_H_
