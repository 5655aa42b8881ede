/*
 * Turns HTML into Markdown, either a whole page or just the part that reads as its article.
 * ExtractArticle and HtmlToMarkdown both run the raw text through CapNesting, parse the result and
 * go over the tree with Walk. Extraction scores the ancestors of text blocks, picks the best one
 * and writes it with its related siblings back to HTML, links still relative; HtmlToMarkdown then
 * takes that HTML and resolves the links. Markdown grows in a stack of frames, one for each open
 * element, and each frame's text moves into its parent when the element closes. Tidy finally
 * settles the blank lines.
 */
#include "engine/websearch/html_text.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/html/document.h"
#include "base/text/ascii.h"
#include "base/text/trim.h"
#include "engine/websearch/types.h"

namespace engine::websearch {
namespace {

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through untouched
// whatever the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The ASCII whitespace of HTML. A no-break space is not in it and therefore survives
// AppendCollapsed.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Find `needle` (lower case) in `hay` from `from`, ignoring ASCII case.
size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from = 0) {
  if (needle.size() > hay.size()) return std::string_view::npos;
  // Written as a sum because the sizes are unsigned and a subtraction could wrap. A `from` past
  // the end gives npos.
  for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && Lower(hay[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

// Names must be in lower case already. CapNesting uses this to leave such tags out of the depth,
// Serialize to write no end tag.
bool IsVoidTag(std::string_view name) {
  static constexpr std::string_view kVoid[] = {"area",  "base",   "br",    "col",  "embed",
                                               "hr",    "img",    "input", "link", "meta",
                                               "param", "source", "track", "wbr",  "keygen"};
  return std::find(std::begin(kVoid), std::end(kVoid), name) != std::end(kVoid);
}

// Elements whose start tag closes an open one of the same kind (or whose end
// tag is optional), so they never build depth by repetition.
bool IsSelfClosingByRule(std::string_view name) {
  static constexpr std::string_view kOptional[] = {
      "p",     "li",    "dt",       "dd", "tr", "td", "th",  "option", "optgroup", "tbody",
      "thead", "tfoot", "colgroup", "rb", "rt", "rp", "rtc", "html",   "head",     "body"};
  return std::find(std::begin(kOptional), std::end(kOptional), name) != std::end(kOptional);
}

// Elements whose content may hold '<' that is not markup; CapNesting copies them whole instead of
// counting tags inside.
bool IsRawTextTag(std::string_view name) {
  return name == "script" || name == "style" || name == "textarea" || name == "title" ||
         name == "xmp" || name == "iframe" || name == "noembed" || name == "noframes" ||
         name == "plaintext";
}

// --- the parsed tree -------------------------------------------------------

using base::html::Node;
using base::html::NodeKind;
using base::html::Tag;

bool IsDocument(const Node* n) { return n->kind == NodeKind::kDocument; }

// Null for a text node, which makes Walk treat it as a leaf. Otherwise the pointer leads into the
// node and lasts as long as the parsed document.
const std::vector<const Node*>* Children(const Node* node) {
  return node->IsText() ? nullptr : &node->children;
}

bool IsElementNode(const Node* n) { return n->IsElement(); }

// Text and document nodes give kUnknown, so callers can switch on the tag without checking the
// kind first.
Tag TagOf(const Node* n) { return n->IsElement() ? n->tag : Tag::kUnknown; }

std::string_view TagName(const Node* n) { return base::html::TagName(TagOf(n)); }

std::string_view Attr(const Node* n, std::string_view name) { return n->Attr(name); }

// Depth-first walk without recursion. `enter` returns whether to descend;
// `leave` runs for every node that was descended into.
template <typename Enter, typename Leave>
void Walk(const Node* root, Enter enter, Leave leave) {
  struct Item {
    const Node* node;
    // Index of the child to visit next, so the walk can resume here after a child's subtree is
    // done.
    size_t next;
  };
  // A refused root gets no `leave` either; MarkdownOf relies on the same pairing for every node to
  // keep its frames balanced.
  if (!enter(root)) return;
  std::vector<Item> stack{{root, 0}};
  while (!stack.empty()) {
    const Node* node = stack.back().node;
    const std::vector<const Node*>* kids = Children(node);
    if (kids != nullptr && stack.back().next < kids->size()) {
      // The index moves on before the push, because push_back may relocate the items of the stack.
      const Node* child = (*kids)[stack.back().next++];
      if (enter(child)) stack.push_back({child, 0});
    } else {
      stack.pop_back();
      leave(node);
    }
  }
}

// Shared by TextOf, IsJunk and MarkdownOf, so text that is not rendered is not scored as content
// either. Adding a tag here changes all three.
bool IsDroppedTag(Tag tag) {
  switch (tag) {
    case Tag::kHead:
    case Tag::kScript:
    case Tag::kStyle:
    case Tag::kNoscript:
    case Tag::kNav:
    case Tag::kTemplate:
    case Tag::kIframe:
    case Tag::kSvg:
    case Tag::kMath:
    case Tag::kObject:
    case Tag::kEmbed:
    case Tag::kSelect:
    case Tag::kButton:
    case Tag::kTextarea:
    case Tag::kInput:
      return true;
    default:
      return false;
  }
}

// Text of a subtree, skipping dropped elements.
std::string TextOf(const Node* root) {
  // Text nodes are joined without a separator: two adjacent paragraphs "a" and "b" give "ab".
  // Whitespace is left for the caller to collapse.
  std::string out;
  Walk(
      root,
      [&](const Node* n) {
        if (n->IsText()) {
          out += n->text;
          return false;
        }
        return !(IsElementNode(n) && IsDroppedTag(TagOf(n)));
      },
      [](const Node*) {});
  return out;
}

// --- article extraction -------------------------------------------------------

constexpr std::string_view kUnlikely[] = {
    "banner",  "breadcrumb",   "combx",      "comment",  "community",  "cover-wrap", "disqus",
    "extra",   "footer",       "gdpr",       "header",   "legends",    "menu",       "related",
    "remark",  "replies",      "rss",        "shoutbox", "sidebar",    "skyscraper", "social",
    "sponsor", "supplemental", "ad-break",   "agegate",  "pagination", "pager",      "popup",
    "cookie",  "share",        "newsletter", "subscribe"};
// Any of these words overrules kUnlikely: a class "article-header" contains "header" but also
// "article", so the element is kept.
constexpr std::string_view kMaybe[] = {"and",     "article", "body",  "column",
                                       "content", "main",    "shadow"};
constexpr std::string_view kPositive[] = {"article", "body",    "content", "entry",
                                          "hentry",  "h-entry", "main",    "page",
                                          "post",    "text",    "blog",    "story"};
constexpr std::string_view kNegative[] = {
    "-ad-",     "hidden",  "hid",      "banner", "combx",    "comment", "com-",       "contact",
    "foot",     "footer",  "footnote", "gdpr",   "masthead", "media",   "meta",       "outbrain",
    "promo",    "related", "scroll",   "share",  "shoutbox", "sidebar", "skyscraper", "sponsor",
    "shopping", "tags",    "tool",     "widget", "nav",      "menu"};

template <size_t N>
bool MatchesAny(const std::string& s, const std::string_view (&words)[N]) {
  // Matches substrings, not whole words: "tool" also hits "toolbar". The lists are in lower case,
  // so `s` has to be as well.
  for (std::string_view w : words) {
    if (s.find(w) != std::string::npos) return true;
  }
  return false;
}

std::string ClassAndId(const Node* n) {
  return base::text::ToLowerAscii(std::string(Attr(n, "class")) + " " + std::string(Attr(n, "id")));
}

// Decides in three steps: tags that are junk whatever their class, structural and content tags
// that are kept whatever their class, and for the rest the words in class and id. The middle group
// keeps a body with the class "has-sidebar" from discarding the whole page.
bool IsJunk(const Node* n) {
  if (!IsElementNode(n)) return false;
  Tag tag = TagOf(n);
  if (IsDroppedTag(tag)) return true;
  switch (tag) {
    case Tag::kFooter:
    case Tag::kAside:
    case Tag::kForm:
    case Tag::kHeader:
    case Tag::kFieldset:
      return true;
    case Tag::kBody:
    case Tag::kHtml:
    case Tag::kArticle:
    case Tag::kMain:
    case Tag::kA:
    case Tag::kTable:
    case Tag::kTbody:
    case Tag::kTr:
    case Tag::kTd:
    case Tag::kTh:
    case Tag::kPre:
    case Tag::kCode:
      return false;
    default:
      break;
  }
  std::string hints = ClassAndId(n);
  // ClassAndId puts a space between its two parts, so a size of 1 means both are empty.
  if (hints.size() <= 1) return false;
  if (Attr(n, "role") == "navigation" || Attr(n, "role") == "complementary") return true;
  return MatchesAny(hints, kUnlikely) && !MatchesAny(hints, kMaybe);
}

double ClassWeight(const Node* n) {
  std::string cls = base::text::ToLowerAscii(Attr(n, "class"));
  std::string id = base::text::ToLowerAscii(Attr(n, "id"));
  double w = 0;
  // Class and id are weighed separately, and several hits in one list count once. Class
  // "post-content" with id "sidebar" gives 25 - 25 = 0; the total stays within -50 and 50.
  for (const std::string* s : {&cls, &id}) {
    if (s->empty()) continue;
    if (MatchesAny(*s, kNegative)) w -= 25;
    if (MatchesAny(*s, kPositive)) w += 25;
  }
  return w;
}

// The score a candidate starts with before any text counts towards it. A div with the class
// "sidebar" starts at 5 - 25 = -20 and needs a lot of text to recover.
double InitialScore(const Node* n) {
  double s = 0;
  switch (TagOf(n)) {
    case Tag::kDiv:
    case Tag::kArticle:
    case Tag::kMain:
      s = 5;
      break;
    case Tag::kPre:
    case Tag::kTd:
    case Tag::kBlockquote:
      s = 3;
      break;
    case Tag::kAddress:
    case Tag::kOl:
    case Tag::kUl:
    case Tag::kDl:
    case Tag::kDd:
    case Tag::kDt:
    case Tag::kLi:
    case Tag::kForm:
      s = -3;
      break;
    case Tag::kH1:
    case Tag::kH2:
    case Tag::kH3:
    case Tag::kH4:
    case Tag::kH5:
    case Tag::kH6:
    case Tag::kTh:
      s = -5;
      break;
    default:
      break;
  }
  return s + ClassWeight(n);
}

// Used both to tell containers from text blocks when scoring and to set off elements with blank
// lines in Markdown, so a change here affects both.
bool IsBlockTag(Tag t) {
  switch (t) {
    case Tag::kAddress:
    case Tag::kArticle:
    case Tag::kAside:
    case Tag::kBlockquote:
    case Tag::kDiv:
    case Tag::kDl:
    case Tag::kFieldset:
    case Tag::kFigure:
    case Tag::kFooter:
    case Tag::kForm:
    case Tag::kH1:
    case Tag::kH2:
    case Tag::kH3:
    case Tag::kH4:
    case Tag::kH5:
    case Tag::kH6:
    case Tag::kHeader:
    case Tag::kHr:
    case Tag::kLi:
    case Tag::kMain:
    case Tag::kNav:
    case Tag::kOl:
    case Tag::kP:
    case Tag::kPre:
    case Tag::kSection:
    case Tag::kTable:
    case Tag::kUl:
      return true;
    default:
      return false;
  }
}

// Looks at direct children only; a block wrapped in an inline element is not seen.
bool HasBlockChild(const Node* n) {
  for (const Node* kid : n->children) {
    if (IsBlockTag(TagOf(kid))) return true;
  }
  return false;
}

// Compares link text with all text, in code points after collapsing: 25 of 100 give 0.25.
// Text-free nodes return 0 early, which also avoids a division by zero.
double LinkDensity(const Node* n) {
  std::string all = Collapse(TextOf(n));
  if (all.empty()) return 0;
  size_t links = 0;
  Walk(
      n,
      [&](const Node* c) {
        if (TagOf(c) == Tag::kA) {
          links += Utf8RuneCount(Collapse(TextOf(c)));
          // Not descending keeps a link nested in this one from being counted twice.
          return false;
        }
        return IsElementNode(c) || IsDocument(c);
      },
      [](const Node*) {});
  return static_cast<double>(links) / static_cast<double>(Utf8RuneCount(all));
}

int Commas(std::string_view s) {
  int n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ',') ++n;
    // The three-byte sequence can match only at the start of a character, so stepping byte by byte
    // cannot count it twice.
    if (s.substr(i).starts_with("\xEF\xBC\x8C")) ++n;  // fullwidth comma
  }
  return n;
}

// The result is parsed again, so characters that would read as markup must be escaped. A quote
// matters only inside an attribute value and is otherwise copied by the default case.
void EscapeInto(std::string& out, std::string_view text, bool attribute) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        if (attribute) {
          out += "&quot;";
          break;
        }
        [[fallthrough]];
      default:
        out.push_back(c);
    }
  }
}

