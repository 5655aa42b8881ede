#include "engine/shell/output.h"

#include <gtest/gtest.h>

namespace engine::shell {
namespace {

bool IsCharStart(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

TEST(TruncateOutputTest, AtOrBelowTheLimitUnchanged) {
  EXPECT_EQ(TruncateOutput(""), "");
  std::string exact(kOutputLimit, 'a');
  EXPECT_EQ(TruncateOutput(exact), exact);
}

TEST(TruncateOutputTest, AsciiKeepsHeadNoticeAndTail) {
  std::string text;
  for (int i = 0; i < 40000; ++i) text.push_back(static_cast<char>('a' + i % 26));
  std::string out = TruncateOutput(text);
  ASSERT_EQ(out.size(), 32768u);
  EXPECT_EQ(out.substr(0, 24576), text.substr(0, 24576));
  EXPECT_EQ(out.substr(24576, 28), kTruncationNotice);
  EXPECT_EQ(out.substr(24576 + 28), text.substr(40000 - 8164));
}

TEST(TruncateOutputTest, MultiByteCharactersAreNeverSplit) {
  // "é" is 2 bytes and "中" 3: cut points land inside characters for some offsets.
  for (std::string ch : {"é", "中", "😀"}) {
    for (size_t prefix = 0; prefix < 4; ++prefix) {
      std::string text(prefix, 'x');
      while (text.size() < 50000) text += ch;
      std::string out = TruncateOutput(text);
      EXPECT_LE(out.size(), kOutputLimit);
      size_t notice = out.find(kTruncationNotice);
      ASSERT_NE(notice, std::string::npos);
      EXPECT_LE(notice, kOutputHead);
      EXPECT_EQ(out.substr(0, notice), text.substr(0, notice)) << ch << prefix;
      std::string tail = out.substr(notice + kTruncationNotice.size());
      ASSERT_FALSE(tail.empty());
      EXPECT_TRUE(IsCharStart(tail[0])) << ch << prefix;
      EXPECT_TRUE(IsCharStart(text[notice])) << "head ends inside a character";
      EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    }
  }
}

TEST(JoinNonEmptyTest, TrimsDropsAndJoins) {
  EXPECT_EQ(JoinNonEmpty({"  a \n", "", " \t", "b"}), "a; b");
  EXPECT_EQ(JoinNonEmpty({"", " "}), "");
  EXPECT_EQ(JoinNonEmpty({"only"}), "only");
}

}  // namespace
}  // namespace engine::shell
