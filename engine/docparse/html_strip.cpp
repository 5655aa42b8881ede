#include <cctype>

#include "base/charset/decode_text.h"
#include "base/text/trim.h"
#include "base/text/utf8.h"
#include "engine/docparse/readers.h"

namespace engine::docparse::internal {
namespace {

bool StartsWithScriptTag(std::string_view s) {
  static constexpr std::string_view kTag = "<script";
  if (s.size() < kTag.size()) return false;
  for (size_t i = 0; i < kTag.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != kTag[i]) return false;
  }
  return true;
}

}  // namespace

// A byte scan, not a parser: tags are dropped, script elements are dropped
// whole (their end tag is matched in lower case only), entities stay as
// written and white space is not collapsed.
std::string StripHTML(std::string_view html) {
  std::string out;
  out.reserve(html.size() / 2);
  bool in_tag = false;
  bool in_script = false;
  size_t i = 0;
  while (i < html.size()) {
    if (in_script) {
      size_t end = html.find("</script>", i);
      if (end == std::string_view::npos) break;
      i = end + 9;
      in_script = false;
      continue;
    }
    char c = html[i];
    if (c == '<') {
      if (StartsWithScriptTag(html.substr(i))) {
        in_script = true;
      } else {
        in_tag = true;
      }
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag) {
      out.push_back(c);
    }
    ++i;
  }
  return std::string(base::text::TrimSpace(out));
}

std::string HtmlText(std::string_view html) {
  auto decoded = base::charset::DecodeText(html, "");
  // Without a converter for the declared charset the bytes are read as UTF-8,
  // each byte that is not replaced, so the text is UTF-8 all the same.
  if (!decoded) return StripHTML(base::text::ReplaceInvalidUtf8(html));
  return StripHTML(*decoded);
}

}  // namespace engine::docparse::internal
