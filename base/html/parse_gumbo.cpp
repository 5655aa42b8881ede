// Parse through gumbo, an HTML5 parser: its tree is walked without recursion
// (pages are outside input and may nest deeply) and replayed as events.
#include <gumbo.h>

#include <memory>
#include <vector>

#include "base/html/document.h"
#include "base/html/tree_builder.h"

namespace base::html {
namespace {

struct OutputDeleter {
  // The options must carry the same allocator that the parse used. Parse copies these defaults and
  // changes just max_errors, so they match.
  void operator()(GumboOutput* out) const { gumbo_destroy_output(&kGumboDefaultOptions, out); }
};

// Null marks a node that cannot have children, such as text. An element without children gives an
// empty vector instead.
const GumboVector* Children(const GumboNode* node) {
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
      return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      return &node->v.element.children;
    default:
      return nullptr;
  }
}

std::vector<Attribute> AttributesOf(const GumboElement& element) {
  std::vector<Attribute> out;
  out.reserve(element.attributes.length);
  for (unsigned i = 0; i < element.attributes.length; ++i) {
    const auto* a = static_cast<const GumboAttribute*>(element.attributes.data[i]);
    // Copied into strings, because gumbo's own are freed when Parse returns.
    out.push_back({a->name, a->value});
  }
  return out;
}

}  // namespace

Result<Document> Parse(std::string_view html) {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // parse errors are not collected
  std::unique_ptr<GumboOutput, OutputDeleter> parsed(
      gumbo_parse_with_options(&options, html.data(), html.size()));
  if (parsed == nullptr) return Fail("html: the page could not be parsed", ErrorKind::kParse);

  TreeBuilder builder;
  // An open node and the index of its next child to visit, which stand in for a recursive call's
  // frame.
  struct Item {
    const GumboNode* node;
    unsigned next;
  };
  std::vector<Item> stack{{parsed->document, 0}};
  while (!stack.empty()) {
    Item& top = stack.back();
    const GumboVector* kids = Children(top.node);
    if (kids == nullptr || top.next >= kids->length) {
      // The document got no StartElement, as the builder already holds its root, so it must not
      // send an end either.
      if (top.node->type != GUMBO_NODE_DOCUMENT) builder.EndElement();
      stack.pop_back();
      continue;
    }
    // The index moves on before a child is pushed, since push_back may reallocate the stack and
    // leave `top` dangling.
    const auto* child = static_cast<const GumboNode*>(kids->data[top.next++]);
    switch (child->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        builder.Text(child->v.text.text);
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        const GumboElement& e = child->v.element;
        // An element unknown to gumbo is still replayed, so its children keep their depth:
        // <my-widget>in</my-widget> gives "?('in')".
        Tag tag =
            e.tag == GUMBO_TAG_UNKNOWN ? Tag::kUnknown : TagOf(gumbo_normalized_tagname(e.tag));
        builder.StartElement(tag, AttributesOf(e));
        stack.push_back({child, 0});  // `top` is not used past this point
        break;
      }
      default:
        break;  // comments
    }
  }
  return std::move(builder).Finish();
}

}  // namespace base::html
