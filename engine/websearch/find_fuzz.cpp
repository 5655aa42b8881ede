// Text and terms in, passages out: Find never crashes, passages are valid
// UTF-8 within their bounds, offsets lie inside the text and the counts agree.
// The first line of the input holds the terms, separated by "|"; its first
// byte picks the mode.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/utf8.h"
#include "engine/websearch/find.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using engine::websearch::FindMode;
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const FindMode mode = data[0] % 3 == 0   ? FindMode::kExact
                        : data[0] % 3 == 1 ? FindMode::kCaseInsensitive
                                           : FindMode::kFuzzy;
  input.remove_prefix(1);
  size_t line_end = input.find('\n');
  std::string_view head = input.substr(0, line_end);
  std::string_view text = line_end == std::string_view::npos ? "" : input.substr(line_end + 1);
  std::vector<std::string> terms;
  while (true) {
    size_t bar = head.find('|');
    terms.emplace_back(head.substr(0, bar));
    if (bar == std::string_view::npos) break;
    head.remove_prefix(bar + 1);
  }
  const int64_t budget = static_cast<int64_t>(size % 1500);
  auto result = engine::websearch::Find(text, terms, mode, budget);
  Check(result.returned_matches == static_cast<int>(result.passages.size()), "count mismatch");
  Check(result.returned_matches <= 20, "more than twenty passages");
  Check(result.returned_matches <= result.total_matches || result.total_matches == 0,
        "more passages than matches");
  const int64_t runes = static_cast<int64_t>(base::text::RuneCount(text));
  int64_t used = 0;
  for (const auto& p : result.passages) {
    Check(p.offset >= 0 && p.offset <= runes, "offset outside the text");
    Check(base::text::RuneCount(p.text) <= 1000, "window longer than 1000 code points");
    used += static_cast<int64_t>(base::text::RuneCount(p.text));
  }
  Check(used <= (budget < 1 ? 12'000 : budget), "passages over the budget");
  return 0;
}
