/*
 * Covers the release notes at three levels: Parse and ToJson on a small literal document, Catalog
 * with loaders that count their runs, and the document embedded in the program. The last group
 * checks the shipped content itself, so an edit to releases.json can fail here without any code
 * change.
 */
#include "clients/agent/desktop/internal/releases/releases.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>
#include <vector>

#include "base/json/writer.h"
#include "base/testing/tree_paths.h"

namespace desktop::releases {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Holds two members Parse has to ignore, the top-level `_comment` and the `extra` in a change, as
// well as a release with no changes.
constexpr char kTwoReleases[] = R"({
  "_comment": "not read",
  "releases": [
    {"version": "v0.2.0", "date": "2026-12-20", "changes": [
      {"zh": "二", "en": "second"}, {"zh": "一", "en": "first", "extra": 1}]},
    {"version": "v0.1.0", "date": "2026-12-14", "changes": []}
  ]
})";

TEST(ParseTest, KeepsTheDocumentsOrder) {
  auto history = Parse(kTwoReleases);
  ASSERT_TRUE(history.has_value()) << history.error().message();
  ASSERT_EQ(history->releases.size(), 2u);
  EXPECT_EQ(history->releases[0].version, "v0.2.0");
  EXPECT_EQ(history->releases[0].changes, (std::vector<Change>{{"二", "second"}, {"一", "first"}}));
  EXPECT_EQ(history->releases[1].date, "2026-12-14");
}

TEST(ParseTest, FailuresNameTheDocument) {
  // The inputs range from an empty text and a cut-off object to wrong types at each depth: the
  // root, `releases`, a version and a change's text. Each must carry the same prefix.
  for (const char* doc : {"", "{", R"({"releases": {}})", R"({"releases": [{"version": 1}]})",
                          R"({"releases": [{"changes": [{"zh": []}]}]})", "[]"}) {
    auto history = Parse(doc);
    ASSERT_FALSE(history.has_value()) << doc;
    EXPECT_THAT(history.error().message(), StartsWith("releases.json: ")) << doc;
  }
}

TEST(ParseTest, PageJsonHasTheDocumentsKeys) {
  auto history = Parse(kTwoReleases);
  ASSERT_TRUE(history.has_value());
  // Comparing the whole text also fixes the order of the keys and shows that the ignored members
  // do not come back.
  EXPECT_EQ(base::json::Write(ToJson(*history), base::json::kCompactUnescaped),
            R"({"releases":[{"version":"v0.2.0","date":"2026-12-20","changes":[)"
            R"({"zh":"二","en":"second"},{"zh":"一","en":"first"}]},)"
            R"({"version":"v0.1.0","date":"2026-12-14","changes":[]}]})");
}

TEST(CatalogTest, LoadsOnceAndReturnsTheSameObject) {
  std::atomic<int> loads{0};
  Catalog catalog([&] {
    ++loads;
    return Parse(kTwoReleases);
  });
  EXPECT_EQ(loads.load(), 0) << "nothing is parsed before the first call";
  const auto& first = catalog.All();
  const auto& second = catalog.All();
  // Addresses are compared, not contents, because a second load with equal contents would pass an
  // equality check.
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(loads.load(), 1);
}

TEST(CatalogTest, KeepsTheErrorToo) {
  std::atomic<int> loads{0};
  Catalog catalog([&] {
    ++loads;
    return Parse("{broken");
  });
  // A failed load is kept like a good one: three calls to All follow and the loader still runs
  // once, so an error is not retried.
  ASSERT_FALSE(catalog.All().has_value());
  ASSERT_FALSE(catalog.All().has_value());
  EXPECT_THAT(catalog.All().error().message(), HasSubstr("releases.json: "));
  EXPECT_EQ(loads.load(), 1);
}

TEST(CatalogTest, ConcurrentFirstCallsLoadOnce) {
  std::atomic<int> loads{0};
  Catalog catalog([&] {
    ++loads;
    // Keeps the first load running for a while, so that other threads are likely to call All
    // before it has finished.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Parse(kTwoReleases);
  });
  std::vector<const base::Result<History>*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes only its own slot of a vector sized beforehand, so no lock is needed. `i`
    // is captured by value because the loop goes on changing it.
    threads.emplace_back([&, i] { seen[i] = &catalog.All(); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(loads.load(), 1);
  for (auto* s : seen) EXPECT_EQ(s, seen[0]);
}

// The document built into this program.
TEST(EmbeddedTest, IsAWellFormedHistoryNewestFirst) {
  const auto& history = All();
  ASSERT_TRUE(history.has_value()) << history.error().message();
  EXPECT_EQ(&All(), &history);
  // Without this an empty history would pass, as the loop below would check nothing.
  ASSERT_FALSE(history->releases.empty());
  const std::regex version(R"(v(\d+)\.(\d+)\.(\d+))");
  const std::regex date(R"(\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01]))");
  std::vector<int> previous;
  std::string previous_date;
  for (const Release& r : history->releases) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.version, m, version)) << r.version;
    EXPECT_TRUE(std::regex_match(r.date, date)) << r.version << " " << r.date;
    // Compared as numbers, part by part: {0, 9, 0} is less than {0, 10, 0}, whereas as text
    // "v0.10.0" would sort before "v0.9.0".
    std::vector<int> parts = {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
    if (!previous.empty()) {
      // Strictly less, so a repeated version fails as well as a misplaced one. Dates may be equal,
      // which allows two releases on one day; their year-first, fixed-width form makes text order
      // the order of time.
      EXPECT_LT(parts, previous) << r.version << " must be older than the entry above it";
      EXPECT_LE(r.date, previous_date) << r.version;
    }
    previous = parts;
    previous_date = r.date;
    EXPECT_GE(r.changes.size(), 1u) << r.version;
    EXPECT_LE(r.changes.size(), 4u) << r.version;
    for (const Change& c : r.changes) {
      EXPECT_FALSE(c.zh.empty()) << r.version;
      EXPECT_FALSE(c.en.empty()) << r.version;
    }
  }
}

TEST(EmbeddedTest, MatchesTheSourceFile) {
  std::string path =
      base::testing::SourcePath("clients/agent/desktop/internal/releases/releases.json");
  // Opened in binary mode so that line endings are not translated and the comparison is byte for
  // byte.
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr) << path;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  EXPECT_EQ(EmbeddedDocument(), text);
}

}  // namespace
}  // namespace desktop::releases
