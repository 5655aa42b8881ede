#include "clients/agent/desktop/internal/skills/skills.h"

#include <fmt/core.h>

#include <cstdio>
#include <system_error>

#include "base/fs/path_error.h"
#include "base/fs/utf8_path.h"
#include "clients/agent/desktop/internal/paths/paths.h"
#include "engine/skills/skill.h"

namespace desktop::skills {

namespace stdfs = std::filesystem;
using base::Error;
using base::Fail;
using base::json::Value;

Value ToJson(const SkillInfo& info) {
  return Value::MakeObject({
      {"name", info.name},
      {"description", info.description},
      {"path", info.path},
      {"source", info.source},
      {"enabled", info.enabled},
  });
}

Value ToJson(const std::vector<SkillInfo>& infos) {
  base::json::Array items;
  items.reserve(infos.size());
  for (const SkillInfo& info : infos) items.push_back(ToJson(info));
  return Value(std::move(items));
}

Folders::Folders(FolderOptions options) : options_(std::move(options)) {}

base::Result<stdfs::path> Folders::DataDir() const {
  if (options_.data_dir) return options_.data_dir();
  return paths::DataDir();
}

void Folders::Warn(std::string_view line) const {
  if (options_.warn) {
    options_.warn(line);
  } else {
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

std::string Folders::UserDir() const {
  auto data = DataDir();
  if (!data) return "";
  return base::fs::Utf8FromPath(*data / kUserFolderName);
}

base::Result<std::vector<std::string>> Folders::Roots() const {
  ASSIGN_OR_RETURN(stdfs::path data, DataDir());
  stdfs::path user = data / kUserFolderName;
  std::error_code ec;
  stdfs::file_status st = stdfs::symlink_status(user, ec);
  if (ec || !stdfs::exists(st)) {
    // Missing (or not even looked at): create it. A link the user put there
    // is their business and stays.
    std::error_code mkdir_ec;
    stdfs::create_directories(user, mkdir_ec);
    if (mkdir_ec) {
      return Fail(Error::Wrap("skills: create user dir",
                              base::fs::PathError("mkdir", user, base::fs::ErrnoOfCode(mkdir_ec))));
    }
  }
  stdfs::path builtin = data / kBuiltinFolderName;
  if (base::Status written = Materialize(options_.builtin, builtin); !written) {
    Warn(fmt::format("warning: builtin skills not materialized: {}\n", written.error().message()));
  }
  return std::vector<std::string>{base::fs::Utf8FromPath(user), base::fs::Utf8FromPath(builtin)};
}

std::vector<SkillInfo> Folders::List() const {
  auto roots = Roots();
  if (!roots) return {};
  engine::skills::Discovery found = engine::skills::Discover(*roots);
  if (found.error && found.skills.empty()) return {};
  const stdfs::path builtin_root = base::fs::PathFromUtf8(roots->back());
  std::vector<SkillInfo> infos;
  infos.reserve(found.skills.size());
  for (engine::skills::Skill& skill : found.skills) {
    bool builtin = IsUnder(base::fs::PathFromUtf8(skill.path), builtin_root);
    infos.push_back(SkillInfo{.name = std::move(skill.name),
                              .description = std::move(skill.description),
                              .path = std::move(skill.path),
                              .source = builtin ? kSourceBuiltin : kSourceUser});
  }
  return infos;
}

namespace {
const Folders& Process() {
  static const Folders folders;
  return folders;
}
}  // namespace

std::string UserDir() { return Process().UserDir(); }
base::Result<std::vector<std::string>> Roots() { return Process().Roots(); }
std::vector<SkillInfo> List() { return Process().List(); }

}  // namespace desktop::skills
