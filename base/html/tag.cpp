/*
 * Maps tags to their names and back through one constant table. The enum value is the index into
 * it, so a name is a direct lookup, while the way back is a binary search. Both directions rest on
 * the table being sorted and in step with the enum, which is checked at compile time. A new tag
 * therefore needs its enum value and its name at the same position.
 */
#include "base/html/tag.h"

#include <algorithm>
#include <array>
#include <utility>

namespace base::html {
namespace {

// In the order of the enum, which is alphabetical after kUnknown, so a name
// is found by binary search.
constexpr std::array<std::string_view, static_cast<size_t>(Tag::kLast) + 1> kNames = {
    "",         "a",          "abbr",     "acronym",  "address",    "applet",   "area",
    "article",  "aside",      "audio",    "b",        "base",       "basefont", "bdi",
    "bdo",      "bgsound",    "big",      "blink",    "blockquote", "body",     "br",
    "button",   "canvas",     "caption",  "center",   "cite",       "code",     "col",
    "colgroup", "data",       "datalist", "dd",       "del",        "details",  "dfn",
    "dialog",   "dir",        "div",      "dl",       "dt",         "em",       "embed",
    "fieldset", "figcaption", "figure",   "font",     "footer",     "form",     "frame",
    "frameset", "h1",         "h2",       "h3",       "h4",         "h5",       "h6",
    "head",     "header",     "hgroup",   "hr",       "html",       "i",        "iframe",
    "image",    "img",        "input",    "ins",      "isindex",    "kbd",      "keygen",
    "label",    "legend",     "li",       "link",     "listing",    "main",     "map",
    "mark",     "marquee",    "math",     "menu",     "menuitem",   "meta",     "meter",
    "nav",      "nobr",       "noembed",  "noframes", "noscript",   "object",   "ol",
    "optgroup", "option",     "output",   "p",        "param",      "picture",  "plaintext",
    "pre",      "progress",   "q",        "rb",       "rp",         "rt",       "rtc",
    "ruby",     "s",          "samp",     "script",   "search",     "section",  "select",
    "slot",     "small",      "source",   "spacer",   "span",       "strike",   "strong",
    "style",    "sub",        "summary",  "sup",      "svg",        "table",    "tbody",
    "td",       "template",   "textarea", "tfoot",    "th",         "thead",    "time",
    "title",    "tr",         "track",    "tt",       "u",          "ul",       "var",
    "video",    "wbr",        "xmp",
};

constexpr bool Sorted() {
  // Starts with entries 1 and 2, leaving out the empty name of kUnknown. The strict comparison
  // rules out duplicates as well. A name left out of the list would leave an empty last entry,
  // which fails here too.
  for (size_t i = 2; i < kNames.size(); ++i) {
    if (!(kNames[i - 1] < kNames[i])) return false;
  }
  return true;
}
static_assert(Sorted(), "tag names must stay in alphabetical order");
// Sorted names could still be shifted against the enum, so a few positions are pinned.
static_assert(kNames[static_cast<size_t>(Tag::kXmp)] == "xmp");
static_assert(kNames[static_cast<size_t>(Tag::kH1)] == "h1");
static_assert(kNames[static_cast<size_t>(Tag::kP)] == "p");

}  // namespace

std::string_view TagName(Tag tag) {
  auto i = static_cast<size_t>(tag);
  // A value past the table gives an empty name, as kUnknown does.
  return i < kNames.size() ? kNames[i] : std::string_view();
}

Tag TagOf(std::string_view lower_name) {
  if (lower_name.empty()) return Tag::kUnknown;
  // The search skips entry 0. It is case-sensitive, so "DIV" is not found.
  auto it = std::lower_bound(kNames.begin() + 1, kNames.end(), lower_name);
  // lower_bound gives the first name not less than the one asked for: "abc" lands on "acronym",
  // which differs, so the result is kUnknown.
  if (it == kNames.end() || *it != lower_name) return Tag::kUnknown;
  // Counted from the start of the table and not from where the search began, so "a" gives 1, its
  // enum value.
  return static_cast<Tag>(it - kNames.begin());
}

}  // namespace base::html
