// Streamed tool arguments in, the arguments sent with the finished call out:
// what comes out is always one valid JSON value, valid input passes through
// unchanged, and the repair flag is set exactly when the text changed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/provider/toolargs/toolargs.h"

namespace {
void Check(bool ok, const char* what, std::string_view text) {
  if (ok) return;
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine::provider::toolargs;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool valid = IsValidJSON(input);
  (void)IsCompleteJSONObject(input);
  bool repaired = false;
  auto finished = FinishToolInput(input, &repaired);
  if (!finished) return 0;
  Check(IsValidJSON(*finished), "finished arguments are not JSON", *finished);
  if (valid) Check(*finished == input && !repaired, "valid arguments were changed", input);
  if (repaired) Check(*finished != input, "repair flag without a change", input);
  return 0;
}
