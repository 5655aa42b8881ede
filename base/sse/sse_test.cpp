/*
 * Checks line splitting and event parsing against the ways a stream may be cut into chunks.
 * AllSplits produces the cuts, and the table tests expect the same result from each of them.
 * Further tests cover the size caps, early stops by the callback and the treatment of an
 * unterminated end. SplitLines and ParseEvents feed the chunks to one parser object and collect
 * copies of what it hands out.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/sse/event_parser.h"
#include "base/sse/line_splitter.h"

namespace base::sse {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using std::string_literals::operator""s;

// Returns completed lines only; an unterminated rest stays in the splitter and is lost with it.
std::vector<std::string> SplitLines(LineEnding ending, const std::vector<std::string>& chunks) {
  LineSplitter splitter(ending);
  std::vector<std::string> lines;
  for (const auto& chunk : chunks) {
    EXPECT_TRUE(splitter.Feed(chunk, [&](std::string_view line) {
      // The view is valid only during the callback, so the line is copied into a string.
      lines.emplace_back(line);
      return true;
    }));
  }
  return lines;
}

// Every way of cutting `text` into two pieces, plus one byte at a time.
std::vector<std::vector<std::string>> AllSplits(const std::string& text) {
  std::vector<std::vector<std::string>> splits;
  // Both ends are included, so one cut has an empty first piece and one an empty second piece.
  // "x\r" gives three such cuts, and the bytewise split makes four.
  for (size_t i = 0; i <= text.size(); ++i) splits.push_back({text.substr(0, i), text.substr(i)});
  std::vector<std::string> bytes;
  for (char c : text) bytes.emplace_back(1, c);
  splits.push_back(bytes);
  return splits;
}

TEST(LineSplitterTest, LineEndingsAtEveryChunkBoundary) {
  struct Case {
    LineEnding ending;
    std::string text;
    std::vector<std::string> lines;
    std::string pending;
  };
  // In the third text LF, CR and CR LF each end an empty line, which gives three; a cut between
  // the last CR and LF must not produce a fourth. Under kLf a CR is ordinary content, so "a\r"
  // keeps it.
  const Case cases[] = {
      {LineEnding::kAny, "a\nb\r\nc\rd", {"a", "b", "c"}, "d"},
      {LineEnding::kAny, "\r\n\r\n", {"", ""}, ""},
      {LineEnding::kAny, "\n\r\r\n", {"", "", ""}, ""},
      {LineEnding::kAny, "x\r", {"x"}, ""},
      {LineEnding::kLf, "a\r\nb\rc\n", {"a\r", "b\rc"}, ""},
      {LineEnding::kLf, "data: {}\n\ndata: [DONE]", {"data: {}", ""}, "data: [DONE]"},
  };
  for (const Case& c : cases) {
    for (const auto& split : AllSplits(c.text)) {
      // A fresh splitter for each cut, so no pending bytes or skipped LF carry over from the
      // previous one.
      LineSplitter splitter(c.ending);
      std::vector<std::string> lines;
      for (const auto& chunk : split) {
        ASSERT_TRUE(splitter.Feed(chunk, [&](std::string_view line) {
          lines.emplace_back(line);
          return true;
        }));
      }
      EXPECT_EQ(lines, c.lines) << "text " << testing::PrintToString(c.text) << " split at "
                                << split[0].size();
      EXPECT_EQ(splitter.pending(), c.pending);
    }
  }
}

// Returning false is not a failure: Feed still succeeds, the line that caused the stop has been
// delivered, and "b" is never seen.
TEST(LineSplitterTest, StopDropsTheRestOfTheChunk) {
  LineSplitter splitter(LineEnding::kLf);
  std::vector<std::string> lines;
  ASSERT_TRUE(splitter.Feed("a\nSTOP\nb\n", [&](std::string_view line) {
    lines.emplace_back(line);
    return line != "STOP";
  }));
  EXPECT_THAT(lines, ElementsAre("a", "STOP"));
}

TEST(LineSplitterTest, LineCapFailsWithTooLarge) {
  // Whether the long line arrives whole or in pieces, the cap holds.
  for (const std::vector<std::string>& chunks :
       {std::vector<std::string>{"0123456789\n"}, std::vector<std::string>{"01234", "56789", "\n"},
        std::vector<std::string>{"0123", "456789ab"}}) {
    // With a cap of 8, the first input fails as a complete line of 10 bytes, the second when 5
    // pending bytes meet 5 more, and the third at 4 + 8 without any line end.
    LineSplitter splitter(LineEnding::kAny, 8);
    Status status = Ok();
    for (const auto& chunk : chunks) {
      status = splitter.Feed(chunk, [](std::string_view) { return true; });
      if (!status) break;
    }
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().Is(ErrorKind::kTooLarge));
    EXPECT_EQ(status.error().message(), "event-stream line exceeds 8 bytes");
  }
  // Exactly at the cap is fine.
  EXPECT_THAT(SplitLines(LineEnding::kAny, {"0123", "4567\n"}), ElementsAre("01234567"));
}

// Feeds the chunks and then finishes the stream. Passing parser_out lets the caller read state
// such as retry_ms afterwards, which would vanish with the local parser.
std::vector<Event> ParseEvents(const std::vector<std::string>& chunks,
                               bool dispatch_pending = false, EventParser* parser_out = nullptr) {
  EventParser local;
  EventParser& parser = parser_out ? *parser_out : local;
  std::vector<Event> events;
  auto collect = [&](const Event& e) {
    // The parser reuses one Event object for its callbacks, so the event must be copied to be
    // kept.
    events.push_back(e);
    return true;
  };
  for (const auto& chunk : chunks) EXPECT_TRUE(parser.Feed(chunk, collect));
  EXPECT_TRUE(parser.Finish(dispatch_pending, collect));
  return events;
}

// Compares field by field, as Event has no equality operator.
MATCHER_P3(IsEvent, type, data, id, "") {
  return arg.type == type && arg.data == data && arg.id == id;
}

TEST(EventParserTest, StandardFramingAtEveryChunkBoundary) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<Event> events;
  };
  // The s suffix on the id text keeps the bytes after its embedded NUL, where a plain literal
  // would end. The BOM stands in a literal of its own because the "da" of "data" would otherwise
  // be read as more hex digits of \xBF. In the multi-line case the bare "data" line adds an empty
  // line, hence the trailing line feed in the expected value.
  const Case cases[] = {
      {"blank after colon is optional",
       "data:a\n\ndata: b\n\ndata:  c\n\n",
       {{"message", "a", ""}, {"message", "b", ""}, {"message", " c", ""}}},
      {"multi-line data joined by LF",
       "data: one\ndata: two\ndata\n\n",
       {{"message", "one\ntwo\n", ""}}},
      {"comments and unknown fields",
       ": hello\nfoo: bar\ndata: x\n: bye\n\n",
       {{"message", "x", ""}}},
      {"event type resets after dispatch",
       "event: ping\ndata: 1\n\ndata: 2\n\n",
       {{"ping", "1", ""}, {"message", "2", ""}}},
      {"event without data is not dispatched and its type is dropped",
       "event: lonely\n\ndata: z\n\n",
       {{"message", "z", ""}}},
      {"id persists, NUL ids ignored",
       "id: 7\ndata: a\n\ndata: b\n\nid: x\0y\ndata: c\n\nid\ndata: d\n\n"s,
       {{"message", "a", "7"}, {"message", "b", "7"}, {"message", "c", "7"}, {"message", "d", ""}}},
      {"CR and CRLF line ends",
       "data: a\r\rdata: b\r\n\r\n",
       {{"message", "a", ""}, {"message", "b", ""}}},
      {"leading BOM skipped once",
       "\xEF\xBB\xBF"
       "data: a\n\n",
       {{"message", "a", ""}}},
      {"unterminated last event dropped", "data: a\n\ndata: b\n", {{"message", "a", ""}}},
      {"colon inside the value", "data: {\"a\":1}\n\n", {{"message", "{\"a\":1}", ""}}},
  };
  for (const Case& c : cases) {
    for (const auto& split : AllSplits(c.text)) {
      std::vector<Event> events = ParseEvents(split);
      // Stops on a wrong count, since the loop below indexes c.events by position. The bytewise
      // split also reports "split at 1".
      ASSERT_EQ(events.size(), c.events.size()) << c.name << ", split at " << split[0].size();
      for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_THAT(events[i], IsEvent(c.events[i].type, c.events[i].data, c.events[i].id))
            << c.name << ", event " << i << ", split at " << split[0].size();
      }
    }
  }
}

TEST(EventParserTest, RetryFieldTakesDigitsOnly) {
  EventParser parser;
  // Only 1500 is accepted; "2x" and "-1" contain other characters and leave the earlier delay in
  // place. The blank lines dispatch nothing because no data was gathered.
  ParseEvents({"retry: 1500\n\nretry: 2x\n\nretry: -1\n\n"}, false, &parser);
  EXPECT_EQ(parser.retry_ms(), 1500);
}

TEST(EventParserTest, FinishCanDispatchAnUnterminatedEvent) {
  // "data: b" has no line end, so Finish takes it from the splitter's pending bytes and processes
  // it as a line before dispatching. In the next call the line is complete and only the blank line
  // is absent.
  EXPECT_THAT(ParseEvents({"data: a\ndata: b"}, /*dispatch_pending=*/true),
              ElementsAre(IsEvent("message", "a\nb", "")));
  EXPECT_THAT(ParseEvents({"data: a\n"}, /*dispatch_pending=*/true),
              ElementsAre(IsEvent("message", "a", "")));
  EXPECT_TRUE(ParseEvents({"data: a\n"}, /*dispatch_pending=*/false).empty());
}

TEST(EventParserTest, EventDataCapFailsWithTooLarge) {
  // The line cap stays at its default, so the failure comes from the event cap: the first line
  // stores 6 bytes, and the second would raise that to 12, over the limit of 10.
  EventParser parser(kDefaultMaxLineBytes, 10);
  Status status = parser.Feed("data: 12345\ndata: 67890\n\n", [](const Event&) { return true; });
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().Is(ErrorKind::kTooLarge));
}

TEST(EventParserTest, CallbackCanStop) {
  EventParser parser;
  std::vector<std::string> seen;
  // Feed reports success although the callback stopped it, and the second event in the same chunk
  // is dropped.
  ASSERT_TRUE(parser.Feed("data: 1\n\ndata: 2\n\n", [&](const Event& e) {
    seen.push_back(e.data);
    return false;
  }));
  EXPECT_THAT(seen, ElementsAreArray({"1"}));
}

}  // namespace
}  // namespace base::sse
