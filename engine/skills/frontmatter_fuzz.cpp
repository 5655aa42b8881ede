// SKILL.md text in: parsing must end, and on success every key is non-empty
// and every value is trimmed of line breaks at its end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/skills/frontmatter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto fields = engine::skills::ParseFrontmatter(text);
  if (!fields) return 0;
  for (const auto& [key, value] : *fields) {
    if (key.empty() || (!value.empty() && value.back() == '\n')) {
      std::fprintf(stderr, "bad entry for key [%s]\n", key.c_str());
      std::abort();
    }
  }
  return 0;
}