// The subtree as HTML, junk left out; only href, src and alt attributes kept.
void Serialize(const Node* root, std::string& out) {
  Walk(
      root,
      [&](const Node* n) {
        if (n->IsText()) {
          EscapeInto(out, n->text, false);
          return false;
        }
        if (!IsElementNode(n)) return false;
        if (IsJunk(n)) return false;
        std::string_view name = TagName(n);
        // Returning true still makes `leave` run, where the same empty name suppresses the end
        // tag.
        if (name.empty()) return true;  // unknown element: its content only
        out += '<';
        out += name;
        for (const char* a : {"href", "src", "alt"}) {
          std::string_view v = Attr(n, a);
          // An empty attribute is treated like an absent one, so an empty alt is not written.
          if (v.empty()) continue;
          out += ' ';
          out += a;
          out += "=\"";
          EscapeInto(out, v, true);
          out += '"';
        }
        out += '>';
        return true;
      },
      [&](const Node* n) {
        std::string_view name = TagName(n);
        // Must mirror the start tag's conditions, or the output would hold unbalanced tags.
        if (name.empty() || IsVoidTag(name)) return;
        out += "</";
        out += name;
        out += '>';
      });
}

// Goes on after the first hit because the caller needs the full count: a heading serves as title
// only if it is the sole one. `count` must not be null.
const Node* FindFirst(const Node* root, Tag tag, int* count) {
  const Node* first = nullptr;
  *count = 0;
  Walk(
      root,
      [&](const Node* n) {
        if (TagOf(n) == tag) {
          if (first == nullptr) first = n;
          ++*count;
        }
        return IsElementNode(n) || IsDocument(n);
      },
      [](const Node*) {});
  return first;
}

