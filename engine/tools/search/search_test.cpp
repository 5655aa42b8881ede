// The pieces of the content search: matchers, the per-file search, the
// ripgrep event reader, the result text and the cache.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>

#include "base/json/writer.h"
#include "base/text/utf8.h"
#include "engine/tools/search/builtin_search.h"
#include "engine/tools/search/ripgrep_search.h"
#include "engine/tools/search/search_cache.h"
#include "engine/tools/search/search_output.h"
#include "engine/tools/search/search_tools_testing.h"
#include "engine/tools/search/searcher.h"

namespace engine::tools {
namespace {

using search_testing::Tree;
using ::testing::ElementsAre;
using ::testing::Pair;

// A refused pattern is recorded as a failure and yields no spans, so the calling test goes on
// without touching a missing searcher. A span is a pair of byte offsets, the start and the
// position just past the end.
std::vector<Span> Find(const std::string& pattern, std::string_view line) {
  auto searcher = NewSearcher(pattern);
  EXPECT_TRUE(searcher.has_value()) << pattern;
  return searcher ? (*searcher)->FindAllIndex(line) : std::vector<Span>{};
}

TEST(SearcherTest, PlainTextIsSearchedLiterally) {
  EXPECT_FALSE(HasRegexMeta("needle in 42 haystacks"));
  // Each character is tried on its own, so leaving one out of the set of special characters fails
  // here.
  for (char c : std::string("$()*+.?[\\]^{|}")) EXPECT_TRUE(HasRegexMeta(std::string("a") + c));
  auto searcher = NewSearcher("ab");
  ASSERT_TRUE(searcher);
  // The spans would look the same from either kind of searcher, so the concrete type is checked to
  // prove that plain text takes the literal one.
  EXPECT_NE(dynamic_cast<LiteralSearcher*>(searcher->get()), nullptr);
  EXPECT_EQ((*searcher)->String(), "ab");
  // Non-overlapping, going on after each occurrence; case-sensitive.
  EXPECT_THAT(Find("aa", "aaaaa"), ElementsAre(Pair(0, 2), Pair(2, 4)));
  EXPECT_THAT(Find("ab", "AB ab"), ElementsAre(Pair(3, 5)));
  // An empty literal finds nothing, where an empty regular expression match would be reported at
  // each position.
  EXPECT_THAT(LiteralSearcher("").FindAllIndex("abc"), ElementsAre());
}

TEST(SearcherTest, RegularExpressionsAreLeftmostFirst) {
  auto searcher = NewSearcher("a.c");
  ASSERT_TRUE(searcher);
  EXPECT_NE(dynamic_cast<RegexSearcher*>(searcher->get()), nullptr);
  EXPECT_EQ((*searcher)->String(), "a.c");
  EXPECT_THAT(Find("a.c", "abc axc a.c"), ElementsAre(Pair(0, 3), Pair(4, 7), Pair(8, 11)));
  // The first alternative that matches wins, so the result is "a" although "ab" would be longer.
  EXPECT_THAT(Find("a|ab", "ab"), ElementsAre(Pair(0, 1)));
  // After the first match the search goes on at offset 1, which must not count as a new line
  // start; otherwise the second x would match too.
  EXPECT_THAT(Find("^x", "xx"), ElementsAre(Pair(0, 1)));
  EXPECT_THAT(Find("x$", "xx"), ElementsAre(Pair(1, 2)));
  // Empty matches: one per position, none right after a match, steps by
  // whole characters.
  EXPECT_THAT(Find("a*", "baaab"), ElementsAre(Pair(0, 0), Pair(1, 4), Pair(5, 5)));
  // The character takes two bytes, so the empty matches lie at 0 and 2; one at 1 would fall inside
  // it.
  EXPECT_THAT(Find("x*", "\xc3\xa9"), ElementsAre(Pair(0, 0), Pair(2, 2)));
  // The word boundary is judged with the preceding text in view: the w at offset 3 follows another
  // w, so it is no match even though the search resumes exactly there.
  EXPECT_THAT(Find("\\bw", "w ww"), ElementsAre(Pair(0, 1), Pair(2, 3)));
}

TEST(SearcherTest, InvalidExpressionCarriesTheEnginesMessage) {
  auto searcher = NewSearcher("(");
  ASSERT_FALSE(searcher);
  EXPECT_EQ(searcher.error().message(), "invalid regex pattern: missing ): (");
  // Syntax that the expression engine refuses, such as back-references.
  EXPECT_FALSE(NewSearcher("(a)\\1"));
}

class SearchInFileTest : public ::testing::Test {
 protected:
  // Writes `content` to a file and searches it with a freshly built searcher. `keep` limits the
  // hits that are returned, not the ones counted in `total`. Each call uses the same file name, so
  // a test that searches twice replaces its earlier content.
  FileHits Search(const std::string& content, const std::string& pattern, size_t keep = 500) {
    auto searcher = NewSearcher(pattern);
    EXPECT_TRUE(searcher);
    return SearchInFile(dir_.Write("f.txt", content), **searcher, keep);
  }
  Tree dir_;
};

TEST_F(SearchInFileTest, ContextBlockOfTwoLinesEachSide) {
  FileHits hits = Search("one\ntwo\nthree\nfour needle\nfive\nsix\nseven", "needle");
  ASSERT_EQ(hits.results.size(), 1u);
  const SearchResult& r = hits.results[0];
  EXPECT_EQ(r.path, dir_.Path("f.txt"));
  EXPECT_EQ(r.line, 4);
  // "four " is five characters long, so the match starts at column 6.
  EXPECT_EQ(r.column, 6);
  EXPECT_EQ(r.match, "needle");
  EXPECT_EQ(r.context, "  2: two\n  3: three\n> 4: four needle\n  5: five\n  6: six");
  EXPECT_EQ(r.context_line, 3);
}

TEST_F(SearchInFileTest, EdgesOfTheFile) {
  // First line: nothing before it. A final line feed makes a last, empty line.
  FileHits hits = Search("needle\nb\n", "needle");
  ASSERT_EQ(hits.results.size(), 1u);
  EXPECT_EQ(hits.results[0].context, "> 1: needle\n  2: b\n  3: ");
  EXPECT_EQ(hits.results[0].context_line, 1);
  hits = Search("a\nneedle", "needle");
  ASSERT_EQ(hits.results.size(), 1u);
  EXPECT_EQ(hits.results[0].context, "  1: a\n> 2: needle");
  // Only one line precedes the hit, so it is the second line of the block and not the third.
  EXPECT_EQ(hits.results[0].context_line, 2);
  // Carriage returns stay part of their lines.
  hits = Search("a\r\nneedle\r\nc\r\n", "needle");
  ASSERT_EQ(hits.results.size(), 1u);
  EXPECT_EQ(hits.results[0].context, "  1: a\r\n> 2: needle\r\n  3: c\r\n  4: ");
  EXPECT_EQ(Search("", "^$").results.size(), 1u);  // an empty file is one empty line
}

TEST_F(SearchInFileTest, SeveralHitsOnOneLineShareTheBlock) {
  FileHits hits = Search("x\nab ab ab\ny", "ab");
  ASSERT_EQ(hits.results.size(), 3u);
  EXPECT_EQ(hits.total, 3);
  for (size_t i = 0; i < 3; ++i) {
    // The matches start at offsets 0, 3 and 6, giving columns 1, 4 and 7. The block marks the line
    // once, however many hits it has.
    EXPECT_EQ(hits.results[i].column, static_cast<int64_t>(1 + 3 * i));
    EXPECT_EQ(hits.results[i].context, "  1: x\n> 2: ab ab ab\n  3: y");
  }
}

TEST_F(SearchInFileTest, ColumnsCountCodePoints) {
  // Six code points before the match, one of them two bytes long.
  FileHits hits = Search("h\xc3\xa9llo needle", "needle");
  ASSERT_EQ(hits.results.size(), 1u);
  EXPECT_EQ(hits.results[0].column, 7);
  hits = Search("\xe4\xbd\xa0\xe5\xa5\xbd n.e \xe4\xbd\xa0 n.e", "n\\.e");
  ASSERT_EQ(hits.results.size(), 2u);
  // The first match lies at byte 7 but behind only three characters, hence column 4. The second
  // lies at byte 15 behind nine characters, hence column 10.
  EXPECT_EQ(hits.results[0].column, 4);
  EXPECT_EQ(hits.results[1].column, 10);
}

TEST_F(SearchInFileTest, KeepsTheFirstHitsAndCountsAll) {
  std::string content;
  for (int i = 0; i < 30; ++i) content += "hit hit\n";
  FileHits hits = Search(content, "hit", 7);
  EXPECT_EQ(hits.total, 60);
  ASSERT_EQ(hits.results.size(), 7u);
  EXPECT_EQ(hits.results.back().line, 4);
  EXPECT_EQ(hits.results.back().column, 1);
}

TEST_F(SearchInFileTest, LongLinesAreFoundAndTheirContextIsCut) {
  const std::string long_line = std::string(2000, 'x') + "needle" + std::string(100, 'y');
  FileHits hits = Search("before\n" + long_line + "\nafter", "needle");
  ASSERT_EQ(hits.results.size(), 1u);
  EXPECT_EQ(hits.results[0].column, 2001);
  EXPECT_EQ(hits.results[0].match, "needle");
  // The line has 2000 + 6 + 100 = 2106 bytes; 500 are shown, which leaves 1606. The match lies
  // beyond the shown part, yet its column and text are reported in full.
  EXPECT_EQ(hits.results[0].context,
            "  1: before\n> 2: " + std::string(500, 'x') + " [... 1606 more bytes]\n  3: after");
  // The cut never splits a character.
  const std::string wide = std::string(499, 'a') + "\xc3\xa9" + "needle";
  hits = Search(wide, "needle");
  ASSERT_EQ(hits.results.size(), 1u);
  // The line has 499 + 2 + 6 = 507 bytes, and a cut at 500 would split the two-byte character. So
  // 499 bytes are kept and 8 are reported as left out.
  EXPECT_EQ(hits.results[0].context, "> 1: " + std::string(499, 'a') + " [... 8 more bytes]");
}

TEST_F(SearchInFileTest, UnreadableOrSpecialFilesGiveNothing) {
  auto searcher = NewSearcher("x");
  ASSERT_TRUE(searcher);
  EXPECT_EQ(SearchInFile(dir_.Path("missing"), **searcher).total, 0);
  // The path here is the directory itself, which exists but has no lines to read.
  EXPECT_EQ(SearchInFile(dir_.path(), **searcher).total, 0);
  // Reading this device never reaches an end, so the search has to turn it away instead of reading
  // until the data runs out.
  EXPECT_EQ(SearchInFile("/dev/zero", **searcher).total, 0);
}

TEST_F(SearchInFileTest, BinaryContentIsSearchedAsText) {
  // The explicit length of 10 is needed because the text starts with a NUL byte, at which a plain
  // C string would end. The two bytes before the match count as one character each, giving column
  // 3.
  FileHits hits = Search(std::string("\0\x01needle\xff\n", 10), "needle");
  ASSERT_EQ(hits.results.size(), 1u);
  EXPECT_EQ(hits.results[0].column, 3);
}

// The hits of `content` found the plain way: the whole text split at line
// feeds and every line handed to the matcher.
FileHits LineByLine(const std::string& path, std::string_view content, const Searcher& searcher) {
  std::vector<std::string_view> lines;
  // Text that ends in a line feed yields a last, empty line, and empty text yields one empty line.
  // `lines` therefore always has an element, which the size() - 1 below relies on.
  for (size_t start = 0;;) {
    const size_t nl = content.find('\n', start);
    lines.push_back(content.substr(start, nl == std::string_view::npos ? nl : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  FileHits hits;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::vector<Span> spans = searcher.FindAllIndex(lines[i]);
    if (spans.empty()) continue;
    // The comparison comes before the subtraction because i is unsigned: for the first two lines i
    // - 2 would wrap to a huge number.
    const size_t first = i >= 2 ? i - 2 : 0;
    const size_t last = std::min(lines.size() - 1, i + 2);
    std::string context;
    for (size_t j = first; j <= last; ++j) {
      if (j > first) context += '\n';
      AppendContextLine(context, j == i, static_cast<int64_t>(j + 1), lines[j]);
    }
    // The block is built once for the line and copied into each of its hits. The position i -
    // first + 1 is 1 for the first line of the file, 2 for the second and 3 from there on.
    for (const Span& span : spans) {
      hits.results.push_back(SearchResult{
          .path = path,
          .line = static_cast<int64_t>(i + 1),
          .column = static_cast<int64_t>(base::text::RuneCount(lines[i].substr(0, span.first))) + 1,
          .match = std::string(lines[i].substr(span.first, span.second - span.first)),
          .context = context,
          .context_line = static_cast<int64_t>(i - first + 1),
      });
    }
    hits.total += static_cast<int64_t>(spans.size());
  }
  return hits;
}

// Files far larger than one read, with hits on both sides of every block
// edge, lines longer than a block, and odd line ends: the search must find
// what a line-by-line search finds, with the same context.
TEST_F(SearchInFileTest, LargeFilesGiveWhatALineByLineSearchGives) {
  std::string big;
  // The text passes 600 KiB. Every 97th line, starting with the very first, is the struct line
  // that most of the word and literal cases look for; the others differ by their number, so a
  // wrong line shows up in the comparison.
  for (int i = 0; big.size() < (600u << 10); ++i) {
    big += i % 97 == 0 ? "struct  stat64 st; // Copyright (C) 1999 DEPRECATED 2020-01-02T3\n"
                       : "int value = " + std::to_string(i) + ";\n";
  }
  std::string long_lines = "start\n";
  // The match sits in the middle of a line of more than 600 KiB, with 300 KiB on either side of
  // it.
  long_lines += std::string(300 * 1024, 'a') + " needle " + std::string(300 * 1024, 'b') + "\n";
  // Here a short hit line stands between two huge ones, so both of its context neighbours have to
  // be cut. The last line has no line feed.
  long_lines += std::string(600 * 1024, 'c') + "\nneedle\n" + std::string(700 * 1024, 'd');
  std::string crlf;
  // One line in a thousand is a hit, 25 in all, which leaves long stretches without any.
  for (int i = 0; i < 25000; ++i) crlf += i % 1000 == 999 ? "needle here\r\n" : "plain line\r\n";
  // A hit on every line: each block edge falls next to one.
  std::string dense;
  for (int i = 0; i < 20000; ++i) dense += "x" + std::to_string(i) + " needle\n";
  // Under case folding the Kelvin sign U+212A matches k and the long s U+017F matches s, so a
  // quick scan for ASCII letters alone would pass over this line. The literal is split because the
  // e of "elvin" would otherwise be read as part of the hex escape.
  const std::string kelvin =
      "one\n\xe2\x84\xaa"
      "elvin \xc5\xbftate\nthree\n";

  struct Case {
    std::string name;
    // Points at one of the texts above, which several cases share and which outlive the table.
    const std::string* content;
    std::string pattern;
  };
  // The patterns vary in what a search could look for before running the full expression: a fixed
  // text, a word within an expression, a text with folded case, or nothing fixed at all. The
  // anchor cases require that the edges of each line count as the edges of the text: "int value =
  // 1;" is the second line of the file, yet \A and \z must hold there. "^$" matches only the empty
  // line after the final line feed.
  const Case cases[] = {
      {"literal", &big, "stat64"},
      {"required word", &big, R"(\bstruct\s+stat64\b)"},
      {"folded literal", &big, R"((?i)copyright \(c\) 19[0-9][0-9])"},
      {"folded word", &big, "(?i)deprecated"},
      {"no literal", &big, "[0-9]{4}-[0-9]{2}-[0-9]{2}T"},
      {"line anchors", &big, "^int value = 4[0-9]*;$"},
      {"text anchors", &big, R"(\Aint value = 1;\z)"},
      {"multi-line off", &big, "(?-m:^int value = 20;$)"},
      {"empty lines", &big, "^$"},
      {"long lines", &long_lines, "needle"},
      {"long lines, expression", &long_lines, "ne+dle|^c+$"},
      {"carriage returns", &crlf, "here\\r$"},
      {"every line", &dense, "needle"},
      {"every line, expression", &dense, R"(x[0-9]+ needle)"},
      {"kelvin sign", &kelvin, "(?i)kelvin"},
      {"long s", &kelvin, "(?i)state"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto searcher = NewSearcher(c.pattern);
    ASSERT_TRUE(searcher);
    const std::string path = dir_.Write("big.txt", *c.content);
    const FileHits want = LineByLine(path, *c.content, **searcher);
    // The limit of 1,048,576 hits is above what any case produces, so no result is dropped and the
    // two lists can be compared in full.
    const FileHits got = SearchInFile(path, **searcher, 1u << 20);
    // Without this a case whose pattern matches nothing would pass and prove nothing.
    EXPECT_GT(want.total, 0);
    EXPECT_EQ(got.total, want.total);
    // This must end the test on a mismatch, since the loop below indexes both lists by the same
    // position.
    ASSERT_EQ(got.results.size(), want.results.size());
    auto fields = [](const SearchResult& r) {
      // The tuple holds references into the result, so comparing two hits copies none of their
      // text.
      return std::tie(r.path, r.line, r.column, r.match, r.context, r.context_line);
    };
    // Only the first differing hit is reported; a single slip early in the file would otherwise
    // repeat for thousands of hits after it.
    size_t same = 0;
    while (same < want.results.size() && fields(got.results[same]) == fields(want.results[same])) {
      ++same;
    }
    if (same < want.results.size()) {
      const SearchResult& g = got.results[same];
      const SearchResult& w = want.results[same];
      ADD_FAILURE() << "hit " << same << ": line " << g.line << " col " << g.column << " match "
                    << g.match << " context_line " << g.context_line << "\n"
                    << g.context << "\nwanted: line " << w.line << " col " << w.column << " match "
                    << w.match << " context_line " << w.context_line << "\n"
                    << w.context;
    }
  }
}

// Builds a hit for the output tests. The position within the block is fixed at 1 because the
// formatted text does not use it; only the JSON form shows it.
SearchResult Hit(std::string path, int64_t line, int64_t col, std::string match,
                 std::string context = "") {
  return SearchResult{.path = std::move(path),
                      .line = line,
                      .column = col,
                      .match = std::move(match),
                      .context = std::move(context),
                      .context_line = 1};
}

TEST(FormatSearchResultsTest, GroupsByFile) {
  SearchFilesOutput out;
  out.results = {Hit("a.go", 3, 5, "foo", "  2: x\n> 3: the foo"), Hit("a.go", 9, 1, "foo"),
                 Hit("b.go", 1, 2, "foo", "> 1: xfoo")};
  out.total_files = 4;
  out.total_matches = 3;
  // The second a.go hit has no context and leaves no empty line behind. The heading repeats the
  // given total of 4 files, although only two of them have hits.
  EXPECT_EQ(FormatSearchResults(out),
            "Found 3 matches in 4 files:\n\n"
            "\xf0\x9f\x93\x84 a.go\n"
            "   Line 3, Col 5: foo\n"
            "  2: x\n> 3: the foo\n"
            "   Line 9, Col 1: foo\n"
            "\n\xf0\x9f\x93\x84 b.go\n"
            "   Line 1, Col 2: foo\n"
            "> 1: xfoo\n");
}

TEST(FormatSearchResultsTest, EmptyAndTruncated) {
  SearchFilesOutput none;
  none.total_files = 12;
  EXPECT_EQ(FormatSearchResults(none), "No matches found in 12 files.");

  SearchFilesOutput cut;
  cut.results = {Hit("a", 1, 1, "x")};
  cut.total_files = 1;
  cut.total_matches = 600;
  cut.truncated = true;
  EXPECT_THAT(FormatSearchResults(cut),
              ::testing::EndsWith("   Line 1, Col 1: x\n\n[Results truncated: 1 of 600 matches "
                                  "shown. Narrow the regex or the path to see the rest.]\n"));
  // With the count equal to the one result shown, "1 of 1" would tell the reader nothing, so the
  // other wording is expected.
  cut.total_matches = 1;
  EXPECT_THAT(FormatSearchResults(cut),
              ::testing::EndsWith("\n[Results truncated: showing the first 1 matches; more may "
                                  "exist. Narrow the regex or the path to see the rest.]\n"));
}

TEST(SearchOutputJsonTest, KeysAndOptionalTruncated) {
  SearchFilesOutput out;
  out.results = {Hit("a", 2, 3, "m", "> 2: m")};
  out.total_files = 1;
  out.total_matches = 1;
  EXPECT_EQ(
      base::json::Write(ToJson(out)),
      R"js({"results":[{"path":"a","line":2,"column":3,"match":"m","context":"\u003e 2: m","context_line":1}],"total_files":1,"total_matches":1})js");
  out.truncated = true;
  EXPECT_THAT(base::json::Write(ToJson(out)), ::testing::EndsWith(R"js("truncated":true})js"));
}

// ripgrep's JSON events, one a line.
std::string Begin(const std::string& path) {
  return R"js({"type":"begin","data":{"path":{"text":")js" + path + "\"}}}\n";
}
// Path and text go into the JSON as they are, so the caller writes the escapes: "one\\n" in a test
// reaches the parser as the escape \n and is read as a line feed. The submatches must already be a
// JSON array.
std::string Line(const char* type, const std::string& path, int line, const std::string& text,
                 const std::string& submatches = "[]") {
  return std::string(R"js({"type":")js") + type + R"js(","data":{"path":{"text":")js" + path +
         R"js("},"lines":{"text":")js" + text + R"js("},"line_number":)js" + std::to_string(line) +
         R"js(,"absolute_offset":0,"submatches":)js" + submatches + "}}\n";
}
// `start` is a byte offset within the line, and the end follows from the text: "foo" at 4 ends at
// 7. Nothing checks the offset, which lets a test send one that lies outside the line.
std::string Sub(const std::string& text, int start) {
  return R"js({"match":{"text":")js" + text + R"js("},"start":)js" + std::to_string(start) +
         ",\"end\":" + std::to_string(start + static_cast<int>(text.size())) + "}";
}
std::string End(const std::string& path) {
  return R"js({"type":"end","data":{"path":{"text":")js" + path +
         R"js("},"binary_offset":null,"stats":{}}})js"
         "\n";
}

