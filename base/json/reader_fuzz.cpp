// Parses arbitrary bytes; whatever parses must write as valid UTF-8 under
// every profile and read back as an equal value, also when embedded raw.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/text/utf8.h"

namespace {

void Check(bool ok, const char* what, std::string_view text) {
  if (ok) return;
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace base::json;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto value = Parse(input);
  if (!value) return 0;
  for (const WriteOptions& options : {kCompact, kCompactUnescaped, kIndented, kToolResult}) {
    const std::string out = Write(*value, options);
    Check(base::text::IsValidUtf8(out), "output is not valid UTF-8", out);
    auto again = Parse(out);
    Check(again.has_value(), "output does not parse", out);
    Check(*again == *value, "output parses to a different value", out);
  }
  auto raw = Value::Raw(input);
  Check(raw.has_value(), "parsed text refused as raw", input);
  const std::string raw_out = Write(*raw, kIndented);
  auto from_raw = Parse(raw_out);
  Check(from_raw.has_value(), "raw output does not parse", raw_out);
  Check(*from_raw == *value, "raw output parses to a different value", raw_out);
  return 0;
}