// --- Markdown -----------------------------------------------------------

struct Frame {
  const Node* node = nullptr;
  Tag tag = Tag::kUnknown;
  // Markdown of the element's content so far; `leave` wraps it and hands it to the parent.
  std::string buf;
  // Filled on a row's frame by its cells, then moved into `rows` of the nearest table frame when
  // the row closes.
  std::vector<std::string> cells;
  std::vector<std::vector<std::string>> rows;
  // Number of the last item in an ordered list, counted on the list's own frame so that nested
  // lists number independently.
  int items = 0;
};

// Reduces each run of whitespace to one space, and to none at the start of the buffer or after a
// newline. Looking at the buffer rather than the text makes this work across neighbouring text
// nodes too.
void AppendCollapsed(std::string& buf, std::string_view text) {
  for (char c : text) {
    if (IsSpace(c)) {
      if (!buf.empty() && buf.back() != ' ' && buf.back() != '\n') buf.push_back(' ');
    } else {
      buf.push_back(c);
    }
  }
}

// Adds blank lines on both sides without looking at what is there; adjoining blocks pile up
// newlines that Tidy later reduces to one blank line.
void AppendBlock(std::string& buf, std::string_view block) {
  if (block.empty()) return;
  buf += "\n\n";
  buf += block;
  buf += "\n\n";
}

