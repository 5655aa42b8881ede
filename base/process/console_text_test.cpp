#include "base/process/console_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/charset/decode_text.h"
#include "base/text/utf8.h"

namespace base::process {
namespace {

// GBK, the code page of a Chinese Windows console, through the real converter.
std::string FromGbk(std::string_view text) {
  return base::charset::DecodeText(text, "text/plain; charset=gbk").value();
}

// "中文" in GBK and in UTF-8.
constexpr std::string_view kGbk = "\xD6\xD0\xCE\xC4";
constexpr std::string_view kUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";

std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

struct Case {
  const char* name;
  std::string output;
  std::string want;
};

std::vector<Case> Cases() {
  return {
      {"ascii stays", "dir\r\n  3 File(s)\r\n", "dir\r\n  3 File(s)\r\n"},
      {"utf-8 stays", Cat({kUtf8, "\r\n"}), Cat({kUtf8, "\r\n"})},
      {"code page converted", Cat({kGbk, "\r\n"}), Cat({kUtf8, "\r\n"})},
      {"each line decided alone", Cat({kUtf8, "\n", kGbk, "\r\nok\n", kUtf8, "\n"}),
       Cat({kUtf8, "\n", kUtf8, "\r\nok\n", kUtf8, "\n"})},
      // One byte that is not UTF-8 puts its whole line in the code page: a
      // console would show "茅中" for these bytes.
      {"line with one foreign byte", Cat({"\xC3\xA9", kGbk, "\n"}),
       Cat({"\xE8\x8C\x85", "\xE4\xB8\xAD", "\xE6\x96\x87", "\n"})},
      {"last line without a line feed", Cat({"a\n", kGbk}), Cat({"a\n", kUtf8})},
      {"empty", "", ""},
  };
}

std::string DecodeInChunks(std::string_view output, const std::vector<size_t>& cuts,
                           size_t max_line = ConsoleTextDecoder::kMaxLine) {
  ConsoleTextDecoder decoder(FromGbk, max_line);
  std::string out;
  size_t start = 0;
  for (size_t cut : cuts) {
    std::string piece = decoder.Decode(output.substr(start, cut - start));
    EXPECT_TRUE(base::text::IsValidUtf8(piece)) << "cut at " << cut;
    out += piece;
    start = cut;
  }
  out += decoder.Decode(output.substr(start));
  out += decoder.Finish();
  return out;
}

TEST(ConsoleTextDecoderTest, DecidesEachLine) {
  for (const Case& c : Cases()) {
    EXPECT_EQ(DecodeInChunks(c.output, {}), c.want) << c.name;
  }
}

// A read may end inside a character of either encoding; the line is decided
// once it is whole, wherever the reads split it.
TEST(ConsoleTextDecoderTest, ReadsSplitAnywhereGiveTheSameText) {
  for (const Case& c : Cases()) {
    for (size_t cut = 1; cut < c.output.size(); ++cut) {
      EXPECT_EQ(DecodeInChunks(c.output, {cut}), c.want) << c.name << ", cut at " << cut;
    }
    std::vector<size_t> every_byte;
    for (size_t i = 1; i < c.output.size(); ++i) every_byte.push_back(i);
    EXPECT_EQ(DecodeInChunks(c.output, every_byte), c.want) << c.name << ", byte by byte";
  }
}

TEST(ConsoleTextDecoderTest, HandsOverEachLineWhenItEnds) {
  ConsoleTextDecoder decoder(FromGbk);
  EXPECT_EQ(decoder.Decode(Cat({"first\n", kGbk.substr(0, 3)})), "first\n");
  EXPECT_EQ(decoder.Decode(Cat({kGbk.substr(3), "\r\n"})), Cat({kUtf8, "\r\n"}));
  EXPECT_EQ(decoder.Decode("no end"), "");
  EXPECT_EQ(decoder.Finish(), "no end");
  EXPECT_EQ(decoder.Finish(), "");
}

// An endless line is handed over in pieces, each cut between characters:
// after a blank in the code page, before an unfinished character in UTF-8.
TEST(ConsoleTextDecoderTest, OverlongLineGoesInWholeCharacters) {
  constexpr size_t kMaxLine = 16;
  struct LongCase {
    const char* name;
    std::string word;
    std::string want;
  };
  const LongCase cases[] = {
      {"utf-8", Cat({kUtf8, "a"}), Cat({kUtf8, "a"})},
      {"code page", Cat({kGbk, " "}), Cat({kUtf8, " "})},
  };
  for (const LongCase& c : cases) {
    std::string line, want;
    for (int i = 0; i < 40; ++i) {
      line += c.word;
      want += c.want;
    }
    for (size_t step : {1, 3, 7, 16, 40}) {
      ConsoleTextDecoder decoder(FromGbk, kMaxLine);
      std::string out;
      for (size_t i = 0; i < line.size(); i += step) {
        std::string piece = decoder.Decode(std::string_view(line).substr(i, step));
        EXPECT_TRUE(base::text::IsValidUtf8(piece)) << c.name << ", step " << step;
        out += piece;
      }
      // Only the last, short piece waited for the end.
      std::string rest = decoder.Finish();
      EXPECT_LT(rest.size(), 2 * kMaxLine) << c.name << ", step " << step;
      out += rest;
      EXPECT_EQ(out, want) << c.name << ", step " << step;
    }
  }
}

}  // namespace
}  // namespace base::process