TEST(RipgrepStreamTest, BuildsResultsWithContext) {
  const std::string stream = Begin("a.txt") + Line("context", "a.txt", 1, "one\\n") +
                             Line("context", "a.txt", 2, "two\\r\\n") +
                             Line("match", "a.txt", 3, "h\u00e9 foo foo\\n",
                                  "[" + Sub("foo", 4) + "," + Sub("foo", 8) + "]") +
                             Line("context", "a.txt", 4, "four\\n") + End("a.txt") +
                             Begin("b.txt") + Line("context", "b.txt", 7, "seven\\n") +
                             End("b.txt") +
                             R"js({"type":"summary","data":{}})js"
                             "\n";
  RipgrepStreamParser parser;
  // Fed in small pieces that cut lines anywhere.
  for (size_t i = 0; i < stream.size(); i += 7) EXPECT_FALSE(parser.Feed(stream.substr(i, 7)));
  parser.Finish();
  SearchFilesOutput out = parser.TakeOutput();
  EXPECT_EQ(out.total_files, 1);  // b.txt had no match
  EXPECT_EQ(out.total_matches, 2);
  EXPECT_FALSE(out.truncated);
  ASSERT_EQ(out.results.size(), 2u);
  EXPECT_EQ(out.results[0].path, "a.txt");
  EXPECT_EQ(out.results[0].line, 3);
  EXPECT_EQ(out.results[0].column, 4);  // "hé " is three code points, four bytes
  // The second match starts at byte 8 with seven characters before it, so its column is 8 as well.
  EXPECT_EQ(out.results[1].column, 8);
  EXPECT_EQ(out.results[0].match, "foo");
  // Both kinds of line end are removed from the context, so "two" loses its carriage return here,
  // whereas SearchInFile keeps it.
  EXPECT_EQ(out.results[0].context, "  1: one\n  2: two\n> 3: h\u00e9 foo foo\n  4: four");
  EXPECT_EQ(out.results[0].context_line, 3);
}

