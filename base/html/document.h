// An HTML page parsed into a tree of elements and text, the same shape on
// every platform: gumbo (an HTML5 parser) fills it on Linux, libxml2's HTML
// parser on Windows, where gumbo is not built. Comments and the doctype are
// left out; adjacent text is one node; names are lower case.
//
// The Document owns every node; nodes stay where they are for its lifetime,
// so pointers into the tree may be kept (as map keys, say) while it lives.
#ifndef BASE_HTML_DOCUMENT_H_
#define BASE_HTML_DOCUMENT_H_

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "base/html/tag.h"

namespace base::html {

enum class NodeKind : uint8_t { kDocument, kElement, kText };

struct Attribute {
  std::string name;  // lower case
  std::string value;
};

struct Node {
  NodeKind kind = NodeKind::kDocument;
  Tag tag = Tag::kUnknown;            // elements only
  std::string text;                   // text nodes only, UTF-8
  std::vector<Attribute> attributes;  // elements only; the first of a repeated name
  std::vector<const Node*> children;  // the document and elements
  const Node* parent = nullptr;       // null for the document

  bool IsElement() const { return kind == NodeKind::kElement; }
  bool IsText() const { return kind == NodeKind::kText; }
  // The attribute's value; "" when the element has none of that name.
  std::string_view Attr(std::string_view name) const;
};

class Document {
 public:
  Document();
  Document(Document&&) = default;
  Document& operator=(Document&&) = default;

  const Node& root() const { return nodes_.front(); }

 private:
  friend class TreeBuilder;
  std::deque<Node> nodes_;  // the document node first; a deque keeps addresses
};

// The page as a tree. Bytes that are not UTF-8 are read as U+FFFD. The
// parsers recover from any markup, so this fails only when the parser could
// not run at all.
Result<Document> Parse(std::string_view html);

}  // namespace base::html

#endif  // BASE_HTML_DOCUMENT_H_
