#include "engine/skills/skill.h"

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <system_error>

#include "base/fs/io.h"
#include "base/fs/open_file.h"
#include "base/fs/path_error.h"
#include "base/fs/utf8_path.h"
#include "base/text/ascii.h"
#include "base/text/trim.h"
#include "base/text/truncate.h"
#include "base/text/unicode.h"
#include "base/text/utf8.h"
#include "engine/skills/frontmatter.h"

namespace engine::skills {
namespace {

namespace fs = std::filesystem;
using base::text::TrimSpace;

base::Result<std::string> ReadWholeFile(const std::string& path) {
  base::Result<base::fs::ScopedFd> fd = base::fs::OpenForReading(base::fs::PathFromUtf8(path));
  if (!fd.has_value()) return base::Fail(fd.error());
  base::Result<std::string> data = base::fs::ReadAll(fd->get());
  if (!data.has_value()) {
    return base::Fail(
        base::fs::PathError("read", base::fs::PathFromUtf8(path), base::fs::ErrnoOf(data.error())));
  }
  return data;
}

// Every run of white space (line breaks included) as one blank, none at the ends.
std::string OneLine(std::string_view s) {
  std::string out;
  bool pending_blank = false;
  while (!s.empty()) {
    base::text::DecodedRune r = base::text::DecodeRune(s);
    if (base::text::IsSpace(r.rune) && r.rune != base::text::kRuneError) {
      pending_blank = !out.empty();
    } else {
      if (pending_blank) out += ' ';
      pending_blank = false;
      out.append(s.substr(0, r.size));
    }
    s.remove_prefix(r.size);
  }
  return out;
}

using Visitor = std::function<void(const fs::path& skill_file)>;

void Walk(const fs::path& dir, int depth, std::set<fs::path>& seen, const Visitor& visit) {
  if (depth > kMaxWalkDepth) return;
  std::error_code ec;
  fs::path real = fs::canonical(dir, ec);
  if (!ec) {
    if (!seen.insert(real).second) return;  // a link back to a visited folder
  }
  std::vector<fs::path> entries;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  for (const fs::path& entry : entries) {
    fs::file_status st = fs::status(entry, ec);  // follows links
    if (ec || !fs::exists(st)) continue;
    const std::string name = base::fs::Utf8FromPath(entry.filename());
    if (fs::is_directory(st)) {
      if (!name.starts_with(".")) Walk(entry, depth + 1, seen, visit);
    } else if (name == kSkillFileName) {
      visit(entry);
    }
  }
}

}  // namespace

base::Result<Skill> ParseSKILL(const std::string& path) {
  ASSIGN_OR_RETURN(auto data, ReadWholeFile(path), fmt::format("skills: read {}", path));
  ASSIGN_OR_RETURN(auto fields, ParseFrontmatter(data), fmt::format("skills: {}", path));
  auto get = [&](const char* key) -> std::string_view {
    auto it = fields.find(key);
    return it == fields.end() ? std::string_view() : TrimSpace(it->second);
  };
  Skill skill;
  skill.description = std::string(get("description"));
  if (skill.description.empty()) {
    return base::Fail(fmt::format("skills: {}: missing description", path),
                      base::ErrorKind::kInvalidArgument);
  }
  // One separator throughout ("\\" on Windows), whichever the root was given with.
  const fs::path file = base::fs::PathFromUtf8(path).make_preferred();
  fs::path dir = file.parent_path();
  skill.dir = dir.empty() ? "." : base::fs::Utf8FromPath(dir);
  skill.name = std::string(get("name"));
  if (skill.name.empty()) skill.name = base::fs::Utf8FromPath(dir.filename());
  skill.disable_model_invocation =
      base::text::EqualFoldAscii(get("disable-model-invocation"), "true");
  skill.description =
      std::string(base::text::TruncateToBytes(skill.description, kMaxDescriptionBytes));
  skill.path = base::fs::Utf8FromPath(file);
  return skill;
}

Discovery Discover(const std::vector<std::string>& roots) {
  Discovery out;
  std::set<std::string> taken;
  for (const std::string& root : roots) {
    if (root.empty()) continue;
    std::error_code ec;
    const fs::path root_path = base::fs::PathFromUtf8(root);
    (void)fs::status(root_path, ec);
    if (ec == std::errc::no_such_file_or_directory) continue;  // a missing root is no error
    if (ec) {
      if (!out.error) {
        const int err = ec.default_error_condition().value();
        out.error = base::Error::Wrap(fmt::format("skills: stat {}", root),
                                      base::fs::PathError("stat", root_path, err));
      }
      continue;
    }
    std::set<fs::path> seen;
    Walk(root_path, 0, seen, [&](const fs::path& file) {
      auto skill = ParseSKILL(base::fs::Utf8FromPath(file));
      if (!skill || taken.contains(skill->name)) return;
      taken.insert(skill->name);
      out.skills.push_back(std::move(*skill));
    });
  }
  std::sort(out.skills.begin(), out.skills.end(),
            [](const Skill& a, const Skill& b) { return a.name < b.name; });
  return out;
}

std::string Section(const std::vector<Skill>& skills) {
  std::vector<const Skill*> listed;
  for (const Skill& s : skills) {
    if (!s.disable_model_invocation) listed.push_back(&s);
  }
  if (listed.empty()) return "";
  std::string out =
      "\n\nSKILLS\n\n"
      "Skills are instruction files (SKILL.md) for specific kinds of work. Each skill below "
      "gives its name, what it is for and where its SKILL.md file lies.\n\n"
      "When the user's request matches a skill's description, call `read` on that SKILL.md "
      "path and follow its instructions. Load skills on demand, when a request needs them, not "
      "all upfront. Files that a skill refers to (scripts, references, assets) are relative to "
      "the skill's folder.\n";
  for (const Skill* s : listed) {
    out += fmt::format("\n- {}: {}\n  SKILL.md: {}\n", s->name, OneLine(s->description), s->path);
  }
  return out;
}

}  // namespace engine::skills
