#include "engine/shell/destructive.h"

#include <cctype>
#include <string>

namespace engine::shell {

bool IsDestructiveCommand(std::string_view command) {
  std::string lower(command);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view pattern : kDestructivePatterns) {
    if (lower.find(pattern) != std::string::npos) return true;
  }
  return false;
}

}  // namespace engine::shell