TEST(RipgrepStreamTest, OddEventsAreIgnored) {
  const std::string stream =
      Line("match", "early.txt", 1, "foo", "[" + Sub("foo", 0) + "]") +  // before any begin
      "not json at all\n" +
      R"js({"type":"begin","data":{"path":{"bytes":"L3g="}}})js"
      "\n" +
      Line("match", "", 5, "xfoo",
           "[" + Sub("foo", 1) + "," + Sub("foo", -3) + "," + Sub("foo", 99) + "]") +
      R"js({"type":"unknown"})js"
      "\n" +
      R"js({"type":"match"})js"
      "\n" +
      R"js({"type":"match","data":"x"})js"
      "\n" +
      End("");
  RipgrepStreamParser parser;
  parser.Feed(stream);
  parser.Finish();
  SearchFilesOutput out = parser.TakeOutput();
  // The match sent before any begin event is dropped. The three submatches of the opened file are
  // all kept, even the two whose offsets are unusable.
  ASSERT_EQ(out.results.size(), 3u);
  EXPECT_EQ(out.results[0].path, "");  // a path given as bytes reads as empty text
  // "foo" starts at offset 1 of "xfoo", which is column 2.
  EXPECT_EQ(out.results[0].column, 2);
  EXPECT_EQ(out.results[1].column, 1);  // offsets outside the line give column 1
  EXPECT_EQ(out.results[2].column, 1);
}

