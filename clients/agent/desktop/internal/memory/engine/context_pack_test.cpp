#include "clients/agent/desktop/internal/memory/engine/context_pack.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text/utf8.h"

namespace desktop::memory {
namespace {

Fact MakeFact(std::string object) {
  Fact f;
  f.category = "preference";
  f.subject = "User";
  f.predicate = "likes";
  f.object = std::move(object);
  return f;
}

Episode MakeEpisode(std::string title, std::string content) {
  Episode e;
  e.title = std::move(title);
  e.content = std::move(content);
  return e;
}

Procedure MakeProcedure(std::string name, std::string description) {
  Procedure p;
  p.name = std::move(name);
  p.description = std::move(description);
  return p;
}

TEST(SentenceTest, JoinsCategorySubjectPredicateObject) {
  Fact f = MakeFact("worked examples");
  f.predicate = "prefers";
  EXPECT_EQ(Sentence(f), "[preference] User prefers worked examples");
}

struct RenderCase {
  std::string name;
  ContextPack pack;
  int budget;
  std::string want;
};

class RenderTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderTest, Renders) {
  const RenderCase& c = GetParam();
  std::string got = c.pack.Render(c.budget);
  EXPECT_EQ(got, c.want);
  EXPECT_TRUE(base::text::IsValidUtf8(got)) << got;
  if (c.budget > 0) {
    EXPECT_LE(got.size(), static_cast<size_t>(c.budget) + kTruncatedMarker.size());
  }
}

const std::string kFactLine = "- [preference] User likes chemistry\n";  // 36 bytes
const std::string kHeading = "## Relevant Facts\n";                     // 18 bytes

ContextPack FactPack(std::string object = "chemistry") {
  ContextPack p;
  p.facts.push_back(MakeFact(std::move(object)));
  return p;
}

ContextPack WithPrefix(ContextPack p, std::string prefix) {
  p.user_prefix = std::move(prefix);
  return p;
}

std::vector<RenderCase> RenderCases() {
  const std::string long_content(250, 'x');
  ContextPack all;
  all.facts.push_back(MakeFact("chemistry"));
  all.episodes.push_back(MakeEpisode("Goal", "wants to pass"));
  all.procedures.push_back(MakeProcedure("Drill", "ten questions a day"));
  const std::string all_text = kHeading + kFactLine + "\n" +
                               "## Past Events\n- Goal: wants to pass\n\n" +
                               "## Reusable Workflows\n- Drill: ten questions a day\n\n";
  // "物" is three bytes: a budget ending in its middle must not split it.
  const std::string chinese_line = "- [preference] User likes 物理\n";
  return {
      {"empty_pack", ContextPack{}, 100, ""},
      {"zero_budget", FactPack(), 0, ""},
      {"negative_budget", FactPack(), -5, ""},
      {"budget_ten_cuts_heading", FactPack(), 10, "## Relevan\n...[truncated]"},
      {"everything_fits", all, 1000, all_text},
      // The fact line ends exactly at the budget: it is whole, unmarked, and
      // the section's closing line feed is dropped without a marker.
      {"line_ends_at_budget", FactPack(), 54, kHeading + kFactLine},
      {"line_cut_one_byte_short", FactPack(), 53,
       kHeading + kFactLine.substr(0, 35) + "\n...[truncated]"},
      {"long_episode_shortened",
       [&] {
         ContextPack p;
         p.episodes.push_back(MakeEpisode("Note", long_content));
         return p;
       }(),
       1000, "## Past Events\n- Note: " + std::string(200, 'x') + "...\n\n"},
      {"cut_inside_chinese_character", FactPack("物理"), 18 + 27,
       kHeading + "- [preference] User likes " + "\n...[truncated]"},
      {"cut_after_chinese_character", FactPack("物理"), 18 + 29,
       kHeading + "- [preference] User likes 物" + "\n...[truncated]"},
      {"user_context_on_second_rendering", WithPrefix(FactPack(), kHeading + kFactLine + "\n"),
       1000,
       kHeading + kFactLine + "\n" + "## User Context\n" + kHeading + kFactLine + "\n" + "\n\n"},
      {"nothing_after_a_cut", all, 20, kHeading + "- " + "\n...[truncated]"},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderTest, ::testing::ValuesIn(RenderCases()),
                         [](const auto& info) { return info.param.name; });

TEST(RenderTest, BudgetTenWithOneFactIsTwentyFiveBytes) {
  EXPECT_EQ(FactPack().Render(10).size(), 25u);
}

TEST(TruncateWithEllipsisTest, CutsAtCharacterBoundary) {
  EXPECT_EQ(TruncateWithEllipsis("abc", 3), "abc");
  EXPECT_EQ(TruncateWithEllipsis("abcd", 3), "abc...");
  EXPECT_EQ(TruncateWithEllipsis("ab物", 4), "ab...");
  EXPECT_EQ(TruncateWithEllipsis("", 0), "");
}

TEST(ContextPackTest, EmptyLooksOnlyAtTheLists) {
  ContextPack p;
  p.user_prefix = "something";
  EXPECT_TRUE(p.Empty());
  p.procedures.push_back(MakeProcedure("a", "b"));
  EXPECT_FALSE(p.Empty());
}

}  // namespace
}  // namespace desktop::memory