// The returned views point into `s`, which must outlive them. Empty input gives one empty line,
// and "a\n" gives "a" and an empty line.
std::vector<std::string_view> Lines(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t nl = s.find('\n', start);
    out.push_back(s.substr(start, nl == std::string_view::npos ? nl : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

int HeadingLevel(Tag t) {
  switch (t) {
    case Tag::kH1:
      return 1;
    case Tag::kH2:
      return 2;
    case Tag::kH3:
      return 3;
    case Tag::kH4:
      return 4;
    case Tag::kH5:
      return 5;
    case Tag::kH6:
      return 6;
    default:
      return 0;
  }
}

// A fence must not occur in the code it encloses, or the block would end early. Code with a run of
// three backticks gets four, and so on.
std::string Fence(const std::string& code) {
  std::string fence = "```";
  while (code.find(fence) != std::string::npos) fence += '`';
  return fence;
}

// A table inside another table's cell: Markdown rows cannot nest, so its
// cells become plain text in the outer cell. Rendering it as rows would put
// its pipes into the outer cell, escaped once more at every level: output
// growing with the square of the depth.
std::string FlatTable(const Frame& f) {
  std::string out;
  for (const auto& row : f.rows) {
    for (const std::string& cell : row) {
      if (cell.empty()) continue;
      if (!out.empty()) out += ' ';
      out += cell;
    }
  }
  // Without any cell text, falls back to text that reached the table's frame without passing
  // through a row.
  return out.empty() ? Trimmed(f.buf) : out;
}

// How many tables the frames being built are inside of.
int OpenTables(const std::vector<Frame>& frames) {
  // The `leave` step pops an element's frame before calling this, so the element itself is not
  // counted. For a cell, its own table counts as 1 and nesting means more than 1; for a table,
  // nesting means more than 0.
  return static_cast<int>(std::count_if(
      frames.begin(), frames.end(), [](const Frame& outer) { return outer.tag == Tag::kTable; }));
}

std::string RenderTable(const Frame& f) {
  size_t cols = 0;
  // The widest row sets the column count and shorter ones are padded with empty cells: rows (a, b)
  // and (c) give "| a | b |", the separator and "| c |  |".
  for (const auto& r : f.rows) cols = std::max(cols, r.size());
  if (cols == 0) return Trimmed(f.buf);
  std::string out;
  for (size_t i = 0; i < f.rows.size(); ++i) {
    out += '|';
    for (size_t c = 0; c < cols; ++c) {
      out += ' ';
      if (c < f.rows[i].size()) out += f.rows[i][c];
      out += " |";
    }
    out += '\n';
    // Markdown needs a separator after the header, so the first row serves as header whether or
    // not it was marked as one.
    if (i == 0) {
      out += '|';
      for (size_t c = 0; c < cols; ++c) out += " --- |";
      out += '\n';
    }
  }
  if (!out.empty()) out.pop_back();
  return out;
}

std::string MarkdownOf(const Node* root, std::string_view page_url) {
  // The bottom frame belongs to no element and gathers the final result. It stays because `leave`
  // returns for the document before popping.
  std::vector<Frame> frames(1);
  // A counter rather than a flag, as a pre can sit inside another and only the outermost one ends
  // the verbatim text.
  int pre_depth = 0;
  auto enter = [&](const Node* n) -> bool {
    if (IsDocument(n)) return true;
    if (n->IsText()) {
      if (pre_depth > 0) {
        frames.back().buf += n->text;
      } else {
        AppendCollapsed(frames.back().buf, n->text);
      }
      return false;
    }
    if (!IsElementNode(n)) return false;
    Tag tag = TagOf(n);
    // Returning false means `leave` will not run for this node, so these early exits must come
    // before a frame is pushed or pre_depth is raised.
    if (IsDroppedTag(tag)) return false;
    if (tag == Tag::kBr) {
      frames.back().buf += '\n';
      return false;
    }
    if (tag == Tag::kHr) {
      AppendBlock(frames.back().buf, "---");
      return false;
    }
    // Images leave no trace, not even their alt text.
    if (tag == Tag::kImg) return false;
    if (tag == Tag::kPre) ++pre_depth;
    Frame f;
    f.node = n;
    f.tag = tag;
    frames.push_back(std::move(f));
    return true;
  };
  auto leave = [&](const Node* n) {
    if (IsDocument(n)) return;
    // The frame comes off first, so that back() is the parent. Nothing is pushed during `leave`,
    // which keeps the reference valid.
    Frame f = std::move(frames.back());
    frames.pop_back();
    Frame& parent = frames.back();
    std::string& out = parent.buf;
    Tag tag = f.tag;
    if (int level = HeadingLevel(tag); level > 0) {
      // A heading has to fit on one line, so its line breaks are collapsed to spaces.
      std::string text = Collapse(f.buf);
      if (!text.empty()) AppendBlock(out, std::string(level, '#') + " " + text);
      return;
    }
    switch (tag) {
      case Tag::kPre: {
        // Lowered before the test below, so a value above 0 there means an enclosing pre is still
        // open.
        --pre_depth;
        std::string code = f.buf;
        // HTML ignores a newline directly after the pre start tag; keeping it would add an empty
        // first line to the code.
        if (code.starts_with('\n')) code.erase(0, 1);
        while (!code.empty() && (code.back() == '\n' || code.back() == '\r')) code.pop_back();
        if (Trimmed(code).empty()) return;
        // An inner pre adds its bare code to the outer one, which alone gets a fence.
        if (pre_depth > 0) {
          out += code;
          return;
        }
        std::string fence = Fence(code);
        AppendBlock(out, fence + "\n" + code + "\n" + fence);
        return;
      }
      case Tag::kCode:
      case Tag::kKbd:
      case Tag::kSamp:
      case Tag::kTt: {
        if (pre_depth > 0) {
          out += f.buf;
          return;
        }
        std::string text = Collapse(f.buf);
        if (text.empty()) return;
        // A single backtick in the text would end a span opened with one, so such text is enclosed
        // in two.
        std::string ticks = text.find('`') == std::string::npos ? "`" : "``";
        out += ticks + text + ticks;
        return;
      }
      case Tag::kEm:
      case Tag::kI:
      case Tag::kStrong:
      case Tag::kB: {
        // Markers have to touch the text to count as emphasis, hence the trimming.
        std::string text = Trimmed(f.buf);
        if (text.empty()) return;
        if (pre_depth > 0) {
          out += f.buf;
          return;
        }
        std::string mark = (tag == Tag::kStrong || tag == Tag::kB) ? "**" : "*";
        out += mark + text + mark;
        return;
      }
      case Tag::kA: {
        std::string text = Collapse(f.buf);
        std::string href = Trimmed(Attr(n, "href"));
        std::string target;
        // Script links and links within the page get no target and leave only their text, as does
        // a link that ResolveLink cannot resolve.
        if (!href.empty() && !base::text::ToLowerAscii(href).starts_with("javascript:")) {
          target = href.starts_with('#') ? "" : ResolveLink(page_url, href);
        }
        // A link around nothing but an image ends up without text and disappears.
        if (text.empty()) return;
        if (target.empty() || pre_depth > 0) {
          out += text;
        } else {
          out += "[" + text + "](" + target + ")";
        }
        return;
      }
      case Tag::kLi: {
        std::string marker = "- ";
        // Counts on the parent's frame, starting at 1. The number is used up even if the item
        // turns out empty.
        if (parent.tag == Tag::kOl) marker = std::to_string(++parent.items) + ". ";
        std::string item;
        bool first = true;
        // Held in a named string because the lines are views into it; a temporary would be gone
        // before the loop reads them.
        const std::string body = Trimmed(f.buf);
        for (std::string_view line : Lines(body)) {
          if (base::text::TrimSpace(line).empty()) continue;
          if (!first) item += '\n';
          // Later lines are indented by the marker's width, 2 for "- " and 4 for "10. ", so that
          // they stay part of the item. A nested list thereby gains one indent for each level.
          item += first ? marker : std::string(marker.size(), ' ');
          item += line;
          first = false;
        }
        if (item.empty()) return;
        if (!out.empty() && out.back() != '\n') out += '\n';
        out += item;
        out += '\n';
        return;
      }
      case Tag::kBlockquote: {
        std::string quoted;
        const std::string body = Trimmed(f.buf);
        for (std::string_view line : Lines(body)) {
          // An empty line still gets its marker, which keeps the paragraphs in one quote.
          quoted += line.empty() ? ">" : "> " + std::string(line);
          quoted += '\n';
        }
        if (!quoted.empty()) quoted.pop_back();
        // An empty body yields one empty line and so a lone marker; testing the body keeps that
        // out.
        if (!Trimmed(f.buf).empty()) AppendBlock(out, quoted);
        return;
      }
      case Tag::kTd:
      case Tag::kTh: {
        // Only the outermost table's cells are escaped: a nested table's
        // text ends up inside one of them and is escaped there, once.
        const bool nested = OpenTables(frames) > 1;
        std::string cell;
        // A row is one line, so breaks inside the cell collapse to spaces. An unescaped pipe would
        // open another column.
        for (char c : Collapse(f.buf)) {
          if (c == '|' && !nested) cell += '\\';
          cell += c;
        }
        // A cell directly in a row goes to that row's list; any other cell becomes plain text of
        // its parent, with spaces so that neighbours do not run together.
        if (parent.tag == Tag::kTr) {
          parent.cells.push_back(std::move(cell));
        } else {
          AppendCollapsed(out, " " + cell + " ");
        }
        return;
      }
      case Tag::kTr: {
        // Searches outwards because thead, tbody or tfoot frames may lie between the row and its
        // table.
        for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
          if (it->tag == Tag::kTable) {
            if (!f.cells.empty()) it->rows.push_back(std::move(f.cells));
            return;
          }
        }
        AppendBlock(out, Trimmed(f.buf));
        return;
      }
      case Tag::kTable: {
        const bool nested = OpenTables(frames) > 0;
        AppendBlock(out, nested ? FlatTable(f) : RenderTable(f));
        return;
      }
      case Tag::kUl:
      case Tag::kOl: {
        AppendBlock(out, Trimmed(f.buf));
        return;
      }
      default:
        break;
    }
    // Further elements that stand as blocks of their own; the rest are treated as inline.
    if (IsBlockTag(tag) || tag == Tag::kSection || tag == Tag::kBody || tag == Tag::kHtml ||
        tag == Tag::kFigcaption || tag == Tag::kDt || tag == Tag::kDd || tag == Tag::kDetails ||
        tag == Tag::kSummary || tag == Tag::kCenter || tag == Tag::kCaption) {
      AppendBlock(out, Trimmed(f.buf));
      return;
    }
    out += f.buf;  // inline: its text joins the parent's
  };
  Walk(root, enter, leave);
  return frames.front().buf;
}

// Trailing blanks of each line removed, runs of blank lines made one, ends
// trimmed; fenced code kept as it is.
std::string Tidy(std::string_view md) {
  std::string out;
  bool in_fence = false;
  bool blank_run = false;
  for (std::string_view line : Lines(md)) {
    std::string_view trimmed_right = base::text::TrimRightSpace(line);
    std::string_view probe = base::text::TrimLeftSpace(trimmed_right);
    // Switched before the line is handled, so an opening fence is already copied as it is, while a
    // closing one counts as outside and loses its trailing blanks. The probe ignores indentation
    // because a fence in a list item is indented.
    if (probe.starts_with("```")) in_fence = !in_fence;
    if (!in_fence && trimmed_right.empty()) {
      // Keeps the first blank line of a run and skips the others.
      if (blank_run) continue;
      blank_run = true;
    } else {
      blank_run = false;
    }
    out += in_fence ? line : trimmed_right;
    out += '\n';
  }
  return Trimmed(out);
}

}  // namespace

// Limits how deep the tree can get by editing the raw text in one pass. `depth` counts the open
// tags that were kept, `dropped` those left out; a dropped tag's content stays. With max_depth 2,
// three nested divs keep two start tags, the first end tag is dropped to match the third, and the
// other two are copied.
std::string CapNesting(std::string_view html, int max_depth) {
  std::string out;
  out.reserve(html.size());
  int depth = 0;
  int dropped = 0;
  size_t i = 0;
  while (i < html.size()) {
    char c = html[i];
    if (c != '<') {
      out.push_back(c);
      ++i;
      continue;
    }
    // Comments are copied whole, so tags inside them do not count. One without an end runs to the
    // end of the text.
    if (html.compare(i, 4, "<!--") == 0) {
      size_t end = html.find("-->", i + 4);
      size_t stop = end == std::string_view::npos ? html.size() : end + 3;
      out.append(html.substr(i, stop - i));
      i = stop;
      continue;
    }
    bool closing = i + 1 < html.size() && html[i + 1] == '/';
    size_t name_start = i + (closing ? 2 : 1);
    // A '<' not followed by a letter, as in "a < b" or a doctype, opens no element and is copied
    // as an ordinary character.
    if (name_start >= html.size() || !std::isalpha(static_cast<unsigned char>(html[name_start]))) {
      out.push_back(c);
      ++i;
      continue;
    }
    size_t name_end = name_start;
    while (name_end < html.size() && !IsSpace(html[name_end]) && html[name_end] != '/' &&
           html[name_end] != '>') {
      ++name_end;
    }
    std::string name = base::text::ToLowerAscii(html.substr(name_start, name_end - name_start));
    size_t gt = html.find('>', name_end);
    size_t tag_end = gt == std::string_view::npos ? html.size() : gt + 1;
    std::string_view tag = html.substr(i, tag_end - i);
    i = tag_end;
    bool self_closed = tag.size() >= 2 && tag[tag.size() - 2] == '/';
    if (closing) {
      // These end tags have no counted start tag, so they must not lower the depth.
      if (IsVoidTag(name) || IsSelfClosingByRule(name)) {
        out.append(tag);
      } else if (dropped > 0) {
        // Dropped tags are the innermost open ones, so end tags settle them first. The match is by
        // number, not by name.
        --dropped;
      } else {
        // Surplus end tags cannot push the depth below zero, which would let later tags nest
        // deeper than the limit.
        depth = std::max(0, depth - 1);
        out.append(tag);
      }
      continue;
    }
    if (IsRawTextTag(name)) {
      // Its content is text up to the matching end tag, never markup.
      std::string close = "</" + name;
      // The pattern leaves out '>' so that an end tag with blanks before it is found too.
      size_t end = FindNoCase(html, close, i);
      size_t stop = end == std::string_view::npos ? html.size() : end;
      size_t close_gt =
          end == std::string_view::npos ? std::string_view::npos : html.find('>', end);
      size_t after = close_gt == std::string_view::npos ? html.size() : close_gt + 1;
      out.append(tag);
      // Content and end tag are copied together, so the end tag does not reach the depth count.
      // With no end tag, the rest of the text belongs to the element.
      out.append(html.substr(i, after - i));
      i = after;
      (void)stop;
      continue;
    }
    // Must exclude the same names as the end tag branch above, or depth would drift.
    if (IsVoidTag(name) || IsSelfClosingByRule(name) || self_closed) {
      out.append(tag);
      continue;
    }
    if (depth >= max_depth) {
      ++dropped;
      continue;
    }
    ++depth;
    out.append(tag);
  }
  return out;
}

// Reads the raw text, since TextOf skips the head that holds the title. A missing start tag, '>'
// or end tag gives an empty string.
std::string DocumentTitle(std::string_view html) {
  size_t open = FindNoCase(html, "<title");
  if (open == std::string_view::npos) return "";
  size_t gt = html.find('>', open);
  if (gt == std::string_view::npos) return "";
  size_t close = FindNoCase(html, "</title", gt + 1);
  if (close == std::string_view::npos) return "";
  return Collapse(html.substr(gt + 1, close - gt - 1));
}

std::string ResolveLink(std::string_view base, std::string_view ref) {
  // An address with a scheme of its own and no authority (mailto:, tel:)
  // stands as it is; curl resolves the rest.
  size_t colon = ref.find(':');
  // A colon after the first position also ensures that ref[0] exists. "://" is left to curl.
  if (colon != std::string_view::npos && colon > 0 &&
      std::isalpha(static_cast<unsigned char>(ref[0])) && !ref.substr(colon).starts_with("://")) {
    // A colon may also sit in a path: in "a/b:c" the slash cannot be part of a scheme, so the
    // reference goes on to curl.
    bool scheme = true;
    for (char c : ref.substr(0, colon)) {
      scheme = scheme &&
               (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
    }
    if (scheme) return std::string(ref);
  }
  CURLU* u = curl_url();
  if (u == nullptr) return "";
  std::string result;
  std::string b(base), r(ref);
  // Setting a second URL on the same handle resolves it against the first, so the page must go in
  // before the reference: "c.html" on a page at /a/b.html becomes /a/c.html. The flag admits
  // schemes that curl itself does not support.
  if (curl_url_set(u, CURLUPART_URL, b.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, r.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* full = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK && full != nullptr) {
      result = full;
      // curl allocated this string, so it must be freed with curl_free once copied.
      curl_free(full);
    }
  } else if (curl_url_set(u, CURLUPART_URL, r.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    result = r;  // already absolute
  }
  curl_url_cleanup(u);
  return result;
}

// Fails if the page does not parse, has no candidate, or yields under 250 code points of text. The
// node pointers used throughout lead into `parsed`, which has to live until the title has been
// read.
base::Result<Article> ExtractArticle(std::string_view html, std::string_view page_url) {
  (void)page_url;  // links are resolved when the article is converted
  std::string capped = CapNesting(html);
  auto parsed = base::html::Parse(capped);
  if (!parsed.has_value()) return base::Fail("readability: the page could not be parsed");
  const Node* root = &parsed->root();

  // Score the ancestors of every paragraph-like element outside junk.
  std::unordered_map<const Node*, double> scores;
  // The map has no defined order, so this list fixes it: on equal scores the candidate listed
  // first wins, and results are repeatable.
  std::vector<const Node*> order;  // candidates in document order
  std::vector<const Node*> scorable;
  Walk(
      root,
      [&](const Node* n) {
        if (!IsElementNode(n)) return IsDocument(n);
        // Skipping the subtree also means that no junk element becomes a candidate, since
        // candidates are ancestors of what is collected here.
        if (IsJunk(n)) return false;
        switch (TagOf(n)) {
          case Tag::kP:
          case Tag::kPre:
          case Tag::kTd:
          case Tag::kSection:
          case Tag::kH2:
          case Tag::kH3:
          case Tag::kH4:
          case Tag::kH5:
          case Tag::kH6:
          case Tag::kBlockquote:
            scorable.push_back(n);
            break;
          case Tag::kDiv:
          case Tag::kLi:
            // A container of blocks is left out because its blocks are collected themselves and
            // their text would count twice.
            if (!HasBlockChild(n)) scorable.push_back(n);
            break;
          default:
            break;
        }
        return true;
      },
      [](const Node*) {});
  for (const Node* n : scorable) {
    std::string text = Collapse(TextOf(n));
    size_t len = Utf8RuneCount(text);
    if (len < 25) continue;
    // A block of 250 code points with 4 commas scores 1 + 4 + 2.5 = 7.5. Length adds at most 3, so
    // one huge block does not decide alone.
    double score = 1 + Commas(text) + std::min<double>(static_cast<double>(len) / 100.0, 3.0);
    const Node* a = n->parent;
    for (int level = 0; a != nullptr && IsElementNode(a) && level < 5; ++level, a = a->parent) {
      // The starting score is set once, on the first block that reaches this ancestor, and the
      // candidate is listed once.
      if (!scores.contains(a)) {
        scores[a] = InitialScore(a);
        order.push_back(a);
      }
      // The divisors are 1, 2, 6, 9 and 12 going up, so a score of 7.5 gives the parent 7.5, the
      // next 3.75 and the third 1.25. This favours the closest element that holds many blocks.
      double divider = level == 0 ? 1 : level == 1 ? 2 : level * 3;
      scores[a] += score / divider;
    }
  }
  const Node* top = nullptr;
  double top_score = 0;
  for (const Node* c : order) {
    double s = scores[c] * (1 - LinkDensity(c));
    // Written back because the siblings are judged by the scaled score below. A score of 40 at a
    // link density of 0.25 becomes 30.
    scores[c] = s;
    // The null test accepts the first candidate even if its score is negative.
    if (top == nullptr || s > top_score) {
      top = c;
      top_score = s;
    }
  }
  if (top == nullptr) return base::Fail("readability: no content candidate");

  std::string article = "<div>";
  const Node* parent = top->parent;
  const std::vector<const Node*>* siblings = parent != nullptr ? Children(parent) : nullptr;
  if (siblings == nullptr || TagOf(top) == Tag::kBody) {
    Serialize(top, article);
  } else {
    // A sibling needs a fifth of the best score, but at least 10. With a best score of 100 the bar
    // is 20, and sharing its class adds 20, so a scored sibling of that class passes from 0
    // upwards.
    double threshold = std::max(10.0, top_score * 0.2);
    std::string top_class(Attr(top, "class"));
    for (const Node* s : *siblings) {
      if (!IsElementNode(s) || IsJunk(s)) continue;
      bool take = s == top;
      if (!take) {
        double bonus = (!top_class.empty() && Attr(s, "class") == top_class) ? top_score * 0.2 : 0;
        auto it = scores.find(s);
        if (it != scores.end() && it->second + bonus >= threshold) take = true;
      }
      // Paragraphs may join without a score of their own: long ones with few links, short ones
      // only if they have no links and contain a sentence end, which leaves out labels and
      // bylines.
      if (!take && TagOf(s) == Tag::kP) {
        std::string text = Collapse(TextOf(s));
        size_t len = Utf8RuneCount(text);
        double density = LinkDensity(s);
        if (len > 80 && density < 0.25) take = true;
        if (len > 0 && len <= 80 && density == 0 &&
            (text.find(". ") != std::string::npos || text.ends_with('.'))) {
          take = true;
        }
      }
      // Siblings are visited in page order, so the article keeps that order around the best
      // candidate.
      if (take) Serialize(s, article);
    }
  }
  article += "</div>";

  // Too little text means the page is no article (a list, a form, a stub).
  auto check = base::html::Parse(article);
  // Measured on the serialized article, so junk left out by Serialize does not help to reach the
  // minimum.
  if (!check.has_value() || Utf8RuneCount(Collapse(TextOf(&check->root()))) < 250) {
    return base::Fail("readability: too little text in the page's main content");
  }

  Article out;
  out.html = std::move(article);
  int h1_count = 0;
  // Searches the whole page, because the heading often stands in a header that the article leaves
  // out.
  const Node* h1 = FindFirst(root, Tag::kH1, &h1_count);
  std::string title = DocumentTitle(capped);
  // A sole h1 with text takes precedence over the title element; with several there is no telling
  // which one names the page.
  if (h1 != nullptr && h1_count == 1) {
    std::string heading = Collapse(TextOf(h1));
    if (!heading.empty()) title = heading;
  }
  out.title = title;
  return out;
}

base::Result<std::string> HtmlToMarkdown(std::string_view html, std::string_view page_url) {
  std::string capped = CapNesting(html);
  auto parsed = base::html::Parse(capped);
  if (!parsed.has_value()) return base::Fail("markdown: the page could not be parsed");
  // The tree must stay alive during this call only, since the result is a string of its own. A
  // page without content gives an empty string, not an error.
  return Tidy(MarkdownOf(&parsed->root(), page_url));
}

// Reduces each run of blank lines to its first. In contrast to Tidy it pays no heed to fences, so
// blank lines in code are merged too, and trailing blanks stay on the lines.
std::string CollapseMarkdown(std::string_view markdown) {
  std::string out;
  bool previous_blank = false;
  bool first = true;
  for (std::string_view line : Lines(markdown)) {
    bool blank = base::text::TrimSpace(line).empty();
    if (blank && previous_blank) continue;
    previous_blank = blank;
    // The newline goes before each line but the first, so skipped lines leave no extra break.
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  return Trimmed(out);
}

}  // namespace engine::websearch
