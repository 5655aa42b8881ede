// Builds a Document from a parser's start, end and text events; the one
// place that decides the tree's shape for both parsers.
#ifndef BASE_HTML_TREE_BUILDER_H_
#define BASE_HTML_TREE_BUILDER_H_

#include <string_view>
#include <vector>

#include "base/html/document.h"

namespace base::html {

class TreeBuilder {
 public:
  TreeBuilder();

  // Opens an element inside the innermost open one. Attribute names are
  // lowered; a name seen before on the element is dropped. A row directly in
  // a table gets the table body HTML5 implies around it.
  void StartElement(Tag tag, std::vector<Attribute> attributes);
  // Closes the innermost open element; ignored when none is open.
  void EndElement();
  // Text inside the innermost open element, joined to text just before it.
  void Text(std::string_view text);

  // The tree; open elements count as closed.
  Document Finish() &&;

 private:
  struct Open {
    Node* node;
    bool implied;  // opened by the builder: closes with its parent's end
  };
  Node& Add(Node node);
  void Push(Tag tag, std::vector<Attribute> attributes, bool implied);

  Document doc_;
  std::vector<Open> open_;     // the document, then the open elements
  Node* last_text_ = nullptr;  // the text node new text joins, if any
};

}  // namespace base::html

#endif  // BASE_HTML_TREE_BUILDER_H_
