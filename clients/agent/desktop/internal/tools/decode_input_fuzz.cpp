// Model-written arguments of the desktop's tools: decoding into the argument
// map never crashes, accepts only what the JSON reader accepts (or blank and
// null input, which give no arguments), and a key appears once.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "base/text/trim.h"
#include "clients/agent/desktop/internal/tools/decode_input.h"

namespace {
void Check(bool ok, const char* what, std::string_view text) {
  if (ok) return;
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto value = desktop::tools::DecodeJSON(input);
  auto args = desktop::tools::DecodeInput(input);
  if (!args) {
    Check(args.error().message().starts_with("invalid input: "), "error without its prefix", input);
    return 0;
  }
  const bool blank = base::text::TrimSpace(input).empty();
  Check(blank || value.has_value(), "arguments from text the reader refuses", input);
  std::set<std::string> keys;
  for (const auto& [key, member] : *args) {
    Check(keys.insert(key).second, "a key appears twice", input);
  }
  return 0;
}
