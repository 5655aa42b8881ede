// The front matter grammar of SKILL.md: a small subset of YAML. One key per
// line ("key: value"); values in matching double or single quotes lose them
// (nothing is unescaped); plain values continue on more-indented lines
// without ": "; folded (">", ">-") and literal ("|", "|-") blocks; comment
// lines starting with "#". Indentation never nests keys.
#ifndef ENGINE_SKILLS_FRONTMATTER_H_
#define ENGINE_SKILLS_FRONTMATTER_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"

namespace engine::skills {

// The keys and values between the opening "---" line and the closing "---"
// or "..." line. Fails with "missing frontmatter (file must start with ---)"
// or "unterminated frontmatter (missing closing ---)".
base::Result<std::map<std::string, std::string>> ParseFrontmatter(std::string_view text);

// The lines of a folded block as one value: neighbouring lines joined with a
// blank, each run of empty lines between text as one line break, leading
// empty lines dropped.
std::string FoldLines(const std::vector<std::string>& lines);

}  // namespace engine::skills

#endif  // ENGINE_SKILLS_FRONTMATTER_H_
