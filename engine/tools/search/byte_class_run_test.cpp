// The run of byte classes read from a pattern must never rule out a line the
// expression matches, and its scan must find the first occurrence wherever
// it falls against the sixteen-byte steps.
#include "engine/tools/search/byte_class_run.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>
#include <string>
#include <vector>

namespace engine::tools {
namespace {

// Lines of bytes the patterns below care about, random but the same on
// every run.
std::vector<std::string> RandomLines(size_t count) {
  constexpr std::string_view kAlphabet = "0123456789--TTab_ .:{}[]]^x\t\r\xc3\xa9";
  std::mt19937 rng(7);
  std::vector<std::string> lines;
  for (size_t i = 0; i < count; ++i) {
    std::string line(rng() % 40, ' ');
    for (char& c : line) c = kAlphabet[rng() % kAlphabet.size()];
    lines.push_back(std::move(line));
  }
  // And lines that the patterns match, so the check is not empty.
  for (std::string_view line :
       {"at 2024-01-02T10:00", "x ab12-34 y", "{1}", "]]-_", "a\xc3\xa9 55:5", "T9-9 5-5T",
        "20:30:40 xx", "__a: 1", "ab  12.50 x", "[a]-[b]", "a{,2}:", "-__:", "12-3T", "123T"}) {
    lines.emplace_back(line);
  }
  return lines;
}

TEST(ByteClassRunTest, NeverRulesOutAMatchingLine) {
  struct Case {
    const char* pattern;
    bool has_run;  // whether the reader finds a run worth scanning for
  };
  const Case cases[] = {
      {"[0-9]{4}-[0-9]{2}-[0-9]{2}T", true},
      {R"(\d{2}:\d{2}:\d{2})", true},
      {R"(\d+-\d+T)", true},
      {R"(\d{2,}-\d?T)", true},
      {R"(ab\d{2}-[3-4]+)", true},
      {R"(\bT\d-\d\b)", true},
      {R"(^\d\d-\d)", true},
      {R"([]_]{2}-_)", true},
      {R"(\{\d\})", true},
      {"a{,2}:", true},
      {R"([a-]_{2}:)", true},
      {"(?:ab)?[0-9]{3}T", true},
      {R"((\d+)-(\d+)T)", false},
      {R"(a\x{e9} \d\d:\d)", false},
      {"a\xc3\xa9 [0-9]{2}:[0-9]", true},
      {R"(\[a\]-\[b\])", true},
      {R"([^a]{4}T)", false},
      {R"(\D\d-\dT)", true},
      {"(?i)t[0-9]-[0-9]", false},
      {"T9|5-5T", false},
      {R"(\d\d\.\d+)", true},
      {"[[:digit:]]{4}-", false},
      {".T", false},
      {"[0-9]{2}[0-9]*?-T", true},
  };
  const std::vector<std::string> lines = RandomLines(20000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const RE2 re(c.pattern);
    ASSERT_TRUE(re.ok()) << re.error();
    const std::optional<ByteClassRun> run = ByteClassRun::ForPattern(c.pattern);
    EXPECT_EQ(run.has_value(), c.has_run);
    if (!run) continue;
    size_t matching = 0;
    for (const std::string& line : lines) {
      if (!RE2::PartialMatch(line, re)) continue;
      ++matching;
      EXPECT_NE(run->Find(line), std::string_view::npos) << "ruled out: " << line;
    }
    EXPECT_GT(matching, 0u);
  }
}

TEST(ByteClassRunTest, FindsTheFirstOccurrenceAtEveryOffset) {
  const std::optional<ByteClassRun> run = ByteClassRun::ForPattern("[0-9]{2}-[0-9]T");
  ASSERT_TRUE(run);
  ASSERT_EQ(run->size(), 5u);
  auto first = [&](std::string_view text) {
    for (size_t at = 0; at + run->size() <= text.size(); ++at) {
      bool all = true;
      for (size_t i = 0; i < run->size(); ++i) {
        all = all && run->Admits(i, static_cast<unsigned char>(text[at + i]));
      }
      if (all) return at;
    }
    return std::string_view::npos;
  };
  std::mt19937 rng(11);
  constexpr std::string_view kAlphabet = "12-T-x";
  for (int round = 0; round < 5000; ++round) {
    std::string text(rng() % 70, ' ');
    for (char& c : text) c = kAlphabet[rng() % kAlphabet.size()];
    ASSERT_EQ(run->Find(text), first(text)) << text;
  }
  // At the very end of a text, and one byte short of it.
  const std::string tail = std::string(37, 'x') + "12-3T";
  EXPECT_EQ(run->Find(tail), 37u);
  EXPECT_EQ(run->Find(std::string_view(tail).substr(0, tail.size() - 1)), std::string_view::npos);
}

}  // namespace
}  // namespace engine::tools
