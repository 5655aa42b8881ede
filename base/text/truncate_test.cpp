/*
 * Table tests for cutting text by bytes and by code points.
 */
#include "base/text/truncate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base::text {
namespace {

struct CutCase {
  std::string name;
  std::string input;
  // A byte count in the first test, a code point count in the second.
  size_t limit;
  std::string want;
};

TEST(TruncateToBytesTest, NeverSplitsACharacter) {
  const std::string euro = "\xE2\x82\xAC";
  const std::string emoji = "\xF0\x9F\x98\x80";
  // Some literals are split because a \x escape takes in every hex digit that follows: "\x82bc"
  // would be read as one escape. The euro sign has 3 bytes, so after "a" the limits 2 and 3 fall
  // inside it and the cut backs up to 1, while 4 is its end.
  const std::vector<CutCase> cases = {
      {"short input unchanged", "abc", 10, "abc"},
      {"exact length", "abc", 3, "abc"},
      {"ascii cut", "abcdef", 4, "abcd"},
      {"zero", "abc", 0, ""},
      {"inside euro after 1 byte", "a" + euro, 2, "a"},
      {"inside euro after 2 bytes", "a" + euro, 3, "a"},
      {"after euro", "a" + euro + "b", 4, "a" + euro},
      {"inside emoji at 3", emoji + "x", 3, ""},
      {"after emoji", emoji + "x", 4, emoji},
      {"invalid bytes are whole characters", "\x80\x80\x80\x80\x80", 3, "\x80\x80\x80"},
      {"truncated sequence before limit",
       "a\xE2\x82"
       "bc",
       3, "a\xE2\x82"},
      {"lead byte without continuation",
       "ab\xE2"
       "cd",
       3, "ab\xE2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TruncateToBytes(c.input, c.limit), c.want) << c.name;
  }
}

TEST(TruncateToRunesTest, CountsCodePoints) {
  // In the last row E2 82 is a truncated sequence, so its two bytes count as two code points and
  // "a" is the third.
  const std::vector<CutCase> cases = {
      {"short input unchanged", "abc", 5, "abc"},
      {"ascii", "abcdef", 2, "ab"},
      {"zero", "abc", 0, ""},
      {"cjk", "\xE4\xBD\xA0\xE5\xA5\xBD\xE5\x90\x97", 2, "\xE4\xBD\xA0\xE5\xA5\xBD"},
      {"mixed",
       "a\xC3\xA9"
       "b",
       2, "a\xC3\xA9"},
      {"invalid bytes count one each",
       "\xE2\x82"
       "abc",
       3,
       "\xE2\x82"
       "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TruncateToRunes(c.input, c.limit), c.want) << c.name;
  }
}

}  // namespace
}  // namespace base::text
