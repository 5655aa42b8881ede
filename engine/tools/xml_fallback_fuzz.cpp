// Model text in, calls out: every call must carry an input that parses as a
// JSON object of strings, and ids must be unique.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>

#include "base/json/reader.h"
#include "base/log/log.h"
#include "engine/tools/xml_fallback.h"

namespace {

void Check(bool ok, const char* what, std::string_view text) {
  if (ok) return;
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  base::log::SetLevel(base::log::Level::kError);  // one log line per call found
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> names = {"read", "grep", "a", "attempt_completion"};
  std::set<std::string> ids;
  for (const auto& call : engine::tools::ParseXMLToolCalls(content, names)) {
    Check(ids.insert(call.id).second, "duplicate id", call.id);
    auto input = base::json::Parse(call.input);
    Check(input.has_value() && input->is_object(), "input is not a JSON object", call.input);
    for (const auto& [key, value] : input->AsObject()) {
      Check(value.is_string(), "parameter is not a string", call.input);
    }
  }
  return 0;
}
