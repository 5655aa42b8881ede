#include <gtest/gtest.h>

#include "engine/docparse/docparse.h"
#include "engine/docparse/readers.h"
#include "engine/docparse/testing/document_makers.h"

namespace engine::docparse::internal {
namespace {

std::string Utf16(const std::u16string& s) {
  std::string out;
  for (char16_t u : s) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

TEST(BestEffortText, SingleByteRuns) {
  std::string data = std::string("\x01\x02") + "abc" + '\x00' + "------" + '\x07' + "Chapter 10" +
                     '\xff' + "okay" + '\x00';
  EXPECT_EQ(BestEffortText(data), "Chapter 10\nokay");
}

TEST(BestEffortText, Utf16WhenMostPairsAreAscii) {
  std::string data = Utf16(u"Photosynthesis \x4E2D\x6587") + std::string(2, '\0') + Utf16(u"abc") +
                     Utf16(u"\xFEFF") + Utf16(u"\xD83D\xDE00") + Utf16(u"Light reactions");
  EXPECT_EQ(BestEffortText(data), "Photosynthesis \u4e2d\u6587\nLight reactions");
}

TEST(BestEffortText, ThirtyBytesAreAlwaysScannedAsSingleBytes) {
  std::string data = Utf16(u"ABCDEFGHIJKLMNO");  // 30 bytes, 15 pairs
  EXPECT_EQ(BestEffortText(data), "");
  data += Utf16(u"PQ");  // 17 pairs
  EXPECT_EQ(BestEffortText(data), "ABCDEFGHIJKLMNOPQ");
}

std::string Record(uint16_t ver_instance, uint16_t type, const std::string& body) {
  std::string h(8, '\0');
  h[0] = static_cast<char>(ver_instance & 0xFF);
  h[1] = static_cast<char>(ver_instance >> 8);
  h[2] = static_cast<char>(type & 0xFF);
  h[3] = static_cast<char>(type >> 8);
  for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<char>((body.size() >> (8 * i)) & 0xFF);
  return h + body;
}

TEST(PowerPoint, TextAtomsOutsideTheMasterInOrder) {
  std::string master = Record(0x000F, 0x03F8, Record(0, 0x0FA0, Utf16(u"Click to edit")));
  std::string slide = Record(0x000F, 0x03EE,
                             Record(0, 0x0FA0, Utf16(u"Title \x4E2D\rSecond line")) +
                                 Record(0, 0x0FA8, "Bytes caf\xe9") + Record(0, 0x0FA8, "*") +
                                 Record(0, 0x0FA0, Utf16(u"Title \x4E2D\rSecond line")));
  std::string doc = Record(0x000F, 0x03E8, master + slide) + Record(0, 0x0FA0, "\x41");  // cut atom
  std::string file = testing::MakeCompoundFile({{"PowerPoint Document", doc}});
  auto text = ExtractText("deck.ppt", file);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "Title \u4e2d\nSecond line\nBytes caf\u00e9");
}

TEST(PowerPoint, DeeplyNestedContainersStop) {
  std::string inner = Record(0, 0x0FA8, "Deep text");
  for (int i = 0; i < 200; ++i) inner = Record(0x000F, 0x1000, inner);
  std::string file = testing::MakeCompoundFile({{"PowerPoint Document", inner}});
  auto text = ExtractText("deck.ppt", file);
  // Too deep for the record walk; the scrape still finds the words.
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "Deep text");
}

}  // namespace
}  // namespace engine::docparse::internal
