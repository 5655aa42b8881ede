/*
 * Feeds the parser hand-written event lines and compares the chunks it emits, rendered as short
 * strings, with the expected sequence. Parse drives a fresh parser until an outcome other than
 * kContinue, so tests see both the chunks and how the stream ended. The last test builds its own
 * parser, because it needs a consumer that refuses a chunk.
 */
#include "engine/provider/openai/stream_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/provider/openai/test_events.h"

namespace engine::provider::openai {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Parsed {
  std::vector<std::string> chunks;
  StreamParser::Outcome last = StreamParser::Outcome::kContinue;
  std::string finish_reason;
};

// The consumer here accepts every chunk, so kStopped cannot come up and only "[DONE]" cuts a run
// short.
Parsed Parse(const std::vector<std::string>& lines) {
  Parsed out;
  StreamParser parser([&](StreamChunk c) {
    out.chunks.push_back(ChunkText(c));
    return true;
  });
  for (const auto& line : lines) {
    out.last = parser.OnLine(line);
    if (out.last != StreamParser::Outcome::kContinue) break;
  }
  out.finish_reason = parser.finish_reason();
  return out;
}

std::string Delta(std::string_view delta_json, std::string_view finish = "null") {
  return "data: " + DeltaEvent(delta_json, finish);
}

// The third line lacks the blank after the colon and the sixth has the prefix but does not decode;
// both are skipped without ending the stream. The last line's "\r" is trimmed away before its
// payload is decoded.
TEST(StreamParserTest, LinesThatAreNotDataEventsArePassedOver) {
  Parsed p = Parse({": keep-alive", "event: message", "data:{\"choices\":[]}", "", "   ",
                    "data: not json", "id: 3", Delta(R"({"content":"ok"})") + "\r"});
  EXPECT_THAT(p.chunks, ElementsAre("content:ok"));
}

// Trimming happens before the comparison with "[DONE]", so the trailing blanks make no difference.
TEST(StreamParserTest, DoneWithTrailingBlanksEndsTheStream) {
  Parsed p = Parse({"data: [DONE]   ", Delta(R"({"content":"late"})")});
  EXPECT_EQ(p.last, StreamParser::Outcome::kDone);
  EXPECT_THAT(p.chunks, IsEmpty());
}

// The choices array is empty, so the event yields its usage and nothing else. The total of 18 is
// what lets it through, since a total of zero sends no chunk.
TEST(StreamParserTest, UsageOnlyEventGivesOneUsageChunk) {
  Parsed p = Parse(
      {R"(data: {"id":"x","choices":[],"usage":{"prompt_tokens":11,"completion_tokens":7,"total_tokens":18}})"});
  EXPECT_THAT(p.chunks, ElementsAre("usage:11/7/18"));
}

// Index 0 gets {"pa and then th":"a"}, which join to {"path":"a"}. Index 2 starts first but
// finishes last, because calls_ is ordered by index. Within one event content is sent ahead of
// reasoning, whatever their order in the JSON.
TEST(StreamParserTest, InterleavedContentReasoningAndToolCallsOutOfIndexOrder) {
  Parsed p = Parse({
      Delta(R"({"role":"assistant","reasoning_content":"Let me think"})"),
      Delta(R"({"content":"I'll read "})"),
      Delta(
          R"({"tool_calls":[{"index":2,"id":"call_c","type":"function","function":{"name":"glob","arguments":""}}]})"),
      Delta(
          R"({"tool_calls":[{"index":0,"id":"call_a","type":"function","function":{"name":"read","arguments":"{\"pa"}}]})"),
      Delta(R"({"reasoning_content":" more","content":"three files"})"),
      Delta(
          R"({"tool_calls":[{"index":1,"id":"call_b","type":"function","function":{"name":"grep","arguments":"{\"q\":1}"}}]})"),
      Delta(
          R"({"tool_calls":[{"index":0,"function":{"arguments":"th\":\"a\"}"}},{"index":2,"function":{"arguments":"{\"p\":\"*.go\""}}]})"),
      Delta(R"({})", R"("tool_calls")"),
      "data: " + UsageEvent(100, 20),
      "data: [DONE]",
  });
  EXPECT_THAT(p.chunks,
              ElementsAre("reasoning:Let me think", "content:I'll read ", "partial:call_c/glob/",
                          "partial:call_a/read/{\"pa", "content:three files", "reasoning: more",
                          "partial:call_b/grep/{\"q\":1}", "partial:call_a/read/th\":\"a\"}",
                          "partial:call_c/glob/{\"p\":\"*.go\"",
                          // Finished calls in index order; the third is repaired.
                          "call:call_a/read/{\"path\":\"a\"}", "call:call_b/grep/{\"q\":1}",
                          "call:call_c/glob/{\"p\":\"*.go\"}", "usage:100/20/120"));
  EXPECT_EQ(p.last, StreamParser::Outcome::kDone);
  EXPECT_EQ(p.finish_reason, "tool_calls");
}

