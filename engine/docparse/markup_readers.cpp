// The Word, PowerPoint and OpenDocument readers: each collects the character
// data of a few elements into pieces and hands them to a TextWriter.
#include <fmt/format.h>

#include "base/text/trim.h"
#include "engine/docparse/readers.h"
#include "engine/docparse/text_writer.h"
#include "engine/docparse/xml_stream.h"
#include "engine/docparse/zip_archive.h"

namespace engine::docparse::internal {
namespace {

// Word documents and slides: text runs are `t` elements, paragraphs `p`.
class RunCollector : public XmlHandler {
 public:
  explicit RunCollector(TextWriter& out) : out_(out) {}

  void Start(std::string_view local, const char**) override {
    if (local == "t") {
      piece_.clear();
      collecting_ = true;
    }
  }
  void End(std::string_view local) override {
    if (local == "t") {
      out_.Write(piece_);
      piece_.clear();
      collecting_ = false;
    } else if (local == "p") {
      out_.LineBreak();
    }
  }
  void Text(std::string_view text) override {
    if (collecting_) piece_.append(text);
  }

 private:
  TextWriter& out_;
  std::string piece_;
  bool collecting_ = false;
};

// OpenDocument: headings `h` and paragraphs `p`, each ending in a line break.
// A paragraph inside another one (a footnote's body, a text box) is written
// on its own lines: the outer text gathered before it is written first and
// the outer text after it is collected again, so neither is lost.
class ParagraphCollector : public XmlHandler {
 public:
  explicit ParagraphCollector(TextWriter& out) : out_(out) {}

  void Start(std::string_view local, const char**) override {
    if (local == "h" || local == "p") {
      if (depth_ > 0) Flush();
      ++depth_;
    }
  }
  void End(std::string_view local) override {
    if (local == "h" || local == "p") {
      if (depth_ == 0) return;
      Flush();
      --depth_;
    } else if (local == "table-row" || local == "table-cell") {
      out_.LineBreak();
    }
  }
  void Text(std::string_view text) override {
    if (depth_ > 0) piece_.append(text);
  }

 private:
  void Flush() {
    out_.Write(piece_);
    piece_.clear();
    out_.LineBreak();
  }

  TextWriter& out_;
  std::string piece_;
  size_t depth_ = 0;  // open headings and paragraphs
};

base::Result<std::string> Finish(TextWriter& out, Budget& budget) {
  if (out.overflowed()) return base::Fail(budget.TextTooLarge());
  return std::string(base::text::TrimSpace(out.text()));
}

}  // namespace

base::Result<std::string> ParseDOCX(std::string_view data, Budget& budget) {
  ASSIGN_OR_RETURN(auto archive, ZipArchive::Open(data), "docx open");
  auto index = archive.Find("word/document.xml");
  if (!index) {
    return base::Fail(
        base::Error::Wrap("docx missing document.xml",
                          base::Error("file does not exist", base::ErrorKind::kNotFound)));
  }
  TextWriter out(budget.max_text());
  RunCollector collector(out);
  base::Status st = ParseXmlMember(archive, *index, budget, collector);
  if (!st) {
    if (st.error().Is(base::ErrorKind::kTooLarge)) return base::Fail(std::move(st).error());
    if (st.error().Is(base::ErrorKind::kParse)) {
      return base::Fail(base::Error::Wrap("docx xml decode", std::move(st).error()));
    }
    return base::Fail(base::Error::Wrap("docx missing document.xml", std::move(st).error()));
  }
  return Finish(out, budget);
}

base::Result<std::string> ParsePPTX(std::string_view data, Budget& budget) {
  ASSIGN_OR_RETURN(auto archive, ZipArchive::Open(data), "pptx open");
  TextWriter out(budget.max_text());
  const auto& members = archive.members();
  for (size_t i = 0; i < members.size(); ++i) {
    const std::string& name = members[i].name;
    if (!name.starts_with("ppt/slides/slide") || !name.ends_with(".xml")) continue;
    RunCollector collector(out);
    base::Status st = ParseXmlMember(archive, i, budget, collector);
    // A slide that cannot be opened or decoded ends there; the next one is read.
    if (!st && st.error().Is(base::ErrorKind::kTooLarge)) return base::Fail(std::move(st).error());
    out.LineBreak();
    if (out.overflowed()) break;
  }
  return Finish(out, budget);
}

base::Result<std::string> ParseODF(ZipArchive& archive, Budget& budget) {
  auto index = archive.Find("content.xml");
  if (!index) {
    return base::Fail(
        base::Error::Wrap("opendocument missing content.xml",
                          base::Error("file does not exist", base::ErrorKind::kNotFound)));
  }
  TextWriter out(budget.max_text());
  ParagraphCollector collector(out);
  base::Status st = ParseXmlMember(archive, *index, budget, collector);
  if (!st) {
    if (st.error().Is(base::ErrorKind::kTooLarge)) return base::Fail(std::move(st).error());
    if (st.error().Is(base::ErrorKind::kParse)) {
      return base::Fail(base::Error::Wrap("opendocument xml decode", std::move(st).error()));
    }
    return base::Fail(base::Error::Wrap("opendocument missing content.xml", std::move(st).error()));
  }
  ASSIGN_OR_RETURN(std::string text, Finish(out, budget));
  if (text.empty()) return base::Fail(NoText("opendocument has no text"));
  return text;
}

}  // namespace engine::docparse::internal