TEST(RipgrepStreamTest, StopsAtTheFileThatReachesTheCap) {
  RipgrepStreamParser parser(5);
  std::string first = Begin("a");
  for (int i = 1; i <= 3; ++i) first += Line("match", "a", i, "x", "[" + Sub("x", 0) + "]");
  first += End("a");
  // Three hits are below the cap of five, so reading goes on.
  EXPECT_FALSE(parser.Feed(first));
  std::string second = Begin("b");
  for (int i = 1; i <= 4; ++i) second += Line("match", "b", i, "x", "[" + Sub("x", 0) + "]");
  EXPECT_FALSE(parser.Feed(second));  // the cap counts at a file's end
  // The end of b brings the sum to seven and stops the parser; the begin event of c, in the same
  // piece, no longer counts as a file.
  EXPECT_TRUE(parser.Feed(End("b") + Begin("c")));
  EXPECT_TRUE(parser.stopped());
  parser.Finish();  // nothing more is read once stopped
  SearchFilesOutput out = parser.TakeOutput();
  EXPECT_EQ(out.results.size(), 5u);
  EXPECT_EQ(out.total_matches, 5);
  EXPECT_EQ(out.total_files, 2);
  EXPECT_TRUE(out.truncated);
  EXPECT_EQ(out.results.back().path, "b");
  EXPECT_EQ(out.results.back().line, 2);
}