// At index 0 the name comes first and the id second, so the first partial chunk has an empty id.
// Its arguments lack the closing brace and are repaired when the call is finished. Index 3 still
// shows up as a partial chunk, since only SendFinishedCalls demands a name.
TEST(StreamParserTest, ToolCallAssemblyRules) {
  Parsed p = Parse({
      // Without an index every fragment belongs to index 0; the id arriving later fills it in.
      Delta(R"({"tool_calls":[{"function":{"name":"write"}}]})"),
      Delta(R"({"tool_calls":[{"id":"call_w","function":{"arguments":"{\"path\":\"x\""}}]})"),
      Delta(R"({"tool_calls":[{"function":{"arguments":""}}]})"),  // announces nothing, brings
                                                                   // nothing
      // A negative index is ignored.
      Delta(
          R"({"tool_calls":[{"index":-1,"id":"neg","function":{"name":"bad","arguments":"{}"}}]})"),
      // A call without a name is never finished; one that cannot be repaired is dropped;
      // one without arguments gets "{}".
      Delta(R"({"tool_calls":[{"index":3,"id":"call_noname","function":{"arguments":"{}"}}]})"),
      Delta(
          R"({"tool_calls":[{"index":4,"id":"call_bad","function":{"name":"edit","arguments":"{\"old\":\"unterminated"}}]})"),
      Delta(R"({"tool_calls":[{"index":5,"id":"call_empty","function":{"name":"list"}}]})"),
      Delta(R"({"content":"done"})", R"("stop")"),
      // A second finish reason sends no call again and replaces the remembered one.
      Delta(R"({})", R"("length")"),
  });
  EXPECT_THAT(
      p.chunks,
      ElementsAre("partial:/write/", "partial:call_w/write/{\"path\":\"x\"",
                  "partial:call_noname//{}", "partial:call_bad/edit/{\"old\":\"unterminated",
                  "partial:call_empty/list/", "content:done", "call:call_w/write/{\"path\":\"x\"}",
                  "call:call_empty/list/{}"));
  EXPECT_EQ(p.finish_reason, "length");
}

// The consumer returns true for the first chunk (1 < 2) and false for the second (2 < 2). The
// third line returns kStopped without reaching it, so sent stays at 2.
TEST(StreamParserTest, ConsumerGoneStopsParsing) {
  int sent = 0;
  StreamParser parser([&](StreamChunk) { return ++sent < 2; });
  EXPECT_EQ(parser.OnLine(Delta(R"({"content":"a"})")), StreamParser::Outcome::kContinue);
  EXPECT_EQ(parser.OnLine(Delta(R"({"content":"b"})")), StreamParser::Outcome::kStopped);
  EXPECT_EQ(parser.OnLine(Delta(R"({"content":"c"})")), StreamParser::Outcome::kStopped);
  EXPECT_EQ(sent, 2);
}

}  // namespace
}  // namespace engine::provider::openai
