// Parse through libxml2's HTML parser (the Windows build, which has no
// gumbo). Its SAX events feed the tree builder directly, so no libxml2 tree
// is made. libxml2 parses without recursion and recovers from any markup; it
// closes elements the way HTML 4 does, implying html, body and p around
// stray text.
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "base/html/document.h"
#include "base/html/tree_builder.h"

namespace base::html {
namespace {

// What the SAX callbacks share.
struct State {
  TreeBuilder builder;
  // Just after a pre, listing or textarea start tag, whose first line feed
  // HTML5 drops (libxml2 keeps it).
  bool at_pre_start = false;
};

State& StateOf(void* ctx) { return *static_cast<State*>(ctx); }

std::string_view View(const xmlChar* s) {
  return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}

void OnStart(void* ctx, const xmlChar* name, const xmlChar** atts) {
  std::vector<Attribute> attributes;
  for (const xmlChar** a = atts; a != nullptr && a[0] != nullptr; a += 2) {
    attributes.push_back({std::string(View(a[0])), std::string(View(a[1]))});
  }
  State& state = StateOf(ctx);
  const Tag tag = TagOf(View(name));
  state.builder.StartElement(tag, std::move(attributes));
  state.at_pre_start = tag == Tag::kPre || tag == Tag::kListing || tag == Tag::kTextarea;
}

void OnEnd(void* ctx, const xmlChar* /*name*/) {
  State& state = StateOf(ctx);
  state.builder.EndElement();
  state.at_pre_start = false;
}

void OnText(void* ctx, const xmlChar* text, int len) {
  State& state = StateOf(ctx);
  std::string_view chunk(reinterpret_cast<const char*>(text), len);
  if (state.at_pre_start && chunk.starts_with('\n')) chunk.remove_prefix(1);
  state.at_pre_start = false;
  state.builder.Text(chunk);
}

void IgnoreError(void* /*ctx*/, xmlErrorPtr /*error*/) {}

struct ContextDeleter {
  void operator()(htmlParserCtxtPtr ctxt) const { htmlFreeParserCtxt(ctxt); }
};

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The page as an HTML5 parser reads it: line ends made "\n", NUL and each
// ill-formed UTF-8 sequence (its longest valid start, or one stray byte)
// made one U+FFFD. libxml2 would take a byte it cannot read as UTF-8 as a
// sign that the page is Latin-1 and read all that follows so, and NUL bytes
// at the start as UTF-16.
std::string Preprocessed(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      if (c == 0) {
        out += kReplacement;
      } else if (c == '\r') {
        out += '\n';
        if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the next byte
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;  // no overlong forms
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
    }
    size_t end = i + 1;
    int got = 0;
    while (got < need && end < in.size()) {
      const auto b = static_cast<unsigned char>(in[end]);
      if (b < lo || b > hi) break;
      lo = 0x80;
      hi = 0xBF;
      ++end;
      ++got;
    }
    if (need > 0 && got == need) {
      out.append(in.substr(i, end - i));
    } else {
      out += kReplacement;
    }
    i = end;
  }
  return out;
}

}  // namespace

Result<Document> Parse(std::string_view html) {
  static const bool initialized = (xmlInitParser(), true);
  (void)initialized;

  std::string input = Preprocessed(html);
  if (input.size() > static_cast<size_t>(INT_MAX)) {
    return Fail("html: the page is too large to parse", ErrorKind::kTooLarge);
  }
  State state;
  if (input.empty()) return std::move(state.builder).Finish();

  std::unique_ptr<htmlParserCtxt, ContextDeleter> ctxt(
      htmlCreateMemoryParserCtxt(input.data(), static_cast<int>(input.size())));
  if (ctxt == nullptr || ctxt->sax == nullptr) {
    return Fail("html: the page could not be parsed", ErrorKind::kParse);
  }
  htmlSAXHandler sax{};
  sax.startElement = OnStart;
  sax.endElement = OnEnd;
  sax.characters = OnText;
  sax.ignorableWhitespace = OnText;
  sax.cdataBlock = OnText;  // the content of script and style
  // Structured errors go to a handler that drops them, never to stderr.
  sax.initialized = XML_SAX2_MAGIC;
  sax.serror = IgnoreError;
  *ctxt->sax = sax;
  ctxt->userData = &state;
  // The page is UTF-8 by now: neither a guess nor a meta charset may change
  // how it is read.
  xmlSwitchEncoding(ctxt.get(), XML_CHAR_ENCODING_UTF8);
  htmlCtxtUseOptions(ctxt.get(), HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                     HTML_PARSE_NONET | HTML_PARSE_NODEFDTD |
                                     HTML_PARSE_IGNORE_ENC);
  htmlParseDocument(ctxt.get());
  return std::move(state.builder).Finish();
}

}  // namespace base::html
