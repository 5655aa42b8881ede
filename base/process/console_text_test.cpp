#include "base/process/console_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/charset/decode_text.h"
#include "base/text/utf8.h"

namespace base::process {
namespace {

// GBK, the code page of a Chinese Windows console, through the real
// converter: Windows' own tables there, else that of the charset package,
// whose text holds U+FFFD only for bytes that are no GBK character.
ConsoleCodePage Gbk() {
#ifdef _WIN32
  return SystemCodePage(936);
#else
  return {
      .to_utf8 =
          [](std::string_view text) {
            std::string utf8 = base::charset::DecodeText(text, "text/plain; charset=gbk").value();
            const bool valid = utf8.find("\xEF\xBF\xBD") == std::string::npos;
            return ConsoleCodePage::Text{std::move(utf8), valid};
          },
      .is_lead_byte = [](unsigned char b) { return b >= 0x81 && b <= 0xFE; },
  };
#endif
}

// "中文" in GBK and in UTF-8: neither is valid in the other encoding.
constexpr std::string_view kGbk = "\xD6\xD0\xCE\xC4";
constexpr std::string_view kUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";
// "中" in UTF-8, which no GBK text holds before a line end.
constexpr std::string_view kUtf8Zhong = "\xE4\xB8\xAD";
// File names whose GBK bytes are also valid UTF-8 ("¼ȡ.txt", "¼ȡ֪ͨ.docx").
constexpr std::string_view kAdmittedGbk = "\xC2\xBC\xC8\xA1.txt";
constexpr std::string_view kAdmittedUtf8 = "\xE5\xBD\x95\xE5\x8F\x96.txt";  // 录取.txt
constexpr std::string_view kNoticeGbk = "\xC2\xBC\xC8\xA1\xCD\xA8\xD6\xAA.docx";
constexpr std::string_view kNoticeUtf8 =
    "\xE5\xBD\x95\xE5\x8F\x96\xE9\x80\x9A\xE7\x9F\xA5.docx";  // 录取通知.docx

std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

struct Case {
  const char* name;
  std::string output;
  std::string want;
  // The stream's writer is known to write in the code page.
  bool in_code_page = false;
};

std::vector<Case> Cases() {
  return {
      {"ascii stays", "dir\r\n  3 File(s)\r\n", "dir\r\n  3 File(s)\r\n"},
      {"utf-8 stays", Cat({kUtf8, "\r\n"}), Cat({kUtf8, "\r\n"})},
      // What the command interpreter writes once its console is in UTF-8.
      {"names in utf-8 stay", Cat({kAdmittedUtf8, "\r\n", kNoticeUtf8, "\r\n"}),
       Cat({kAdmittedUtf8, "\r\n", kNoticeUtf8, "\r\n"})},
      {"code page converted", Cat({kGbk, "\r\n"}), Cat({kUtf8, "\r\n"})},
      // Once a line has shown the code page, names valid in both read in it.
      {"names in the code page after code page text",
       Cat({kGbk, "\r\n", kAdmittedGbk, "\r\n", kNoticeGbk, "\r\n"}),
       Cat({kUtf8, "\r\n", kAdmittedUtf8, "\r\n", kNoticeUtf8, "\r\n"})},
      // Before any such line the stream is UTF-8, as the interpreter writes it.
      {"text valid in both reads as utf-8 at first", Cat({kAdmittedGbk, "\n"}),
       Cat({kAdmittedGbk, "\n"})},
      // ASCII lines between keep the code page.
      {"ascii keeps the code page", Cat({kGbk, "\n", "ok\n", kNoticeGbk, "\n"}),
       Cat({kUtf8, "\n", "ok\n", kNoticeUtf8, "\n"})},
      // A line the code page cannot hold brings the stream back to UTF-8.
      {"mixed stream switches both ways",
       Cat({kUtf8, "\n", kGbk, "\r\n", kAdmittedGbk, "\r\n", kUtf8Zhong, "\r\n", kAdmittedUtf8,
            "\r\n", kGbk, "\n", kNoticeGbk, "\n"}),
       Cat({kUtf8, "\n", kUtf8, "\r\n", kAdmittedUtf8, "\r\n", kUtf8Zhong, "\r\n", kAdmittedUtf8,
            "\r\n", kUtf8, "\n", kNoticeUtf8, "\n"})},
      // One byte that is not UTF-8 puts its whole line in the code page: a
      // console would show "茅中" for these bytes.
      {"line with one foreign byte", Cat({"\xC3\xA9", kGbk, "\n"}),
       Cat({"\xE8\x8C\x85", "\xE4\xB8\xAD", "\xE6\x96\x87", "\n"})},
      {"last line without a line feed", Cat({"a\n", kGbk}), Cat({"a\n", kUtf8})},
      // cmd's own commands in a console left in the code page (a batch file):
      // names valid in both read in it from the first line.
      {"names in the code page from the start", Cat({kAdmittedGbk, "\r\n", kNoticeGbk, "\r\n"}),
       Cat({kAdmittedUtf8, "\r\n", kNoticeUtf8, "\r\n"}), true},
      {"utf-8 ends a stream that started in the code page",
       Cat({kAdmittedGbk, "\n", kUtf8Zhong, "\n", kAdmittedUtf8, "\n"}),
       Cat({kAdmittedUtf8, "\n", kUtf8Zhong, "\n", kAdmittedUtf8, "\n"}), true},
      {"empty", "", ""},
  };
}

// Decodes `output` read in pieces of `step` bytes (all at once for 0) after
// `first` bytes.
std::string DecodeInSteps(std::string_view output, size_t first, size_t step,
                          size_t max_line = ConsoleTextDecoder::kMaxLine,
                          bool in_code_page = false) {
  ConsoleTextDecoder decoder(Gbk(), max_line, in_code_page);
  std::string out;
  size_t at = 0;
  while (at < output.size()) {
    size_t size = at == 0 && first > 0 ? first : step == 0 ? output.size() : step;
    std::string piece = decoder.Decode(output.substr(at, size));
    EXPECT_TRUE(base::text::IsValidUtf8(piece)) << "read ending at " << at + size;
    out += piece;
    at += size;
  }
  out += decoder.Finish();
  return out;
}

TEST(ConsoleTextDecoderTest, DecidesEachLine) {
  for (const Case& c : Cases()) {
    EXPECT_EQ(DecodeInSteps(c.output, 0, 0, ConsoleTextDecoder::kMaxLine, c.in_code_page), c.want)
        << c.name;
  }
}

// A read may end inside a character of either encoding; the line is decided
// once it is whole, wherever the reads split it.
TEST(ConsoleTextDecoderTest, ReadsSplitAnywhereGiveTheSameText) {
  for (const Case& c : Cases()) {
    for (size_t cut = 1; cut < c.output.size(); ++cut) {
      EXPECT_EQ(DecodeInSteps(c.output, cut, 0, ConsoleTextDecoder::kMaxLine, c.in_code_page),
                c.want)
          << c.name << ", cut at " << cut;
    }
    EXPECT_EQ(DecodeInSteps(c.output, 0, 1, ConsoleTextDecoder::kMaxLine, c.in_code_page), c.want)
        << c.name << ", byte by byte";
  }
}

TEST(ConsoleTextDecoderTest, HandsOverEachLineWhenItEnds) {
  ConsoleTextDecoder decoder(Gbk());
  EXPECT_EQ(decoder.Decode(Cat({"first\n", kGbk.substr(0, 3)})), "first\n");
  EXPECT_EQ(decoder.Decode(Cat({kGbk.substr(3), "\r\n"})), Cat({kUtf8, "\r\n"}));
  EXPECT_EQ(decoder.Decode("no end"), "");
  EXPECT_EQ(decoder.Finish(), "no end");
  EXPECT_EQ(decoder.Finish(), "");
}

// An endless line is handed over in pieces, each cut between two characters
// of the encoding it is read in, wherever the reads end; none of these words
// has a byte below '0', after which a cut would be safe in any code page.
struct LongCase {
  const char* name;
  std::string before;       // complete lines ahead of the long one
  std::string before_want;  // those lines decoded
  std::string word;         // repeated to make the long line
  std::string want;         // the word decoded
};

std::vector<LongCase> LongCases() {
  // "录取通知中文": its GBK is not UTF-8 as a whole, so it shows the code page.
  const std::string gbk = Cat({kNoticeGbk.substr(0, 8), kGbk});
  const std::string utf8 = Cat({kNoticeUtf8.substr(0, 12), kUtf8});
  return {
      {"utf-8", "", "", Cat({utf8, "a"}), Cat({utf8, "a"})},
      {"code page", "", "", gbk, utf8},
      // Valid UTF-8 throughout, read in the code page the line before showed.
      {"code page valid as utf-8", Cat({kGbk, "\n"}), Cat({kUtf8, "\n"}),
       std::string(kNoticeGbk.substr(0, 8)), std::string(kNoticeUtf8.substr(0, 12))},
  };
}

std::string LongLine(const LongCase& c, size_t lead_bytes, size_t min_size) {
  std::string line = c.before + std::string(lead_bytes, 'x');
  while (line.size() < min_size) line += c.word;
  return line;
}

std::string Want(const LongCase& c, size_t lead_bytes, size_t min_size) {
  std::string want = c.before_want + std::string(lead_bytes, 'x');
  for (size_t size = c.before.size() + lead_bytes; size < min_size; size += c.word.size()) {
    want += c.want;
  }
  return want;
}

TEST(ConsoleTextDecoderTest, OverlongLineGoesInWholeCharacters) {
  constexpr size_t kMaxLine = 16;
  for (const LongCase& c : LongCases()) {
    for (size_t lead_bytes = 0; lead_bytes < 4; ++lead_bytes) {
      const std::string line = LongLine(c, lead_bytes, 40 * c.word.size());
      const std::string want = Want(c, lead_bytes, 40 * c.word.size());
      for (size_t step = 1; step <= 2 * kMaxLine + 1; ++step) {
        EXPECT_EQ(DecodeInSteps(line, 0, step, kMaxLine), want)
            << c.name << ", " << lead_bytes << " bytes ahead, step " << step;
      }
      // Only the last, short piece waits for the end.
      ConsoleTextDecoder decoder(Gbk(), kMaxLine);
      decoder.Decode(line);
      EXPECT_LT(decoder.Finish().size(), 2 * kMaxLine) << c.name;
    }
  }
}

// The same at the full limit, read as the process layer reads a pipe: in
// pieces of 64 KiB, and just off that.
TEST(ConsoleTextDecoderTest, OverlongLineAtTheRealLimit) {
  constexpr size_t kSize = 3 * ConsoleTextDecoder::kMaxLine + 100;
  for (const LongCase& c : LongCases()) {
    for (size_t lead_bytes = 0; lead_bytes < 3; ++lead_bytes) {
      const std::string line = LongLine(c, lead_bytes, kSize);
      const std::string want = Want(c, lead_bytes, kSize);
      for (size_t step :
           {size_t{64 * 1024}, size_t{64 * 1024 - 1}, size_t{64 * 1024 + 1}, size_t{4093}}) {
        std::string got = DecodeInSteps(line, 0, step);
        ASSERT_EQ(got.size(), want.size()) << c.name << ", " << lead_bytes << ", step " << step;
        EXPECT_TRUE(got == want) << c.name << ", " << lead_bytes << " bytes ahead, step " << step
                                 << ": first difference at byte "
                                 << std::mismatch(got.begin(), got.end(), want.begin()).first -
                                        got.begin();
      }
    }
  }
}

}  // namespace
}  // namespace base::process
