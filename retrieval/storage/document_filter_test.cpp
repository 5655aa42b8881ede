// Checking and escaping a document query before it reaches SQL.
#include "retrieval/storage/document_filter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/testing/result_matchers.h"

namespace retrieval::storage {
namespace {

using ::base::testing::IsOk;
using ::testing::ElementsAre;
using ::testing::Not;

TEST(EscapeLikeTest, EscapesWildcardsAndTheEscapeCharacter) {
  // Each "\\" in these literals is one backslash, so the 7 input characters become 10: one more
  // each for the percent sign, the underscore and the backslash.
  EXPECT_EQ(EscapeLike("50%_a\\b"), "50\\%\\_a\\\\b");
  // UTF-8 bytes of non-ASCII characters are all above 0x7f, so none can be mistaken for a
  // wildcard.
  EXPECT_EQ(EscapeLike("细胞 membrane"), "细胞 membrane");
}

TEST(BuildDocumentFilterTest, RefusesNegativePagingLimitFirst) {
  // Both numbers are bad, so the message shows which check runs first. Setting the limit to 0,
  // which is allowed, then lets the offset check speak.
  DocumentQuery q{.limit = -1, .offset = -2};
  auto f = BuildDocumentFilter(q);
  ASSERT_THAT(f, Not(IsOk()));
  EXPECT_EQ(f.error().message(), "limit must be >= 0, got -1");
  q.limit = 0;
  f = BuildDocumentFilter(q);
  ASSERT_THAT(f, Not(IsOk()));
  EXPECT_EQ(f.error().message(), "offset must be >= 0, got -2");
}

TEST(BuildDocumentFilterTest, TrimsAndEscapesTheSearchText) {
  auto f = BuildDocumentFilter(DocumentQuery{.search = "  100%_done \t"});
  ASSERT_THAT(f, IsOk());
  // Only the outer percent signs act as wildcards; the two characters from the search text are
  // escaped.
  EXPECT_EQ(f->like_pattern, "%100\\%\\_done%");
  // U+3000 is the ideographic space, so trimming has to cover Unicode white space for the pattern
  // to stay unset.
  f = BuildDocumentFilter(DocumentQuery{.search = " \u3000 "});
  ASSERT_THAT(f, IsOk());
  EXPECT_FALSE(f->like_pattern.has_value());
}

TEST(BuildDocumentFilterTest, MapsKeysInByteOrderAndSkipsEmptyLists) {
  DocumentQuery q;
  q.filters["type"] = {"textbook", "notes"};
  q.filters["status"] = {"indexed"};
  q.filters["name"] = {};
  q.filters["doc_type"] = {"notes"};
  q.filters["path"] = {"/a"};
  auto f = BuildDocumentFilter(q);
  ASSERT_THAT(f, IsOk());
  std::vector<std::string> keys, columns;
  for (const auto& c : f->conditions) {
    keys.push_back(c.key);
    columns.push_back(c.column);
  }
  EXPECT_THAT(keys, ElementsAre("doc_type", "path", "status", "type"));
  // "doc_type" and "type" name the same column yet give two conditions, as aliases are not merged.
  EXPECT_THAT(columns, ElementsAre("doc_type", "file_path", "status", "doc_type"));
  // Entry 3 is "type", whose values keep the order given rather than being sorted.
  EXPECT_THAT(f->conditions[3].values, ElementsAre("textbook", "notes"));
}

TEST(BuildDocumentFilterTest, UnknownKeyFailsEvenWithAnEmptyList) {
  DocumentQuery q;
  q.filters["author"] = {};
  auto f = BuildDocumentFilter(q);
  ASSERT_THAT(f, Not(IsOk()));
  EXPECT_EQ(f.error().message(),
            "unsupported document filter \"author\" (supported: status, type, name, path)");
}

}  // namespace
}  // namespace retrieval::storage
