#include "engine/websearch/evidence.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json/writer.h"
#include "base/text/utf8.h"

namespace engine::websearch {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> Texts(const std::vector<ScoredSentence>& s) {
  std::vector<std::string> out;
  for (const auto& x : s) out.push_back(x.text);
  return out;
}

std::string Repeat(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(ClaimTermsTest, Cases) {
  EXPECT_THAT(ClaimTermsFrom("The Earth orbits the Sun in 365.25 days"),
              ElementsAre("earth", "orbits", "sun", "365", "25", "days"));
  EXPECT_THAT(ClaimTermsFrom("光合作用"), ElementsAre("光合", "合作", "作用"));
  EXPECT_THAT(ClaimTermsFrom("光"), IsEmpty());
  EXPECT_THAT(ClaimTermsFrom("DNA复制"), ElementsAre("dna", "复制"));
  EXPECT_THAT(ClaimTermsFrom("ひらがなカタカナ"),
              ElementsAre("ひら", "らが", "がな", "なカ", "カタ", "タカ", "カナ"));
  EXPECT_THAT(ClaimTermsFrom("Größe größe GRÖSSE 7 7 ok"), ElementsAre("größe", "grösse", "7"));
  EXPECT_THAT(ClaimTermsFrom("the and you"), IsEmpty());
}

TEST(IsNoiseLineTest, Table) {
  struct Case {
    std::string line;
    bool noise;
  };
  for (const Case& c : std::vector<Case>{
           {"", true},
           {"   ", true},
           {"```cpp", true},
           {"---", true},
           {"--- a rule with words", true},
           {"| --- | :---: |", false},
           {"| a | b |", false},
           {" :---: | --- ", true},
           {"- - -", true},
           {"- a list item", false},
           {"plain words", false},
       }) {
    EXPECT_EQ(IsNoiseLine(c.line), c.noise) << '"' << c.line << '"';
  }
}

TEST(SplitSentencesTest, BoundariesAndPositions) {
  auto got = SplitSentences(
      "Version 2.0 is out\nDone. Next step\n  Leading blanks are skipped.  "
      "Second sentence here! 第三句话在这里是中文。 End of the text");
  EXPECT_THAT(Texts(got), ElementsAre("Version 2.0 is out", "Leading blanks are skipped.",
                                      "Second sentence here!", "End of the text"));
  // "第三句话在这里是中文。" has 11 code points and is dropped.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].start, 0);
  EXPECT_EQ(got[0].end, 18);
  EXPECT_EQ(got[1].start, 37);
  EXPECT_EQ(got[1].end, 64);
  // Positions count code points, not bytes.
  auto wide = SplitSentences("ééé\nThe café sells crêpes.");
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(wide[0].start, 4);
  EXPECT_EQ(wide[0].end, 4 + 22);

  EXPECT_THAT(SplitSentences("Short one. Tiny. Small."), IsEmpty());
  EXPECT_THAT(Texts(SplitSentences("| Stage | Place here |\n|---|---|\n")),
              ElementsAre("| Stage | Place here |"));
}

TEST(RankSentencesTest, ScoresOrderAndLimit) {
  std::vector<ScoredSentence> sentences = {
      {"Alpha beta gamma delta epsilon words here.", 0, 10},
      {"The claim word orbit appears with earth.", 11, 20},
      {"Nothing matches in this particular one.", 21, 30},
      {"Earth alone appears in this sentence.", 31, 40},
      {"Also earth once more in page order.", 41, 50},
      {"And earth a fourth time, not reported.", 51, 60},
  };
  auto ranked = RankSentences(sentences, {"earth", "orbit"}, "alpha beta gamma delta epsilon");
  // 20 (two claim terms) beats 5 snippet terms; 10s keep page order; three kept.
  ASSERT_EQ(ranked.size(), 3u);
  EXPECT_EQ(ranked[0].score, 20);
  EXPECT_EQ(ranked[0].start, 11);
  EXPECT_EQ(ranked[1].score, 10);
  EXPECT_EQ(ranked[1].start, 31);
  EXPECT_EQ(ranked[2].start, 41);

  auto snippet_only = RankSentences(
      {{"one claim earth plus snippet aaa bbb ccc ddd eee", 0, 1}, {"earth orbit both", 2, 3}},
      {"earth", "orbit"}, "aaa bbb ccc ddd eee");
  ASSERT_EQ(snippet_only.size(), 2u);
  EXPECT_EQ(snippet_only[0].score, 20);
  EXPECT_EQ(snippet_only[1].score, 15);
}

TEST(HashTextTest, Sha256OfTheText) {
  // sha256sum of "abc" (no line feed).
  EXPECT_EQ(HashText("abc"),
            "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(BuildPassagesTest, PagesThenSnippets) {
  const std::string long_sentence = "Earth " + Repeat("x", 994);  // 1,000 code points
  std::map<std::string, StoredURL> fetched;
  fetched["https://a.example/"] =
      StoredURL{.url = "https://a.example/",
                .content = "Intro line without terms.\n" + long_sentence + "\nShort.\n"};
  fetched["https://b.example/"] = StoredURL{.url = "https://b.example/",
                                            .error = "HTTP 404 Not Found",
                                            .content = "The Earth orbits here too."};
  auto passages = BuildPassages({{1, "https://a.example/", "Earth snippet from provider"},
                                 {2, "https://b.example/", "b snippet"},
                                 {3, "https://c.example/", ""}},
                                fetched, "The Earth orbits the Sun");
  ASSERT_EQ(passages.size(), 3u);
  EXPECT_EQ(passages[0].passage_id, "p-1-1");
  EXPECT_EQ(passages[0].origin, "page");
  EXPECT_EQ(passages[0].start, 26);
  EXPECT_EQ(passages[0].end, 26 + 1000);
  EXPECT_EQ(passages[0].hash, HashText(long_sentence));
  EXPECT_EQ(passages[1].passage_id, "p-1-0");
  EXPECT_EQ(passages[1].origin, "provider_summary");
  EXPECT_EQ(passages[1].start, 0);
  EXPECT_EQ(passages[2].passage_id, "p-2-0");  // the failed fetch keeps its snippet only

  auto bounded = BoundPassages(passages);
  EXPECT_FALSE(bounded.truncated);
  ASSERT_EQ(bounded.passages.size(), 3u);
  EXPECT_TRUE(bounded.passages[0].truncated);
  EXPECT_EQ(bounded.passages[0].text, "Earth " + Repeat("x", 394) + " …");
  EXPECT_EQ(bounded.passages[0].hash, HashText(long_sentence));
  EXPECT_EQ(bounded.passages[0].end, 1026);

  std::string json = base::json::Write(ToJson(bounded.passages[0]), base::json::kIndented);
  EXPECT_NE(json.find("\"truncated\": true"), std::string::npos);
  std::string snippet_json = base::json::Write(ToJson(bounded.passages[1]), base::json::kIndented);
  EXPECT_EQ(snippet_json.find("\"start\""), std::string::npos);
  EXPECT_EQ(snippet_json.find("\"truncated\""), std::string::npos);
}

TEST(BoundPassagesTest, Budget) {
  auto make = [](int count, int runes) {
    std::vector<ResearchPassage> out;
    for (int i = 0; i < count; ++i) {
      out.push_back(
          ResearchPassage{.passage_id = "p-" + std::to_string(i), .text = Repeat("é", runes)});
    }
    return out;
  };
  auto nine = BoundPassages(make(10, 400));
  EXPECT_EQ(nine.passages.size(), 9u);
  EXPECT_TRUE(nine.truncated);
  auto ten = BoundPassages(make(10, 360));
  EXPECT_EQ(ten.passages.size(), 10u);
  EXPECT_FALSE(ten.truncated);
  auto eleven = BoundPassages(make(11, 360));
  EXPECT_EQ(eleven.passages.size(), 10u);
  EXPECT_TRUE(eleven.truncated);
  // A later, shorter passage still fits after a dropped one.
  auto mixed = make(9, 400);
  mixed.push_back(ResearchPassage{.text = Repeat("y", 100)});
  mixed.push_back(ResearchPassage{.text = Repeat("z", 0)});
  auto got = BoundPassages(mixed);
  EXPECT_EQ(got.passages.size(), 10u);
  EXPECT_TRUE(got.truncated);
}

}  // namespace
}  // namespace engine::websearch
