// Skills: folders holding a "SKILL.md" file, Markdown instructions for one
// kind of work opened by a front matter block that names the skill and says
// what it is for. Discovery finds them below root folders; Section renders
// the part of the system prompt that lists them for the model, which opens a
// skill's file with the read tool when a request matches it.
#ifndef ENGINE_SKILLS_SKILL_H_
#define ENGINE_SKILLS_SKILL_H_

#include <optional>
#include <string>
#include <vector>

#include "base/error/error.h"

namespace engine::skills {

inline constexpr char kSkillFileName[] = "SKILL.md";
inline constexpr size_t kMaxDescriptionBytes = 1024;
inline constexpr int kMaxWalkDepth = 16;

struct Skill {
  std::string name;
  std::string description;                // at most 1024 bytes, cut at a character boundary
  std::string path;                       // the SKILL.md file
  std::string dir;                        // the folder that holds it
  bool disable_model_invocation = false;  // left out of the prompt

  bool operator==(const Skill&) const = default;
};

struct Discovery {
  std::vector<Skill> skills;  // sorted by name, byte order
  // A root that exists but could not be looked at (the first such one).
  std::optional<base::Error> error;
};

// Every skill below `roots`, in order of the roots: a name already taken by
// an earlier skill is skipped, as are unreadable or malformed files, missing
// roots and unreadable folders. Hidden folders and folders more than 16
// levels below a root are not searched; each real folder is visited once.
Discovery Discover(const std::vector<std::string>& roots);

// Reads one SKILL.md. Fails with "skills: read PATH: ...", "skills: PATH:
// <front matter error>" or "skills: PATH: missing description".
base::Result<Skill> ParseSKILL(const std::string& path);

// The skills section appended to the system prompt (it starts with two line
// breaks), or the empty text when no skill is left to list.
std::string Section(const std::vector<Skill>& skills);

}  // namespace engine::skills

#endif  // ENGINE_SKILLS_SKILL_H_
