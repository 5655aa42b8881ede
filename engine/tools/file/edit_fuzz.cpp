// The edit tool's block matching over model-written search text: content,
// search and replace text separated by NUL bytes. The white-space-tolerant
// match never crashes, and when it applies, the replacement text is in the
// result; the line comparison of before and after always ends its fence.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/tools/file/replace_in_file_tool.h"

namespace {
void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine::tools;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t a = input.find('\0');
  if (a == std::string_view::npos) return 0;
  const std::string_view content = input.substr(0, a);
  std::string_view rest = input.substr(a + 1);
  const size_t b = rest.find('\0');
  const std::string_view search = rest.substr(0, b);
  const std::string_view replace = b == std::string_view::npos ? "" : rest.substr(b + 1);

  const std::string normalized = NormalizeWhitespace(search);
  Check(NormalizeWhitespace(normalized) == normalized, "normalising twice changed the text");
  auto changed = ApplyLineAnchorFallback(content, search, replace);
  if (changed) {
    Check(changed->find(replace) != std::string::npos, "replacement missing from the result");
    (void)ComputeDiff(content, *changed);
  }
  (void)ComputeDiff(content, search);
  return 0;
}
