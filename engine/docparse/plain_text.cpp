#include <algorithm>

#include "base/text/truncate.h"
#include "base/text/utf8.h"
#include "engine/docparse/docparse.h"

namespace engine::docparse {

bool NeedsExtraction(std::string_view data) {
  static constexpr std::string_view kSignatures[] = {"%PDF", "{\\rtf", "PK\x03\x04",
                                                     "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"};
  return std::any_of(std::begin(kSignatures), std::end(kSignatures),
                     [&](std::string_view sig) { return data.starts_with(sig); });
}

bool LooksLikePlainText(std::string_view data) {
  if (data.find('\0') != std::string_view::npos) return false;
  if (!base::text::IsValidUtf8(data)) return false;
  size_t control = 0;
  for (char ch : data) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 1 && c <= 8) || (c >= 14 && c <= 31)) ++control;
  }
  return data.size() >= 20 * control;
}

}  // namespace engine::docparse
