#include "retrieval/retriever/token_ids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace retrieval::retriever {
namespace {

TEST(TokenIdsTest, NumbersTokensInOrderOfFirstSight) {
  base::Arena arena;
  TokenIds ids;
  EXPECT_EQ(ids.Find("cell"), TokenIds::kNone);
  // Tokens around the 8-byte steps of the hash, and ones that differ only
  // in a late byte or in length.
  const std::vector<std::string> tokens = {
      "cell",     "cells",     "a",         "ab",       "abcdefg",  "abcdefgh",
      "abcdefgi", "abcdefghi", "abcdefghj", "光合作用", "光合",     "0",
      "00",       "000000000", "000000001", "x",        "cellular", "cellulaR"};
  for (size_t i = 0; i < tokens.size(); ++i) {
    std::string copy = tokens[i];  // the table must keep its own copy
    EXPECT_EQ(ids.Intern(copy, arena), i) << tokens[i];
    copy.assign(copy.size(), '?');
  }
  for (size_t i = 0; i < tokens.size(); ++i) {
    EXPECT_EQ(ids.Intern(tokens[i], arena), i) << tokens[i];
    EXPECT_EQ(ids.Find(tokens[i]), i) << tokens[i];
  }
  EXPECT_EQ(ids.size(), tokens.size());
  EXPECT_EQ(ids.Find("abcdefgj"), TokenIds::kNone);
  EXPECT_EQ(ids.Find(""), TokenIds::kNone);
}

TEST(TokenIdsTest, KeepsNumbersAcrossGrowth) {
  base::Arena arena;
  TokenIds ids;
  constexpr uint32_t kTokens = 100000;  // many times the first table
  for (uint32_t i = 0; i < kTokens; ++i) {
    ASSERT_EQ(ids.Intern("token" + std::to_string(i), arena), i);
  }
  for (uint32_t i = 0; i < kTokens; ++i) {
    ASSERT_EQ(ids.Find("token" + std::to_string(i)), i);
  }
  EXPECT_EQ(ids.Find("token" + std::to_string(kTokens)), TokenIds::kNone);
}

}  // namespace
}  // namespace retrieval::retriever
