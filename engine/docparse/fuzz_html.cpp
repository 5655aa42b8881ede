// HTML text stripping, as the extraction applies it to HTML files and EPUB
// chapters: never crashes, and never returns more text than it was given
// beyond what entities expand to.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/docparse/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  const std::string text = engine::docparse::internal::StripHTML(html);
  // The longest entity expansion is four bytes of UTF-8 from "&#1;"-like
  // text of at least three bytes, so the text is at most twice the input.
  if (text.size() > 2 * html.size() + 16) {
    std::fprintf(stderr, "%zu bytes of text from %zu bytes of HTML\n", text.size(), html.size());
    std::abort();
  }
  return 0;
}
