/*
 * Checks the heuristic against a table of short texts and then the sum for a whole message,
 * including the swap of the estimator.
 */
#include "engine/types/estimate.h"

#include <gtest/gtest.h>

namespace engine::types {
namespace {

struct EstimateCase {
  const char* name;
  std::string text;
  int64_t tokens;
};

class EstimateTest : public testing::TestWithParam<EstimateCase> {};

TEST_P(EstimateTest, Heuristic) {
  EXPECT_EQ(HeuristicEstimator(GetParam().text), GetParam().tokens) << GetParam().name;
}

// The table covers the edges of the rule. Vertical tab and form feed are not in the free set and
// cost 1, and each byte of an encoded surrogate counts separately, giving 3.
INSTANTIATE_TEST_SUITE_P(
    Table, EstimateTest,
    testing::Values(EstimateCase{"empty", "", 0}, EstimateCase{"three letters", "abc", 1},
                    EstimateCase{"four letters", "abcd", 2},
                    EstimateCase{"two words", "hello world", 4},
                    EstimateCase{"two cjk", "\xe4\xbd\xa0\xe5\xa5\xbd", 2},
                    EstimateCase{"ascii cjk ascii",
                                 "abc\xe4\xb8\xad"
                                 "def",
                                 3},
                    EstimateCase{"letter cjk letter",
                                 "a\xe4\xb8\xad"
                                 "b",
                                 3},
                    EstimateCase{"free white space", "  \t\n\r", 0},
                    EstimateCase{"vertical tab", "\v", 1}, EstimateCase{"form feed", "\f", 1},
                    EstimateCase{"invalid bytes count one each", "\xff\xfe", 2},
                    EstimateCase{"truncated sequence", "\xe4\xbd", 2},
                    EstimateCase{"surrogate encoding", "\xed\xa0\x80", 3},
                    EstimateCase{"emoji", "\xf0\x9f\x98\x80", 1},
                    EstimateCase{"runs split by space", "ab cd ef", 3}),
    [](const auto& info) {
      std::string n = info.param.name;
      // GoogleTest wants test names without blanks, so "two words" becomes "two_words". The cast
      // matters because isalnum is undefined for negative char values.
      for (char& c : n) c = isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

TEST(MessageTokensTest, CountsContentRoleReasoningAndCalls) {
  Message m;
  m.role = kRoleAssistant;                               // 3
  m.content = "abcd";                                    // 2
  m.reasoning_content = "xyz";                           // 1
  m.tool_calls = {{"id-is-free", "read", "{\"a\":1}"}};  // read=2, {"a":1}=3
  // This and the next field are filled in to show that they add nothing to the sum.
  m.tool_call_id = "free";
  m.available_tools = "[1,2,3]";
  EXPECT_EQ(MessageTokens(m), 3 + 2 + 1 + 2 + 3);
  Message user{.role = kRoleUser};
  EXPECT_EQ(MessageTokens(user), 2);
}

TEST(MessageTokensTest, ReplaceableEstimator) {
  // A lambda without captures converts to the plain function pointer that SetEstimator takes.
  SetEstimator([](std::string_view t) -> int64_t { return static_cast<int64_t>(t.size()); });
  EXPECT_EQ(EstimateTokens("hello"), 5);
  // The estimator is shared by the whole process, so it is restored before later tests count with
  // it.
  SetEstimator(nullptr);
  EXPECT_EQ(EstimateTokens("hello"), 2);
}

}  // namespace
}  // namespace engine::types