TEST(RipgrepStreamTest, AnEndlessFileKeepsOnlyWhatItCanShow) {
  // A file with more hits than the cap: later hits are counted, not kept,
  // and a stream that ends without the file's end still marks the cut.
  RipgrepStreamParser parser(3);
  std::string stream = Begin("a");
  for (int i = 1; i <= 100; ++i) stream += Line("match", "a", i, "x", "[" + Sub("x", 0) + "]");
  parser.Feed(stream);
  // No end event was sent for the file, so Finish has to turn its pending matches into results.
  parser.Finish();
  SearchFilesOutput out = parser.TakeOutput();
  ASSERT_EQ(out.results.size(), 3u);
  // Unlike a stop at the end of a file, this leaves a count above the number of results, so the
  // formatted note can say 3 of 100.
  EXPECT_EQ(out.total_matches, 100);
  EXPECT_TRUE(out.truncated);
  // The last kept hit still has the lines after it as context.
  EXPECT_EQ(out.results[2].context, "  1: x\n  2: x\n> 3: x\n  4: x\n  5: x");
}

TEST(RipgrepStreamTest, OverlongEventLineIsPassedOver) {
  RipgrepStreamParser parser;
  parser.Feed(Begin("a"));
  // Opens an event whose text is left unfinished, so that the pieces that follow all belong to one
  // line.
  parser.Feed("{\"type\":\"match\",\"data\":{\"lines\":{\"text\":\"");
  const std::string block(1 << 20, 'x');
  // The <= makes the sum of the blocks exceed the limit, and feeding the same block again avoids
  // building the whole line in the test.
  for (size_t sent = 0; sent <= kMaxRipgrepLine; sent += block.size()) parser.Feed(block);
  // The line feed ends the overlong line. The next event must be read normally and still belong to
  // file a, whose begin event came earlier.
  parser.Feed("\"}}}\n");
  parser.Feed(Line("match", "a", 2, "foo", "[" + Sub("foo", 0) + "]") + End("a"));
  parser.Finish();
  SearchFilesOutput out = parser.TakeOutput();
  ASSERT_EQ(out.results.size(), 1u);
  EXPECT_EQ(out.results[0].line, 2);
}

