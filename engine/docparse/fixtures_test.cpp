// Real documents made by LibreOffice and pandoc (see testdata/README.md):
// our text for each, and how it compares with what pdftotext, antiword,
// catdoc and xls2csv printed for the same files; and the documents that
// give none, with the reason. The same files and texts in every build.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/docparse/docparse.h"

namespace engine::docparse {
namespace {

std::string TestData(const std::string& name) {
  const char* root = std::getenv("ZK_SOURCE_DIR");
  return std::string(root != nullptr ? root : "../..") + "/engine/docparse/testdata/" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string Extract(const std::string& name) {
  auto text = ParseDocument(TestData(name));
  EXPECT_TRUE(text) << name << ": " << text.error().message();
  return text ? *text : "";
}

std::vector<std::string> Split(const std::string& s, const std::string& separators) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : s) {
    if (separators.find(c) != std::string::npos) {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

std::vector<std::string> Words(const std::string& s) { return Split(s, " \t\n\r\f\v|"); }

// True when `needle` appears in `hay` in order, not necessarily together.
bool IsSubsequence(const std::vector<std::string>& needle, const std::vector<std::string>& hay) {
  size_t j = 0;
  for (const std::string& w : hay) {
    if (j < needle.size() && w == needle[j]) ++j;
  }
  return j == needle.size();
}

const std::vector<std::string> kDocuments = {
    "sample.docx", "sample.odt", "sample.rtf", "grades.xlsx", "grades.ods", "slides.pptx",
    "slides.odp", "book.epub", "sample.doc", "header_only.doc", "sample.pdf", "grades.xls",
    "slides.ppt",
    // CJK fonts named, not embedded, one per predefined CMap (make_cjk_pdfs.py)
    "cjk_unigb_ucs2.pdf", "cjk_gbk_euc.pdf", "cjk_unicns_ucs2.pdf", "cjk_unijis_ucs2.pdf",
    "cjk_uniks_ucs2.pdf"};

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, TextMatchesTheReviewedText) {
  EXPECT_EQ(Extract(GetParam()), ReadFile(TestData("expected/" + GetParam() + ".txt")));
}

INSTANTIATE_TEST_SUITE_P(Documents, Golden, ::testing::ValuesIn(kDocuments),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST(Concurrency, CallsOnManyThreadsGiveTheSameTexts) {
  std::vector<std::string> want;
  for (const std::string& name : kDocuments) want.push_back(Extract(name));
  std::vector<std::vector<std::string>> got(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); ++t) {
    threads.emplace_back([&, t] {
      for (const std::string& name : kDocuments) {
        auto text = ParseDocument(TestData(name));
        got[t].push_back(text ? *text : text.error().message());
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (const auto& texts : got) EXPECT_EQ(texts, want);
}

TEST(AgainstOtherExtractors, PresentationsAgreeAcrossFormats) {
  std::string pptx = Extract("slides.pptx");
  EXPECT_EQ(Extract("slides.odp"), pptx);
  EXPECT_EQ(Extract("slides.ppt"), pptx);
}

TEST(AgainstOtherExtractors, PdfLinesMatchPdftotext) {
  // pdftotext ends pages with a form feed and keeps empty lines; our layout
  // drops empty lines, so compare the lines that hold text.
  EXPECT_EQ(Split(Extract("sample.pdf"), "\n"),
            Split(ReadFile(TestData("expected/sample.pdf.pdftotext.txt")), "\n\f"));
}

TEST(AgainstOtherExtractors, WordBodyMatchesAntiword) {
  // antiword draws tables with '|', marks footnotes "[1]" and prints their
  // text after a rule; the body's words are the same.
  std::string antiword = ReadFile(TestData("expected/sample.doc.antiword.txt"));
  antiword = antiword.substr(0, antiword.find("-----"));
  std::string cleaned;
  for (size_t i = 0; i < antiword.size(); ++i) {
    if (antiword.compare(i, 3, "[1]") == 0) {
      i += 2;
      continue;
    }
    cleaned.push_back(antiword[i]);
  }
  EXPECT_EQ(Words(Extract("sample.doc")), Words(cleaned));
}

TEST(AgainstOtherExtractors, WordTextIsInCatdocsInOrder) {
  // catdoc also prints field instructions, footnotes and headers.
  std::vector<std::string> ours = Words(Extract("sample.doc"));
  std::vector<std::string> catdoc = Words(ReadFile(TestData("expected/sample.doc.catdoc.txt")));
  EXPECT_GT(ours.size(), 30u);
  EXPECT_TRUE(IsSubsequence(ours, catdoc)) << ::testing::PrintToString(ours);
}

TEST(AgainstOtherExtractors, SpreadsheetLabelsMatchXls2csv) {
  // xls2csv shows raw numbers ("0.875" where the sheet shows "87.5%"), so
  // compare the text cells: each appears in our text, in the same order.
  std::vector<std::string> labels;
  for (const std::string& cell :
       Split(ReadFile(TestData("expected/grades.xls.xls2csv.csv")), ",\n\f")) {
    if (cell.size() >= 2 && cell.front() == '"' &&
        cell.find_first_not_of("\"0123456789.") != std::string::npos) {
      labels.push_back(cell.substr(1, cell.size() - 2));
    }
  }
  std::vector<std::string> ours = Split(Extract("grades.xls"), "\t\n");
  EXPECT_EQ(labels.size(), 10u);
  EXPECT_TRUE(IsSubsequence(labels, ours)) << ::testing::PrintToString(labels);
}

TEST(AgainstOtherExtractors, SpreadsheetShowsWhatTheOpenDocumentVersionShows) {
  // The .ods file stores each cell's display text; the .xls file only values
  // and number formats, which we render. The one difference is the cached
  // result of the last formula (see the README).
  std::vector<std::string> xls;
  for (const std::string& cell : Split(Extract("grades.xls"), "\t\n")) {
    if (!cell.starts_with("[sheet: ")) xls.push_back(cell);
  }
  std::vector<std::string> ods = Split(Extract("grades.ods"), "\n");
  std::replace(ods.begin(), ods.end(), std::string("done!"), std::string("0"));
  std::replace(ods.begin(), ods.end(), std::string("3.14159265358979"), std::string("3.141592654"));
  EXPECT_EQ(xls, ods);
}

// Documents that cannot give text, each with the answer a person sees: a
// locked PDF, a scan without a text layer, and files cut short (the two
// compound-file readers word the damage each in its own way).
TEST(Unreadable, EachSaysWhy) {
  struct Case {
    std::string name;
    std::string want;  // the error's text, or its start when it ends with ": "
    bool no_text_layer;
  };
  const Case cases[] = {
      {"encrypted.pdf", "open pdf: document is password-protected", false},
      {"scan.pdf", "no text layer: no text extracted from pdf: " + TestData("scan.pdf"), true},
      {"truncated.pdf", "open pdf: not a readable PDF document", false},
      {"truncated.doc", "doc extract: compound file: ", false},
      {"truncated.xls", "xls extract: compound file: ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = ParseDocument(TestData(c.name));
    ASSERT_FALSE(text) << *text;
    if (c.want.ends_with(": ")) {
      EXPECT_THAT(text.error().message(), ::testing::StartsWith(c.want));
      EXPECT_TRUE(text.error().Is(base::ErrorKind::kParse)) << text.error().message();
    } else {
      EXPECT_EQ(text.error().message(), c.want);
    }
    EXPECT_EQ(IsNoTextLayer(text.error()), c.no_text_layer);
  }
}

}  // namespace
}  // namespace engine::docparse
