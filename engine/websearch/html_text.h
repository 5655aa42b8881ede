// HTML pages to text for the page fetcher: an article extractor of the
// readability kind and an HTML-to-Markdown converter, both over the parsed
// tree of base/html.
//
// Pages are outside input: every walk over the parsed tree is iterative, and
// nesting beyond kMaxHtmlDepth is flattened before parsing, so a hostile page
// costs neither stack depth nor unbounded time.
#ifndef ENGINE_WEBSEARCH_HTML_TEXT_H_
#define ENGINE_WEBSEARCH_HTML_TEXT_H_

#include <string>
#include <string_view>

#include "base/error/error.h"

namespace engine::websearch {

inline constexpr int kMaxHtmlDepth = 256;

// The page with start tags nested deeper than `max_depth` (and their end
// tags) left out; other bytes unchanged.
std::string CapNesting(std::string_view html, int max_depth = kMaxHtmlDepth);

// The text between the first "<title...>" and the next "</title" (letter
// case ignored), white space collapsed; "" when a piece is missing.
std::string DocumentTitle(std::string_view html);

struct Article {
  std::string title;
  std::string html;  // the article's content as HTML
};

// The main content of a page: block elements scored by text length, commas,
// link density and class/id hints; the best one with its qualifying
// siblings. Fails when too little text remains.
base::Result<Article> ExtractArticle(std::string_view html, std::string_view page_url);

// Markdown of the HTML: headings, paragraphs, nested lists, links resolved
// against `page_url`, emphasis, code, quotes and tables as pipe rows;
// script, style, noscript, nav and the head left out.
base::Result<std::string> HtmlToMarkdown(std::string_view html, std::string_view page_url);

// Keeps every non-blank line and the first blank line of each run, trimmed.
std::string CollapseMarkdown(std::string_view markdown);

// `ref` resolved against `base`; "" when it cannot be.
std::string ResolveLink(std::string_view base, std::string_view ref);

}  // namespace engine::websearch

#endif  // ENGINE_WEBSEARCH_HTML_TEXT_H_
