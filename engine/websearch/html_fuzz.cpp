// A fetched body in, text out: decoding, article extraction and Markdown
// conversion never crash or hang, and what they return is valid UTF-8. The
// first byte picks the Content-Type the body is decoded under.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/charset/decode_text.h"
#include "base/text/utf8.h"
#include "engine/websearch/html_text.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine::websearch;
  if (size == 0) return 0;
  static constexpr std::string_view kTypes[] = {"text/html",
                                                "",
                                                "text/html; charset=shift_jis",
                                                "text/html; charset=gb2312",
                                                "text/html; charset=utf-16le",
                                                "text/plain; charset=x-user-defined"};
  std::string_view type = kTypes[data[0] % (sizeof(kTypes) / sizeof(kTypes[0]))];
  std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  auto text = base::charset::DecodeText(body, type);
  if (!text.has_value()) return 0;
  Check(base::text::IsValidUtf8(*text), "decoded text is not UTF-8");
  (void)DocumentTitle(*text);  // only its safety matters here
  auto article = ExtractArticle(*text, "https://fuzz.example/a/b.html");
  if (article.has_value()) {
    auto md = HtmlToMarkdown(article->html, "https://fuzz.example/a/b.html");
    Check(md.has_value(), "the article did not convert");
  }
  auto md = HtmlToMarkdown(*text, "https://fuzz.example/a/b.html");
  if (md.has_value()) {
    Check(base::text::IsValidUtf8(*md), "markdown is not UTF-8");
    (void)CollapseMarkdown(*md);
  }
  return 0;
}