TEST(BuildRipgrepResultTest, MissingLinesAreSkipped) {
  RgPending pending{.path = "p", .lines = {{1, "a"}, {3, "hit"}, {5, "e"}}, .matches = {}};
  SearchResult r = BuildRipgrepResult(pending, RgMatchRef{.line = 3, .col = 1, .text = "hit"});
  EXPECT_EQ(r.context, "  1: a\n> 3: hit\n  5: e");
  EXPECT_EQ(r.context_line, 3);
  pending.lines = {{10, "hit"}, {11, "next"}};
  r = BuildRipgrepResult(pending, RgMatchRef{.line = 10, .col = 1, .text = "hit"});
  EXPECT_EQ(r.context, "> 10: hit\n  11: next");
  EXPECT_EQ(r.context_line, 3);
}

TEST(SearchCacheTest, EntriesLiveThirtySeconds) {
  SearchCache::Clock::time_point now{};
  // The clock reads the local variable by reference, so adding to `now` ages the entries without
  // any waiting.
  SearchCache cache([&] { return now; });
  const SearchCacheKey key{.path = "/p", .pattern = "*.go", .regex = "x"};
  auto output = std::make_shared<const SearchFilesOutput>();
  cache.Store(key, output);
  now += std::chrono::seconds(29);
  // This compares the pointers: the cache hands back the stored object itself and not an equal
  // copy.
  EXPECT_EQ(cache.Lookup(key), output);
  // Only the file filter differs, which is enough to make it another key.
  EXPECT_EQ(cache.Lookup({.path = "/p", .pattern = "", .regex = "x"}), nullptr);
  now += std::chrono::seconds(1);
  // The age is now exactly 30 seconds, which is no longer less than the TTL.
  EXPECT_EQ(cache.Lookup(key), nullptr);
  EXPECT_EQ(cache.Size(), 1u);  // expired entries leave only when another is stored
  // The sweep removes entries older than the TTL, so the clock moves on to 31 seconds first. The
  // size of 1 afterwards is the new entry alone.
  now += std::chrono::seconds(1);
  cache.Store({.path = "/q", .pattern = "", .regex = "y"}, output);
  EXPECT_EQ(cache.Size(), 1u);
}

}  // namespace
}  // namespace engine::tools
