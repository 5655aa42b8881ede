/*
 * Builds the node tree from a stream of start, end and text events. The builder keeps a stack of
 * open elements with the document node at the bottom, and a new node becomes the last child of the
 * one on top. Finish hands over the tree, after which the builder is spent.
 */
#include "base/html/document.h"

#include "base/html/tree_builder.h"

namespace base::html {

std::string_view Node::Attr(std::string_view name) const {
  for (const Attribute& a : attributes) {
    if (a.name == name) return a.value;
  }
  return {};
}

Document::Document() { nodes_.emplace_back(); }

TreeBuilder::TreeBuilder() { open_.push_back({&doc_.nodes_.front(), false}); }

Node& TreeBuilder::Add(Node node) {
  Node* parent = open_.back().node;
  node.parent = parent;
  Node& added = doc_.nodes_.emplace_back(std::move(node));
  parent->children.push_back(&added);
  return added;
}

void TreeBuilder::StartElement(Tag tag, std::vector<Attribute> attributes) {
  // "<table><tr>" becomes table(tbody(tr)). A second tr finds the tbody on top and joins it.
  if (tag == Tag::kTr && open_.back().node->tag == Tag::kTable) Push(Tag::kTbody, {}, true);
  Push(tag, std::move(attributes), false);
}

void TreeBuilder::Push(Tag tag, std::vector<Attribute> attributes, bool implied) {
  Node node;
  node.kind = NodeKind::kElement;
  node.tag = tag;
  for (Attribute& a : attributes) {
    for (char& c : a.name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (a.name.empty()) continue;
    bool seen = false;
    // The first of a repeated name wins: id=first id=second keeps "first".
    for (const Attribute& kept : node.attributes) seen = seen || kept.name == a.name;
    if (!seen) node.attributes.push_back(std::move(a));
  }
  open_.push_back({&Add(std::move(node)), implied});
  last_text_ = nullptr;
}

void TreeBuilder::EndElement() {
  while (open_.size() > 1 && open_.back().implied) open_.pop_back();
  // An implied tbody gets no end event of its own, so the end of its table pops both. The document
  // node is never popped.
  if (open_.size() > 1) open_.pop_back();
  last_text_ = nullptr;
}

void TreeBuilder::Text(std::string_view text) {
  if (text.empty()) return;
  if (last_text_ != nullptr) {
    // Text that arrives in pieces joins one node until an element starts or ends.
    last_text_->text.append(text);
    return;
  }
  Node node;
  node.kind = NodeKind::kText;
  node.text = std::string(text);
  last_text_ = &Add(std::move(node));
}

// Moving the deque leaves its nodes in place, so parent and child pointers stay valid.
Document TreeBuilder::Finish() && { return std::move(doc_); }

}  // namespace base::html
