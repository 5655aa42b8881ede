#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/docparse/docparse.h"
#include "engine/docparse/testing/document_makers.h"

namespace engine::docparse {
namespace {

using testing::MakePdf;
using testing::PdfPage;
using testing::TempFile;

base::Result<std::string> ExtractFile(const std::string& data) {
  TempFile file(".pdf", data);
  return ParseDocument(file.path());
}

TEST(Pdf, OneLinePerTextLineAndAnEmptyLineBetweenPages) {
  auto text = ExtractFile(
      MakePdf({PdfPage{{"First page, line one", "line two"}}, PdfPage{{"Second page"}}}));
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "First page, line one\nline two\n\nSecond page");
}

// Documents parsed on several threads at once (a knowledge import does this)
// read as they do alone.
TEST(Pdf, DocumentsParsedAtOnceReadAsAlone) {
  TempFile first(".pdf", MakePdf({PdfPage{{"alpha", "beta"}}, PdfPage{{"gamma"}}}));
  TempFile second(".pdf", MakePdf({PdfPage{{"delta"}}}));
  std::vector<std::thread> readers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        const bool odd = (t + i) % 2 == 1;
        auto text = ParseDocument(odd ? second.path() : first.path());
        if (!text.has_value() || *text != (odd ? "delta" : "alpha\nbeta\n\ngamma")) ++wrong;
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(Pdf, PageWithoutLinesAddsNoSeparator) {
  auto text = ExtractFile(MakePdf({PdfPage{{"one"}}, PdfPage{}, PdfPage{{"three"}}}));
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "one\n\nthree");
}

// The text reaches the sink a page at a time, before the read ends; joined
// it is the text returned, and a sink that says stop ends the read there.
TEST(Pdf, PagesReachTheSinkAsTheyAreRead) {
  TempFile file(".pdf", MakePdf({PdfPage{{"First page", "line two"}}, PdfPage{},
                                 PdfPage{{"Third page"}}, PdfPage{{"Fourth"}}}));
  std::vector<std::string> pieces;
  auto text = ParseDocument(file.path(), {}, [&](std::string_view piece) {
    pieces.emplace_back(piece);
    return true;
  });
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_THAT(pieces,
              ::testing::ElementsAre("First page\nline two\n", "", "\nThird page\n", "\nFourth"));
  std::string joined;
  for (const std::string& piece : pieces) joined += piece;
  EXPECT_EQ(joined, *text);

  int calls = 0;
  auto stopped = ParseDocument(file.path(), {}, [&](std::string_view) { return ++calls < 2; });
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().Is(base::ErrorKind::kCanceled)) << stopped.error().message();
  EXPECT_EQ(calls, 2);
}

TEST(Pdf, ImageOnlyPageHasNoTextLayer) {
  TempFile file(".pdf", MakePdf({PdfPage{{}, true}}));
  auto text = ParseDocument(file.path());
  ASSERT_FALSE(text);
  EXPECT_TRUE(IsNoTextLayer(text.error()));
  EXPECT_EQ(text.error().message(), "no text layer: no text extracted from pdf: " + file.path());
}

TEST(Pdf, DamagedFileFailsToOpen) {
  auto text = ExtractFile("%PDF-1.7\nthis is not a pdf body at all");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(), "open pdf: not a readable PDF document");
  EXPECT_FALSE(IsNoTextLayer(text.error()));
}

TEST(Pdf, TextPastTheBoundFails) {
  std::vector<std::string> lines(40, std::string(60, 'w'));
  TempFile file(".pdf", MakePdf({PdfPage{lines}, PdfPage{lines}}));
  auto data = ParseDocument(file.path());
  ASSERT_TRUE(data);
  Limits limits;
  limits.max_document_bytes = 1000;
  auto text = ParseDocument(file.path(), limits);
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().Is(base::ErrorKind::kTooLarge));
}

}  // namespace
}  // namespace engine::docparse
