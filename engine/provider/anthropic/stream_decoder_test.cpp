/*
 * Runs event streams through the decoder and compares the resulting chunks, written as short
 * strings such as "content:hi" or "call:t/n/{}", in order. Decode plays the part of the body
 * reader: it feeds pieces until an outcome or an error comes, and otherwise calls Finish. The
 * tests build their streams mostly from event helpers and write raw text where the framing itself
 * matters. Tables of cases cover framing, tool blocks and usage; separate tests cover byte splits,
 * error events, cut-off bodies, caps, a consumer that leaves, and logging.
 */
#include "engine/provider/anthropic/stream_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log/log.h"
#include "engine/provider/anthropic/test_events.h"

namespace engine::provider::anthropic {
namespace {

using namespace testing;  // the event builders
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using Outcome = StreamDecoder::Outcome;

// An "error" event from the stream shows up in `chunks`, not in `error`. After a decoder failure
// `outcome` keeps the value of the last good Feed.
struct Decoded {
  std::vector<std::string> chunks;
  Outcome outcome = Outcome::kContinue;
  std::string error;  // a decoder failure (cap exceeded)
};

// Feeds the pieces in order, then ends the input.
Decoded Decode(const std::vector<std::string_view>& pieces, StreamDecoder::Limits limits = {}) {
  Decoded out;
  StreamDecoder decoder(
      [&](StreamChunk c) {
        out.chunks.push_back(ChunkText(c));
        // This consumer takes every chunk, so kStopped cannot come from Decode;
        // StopsWhenTheConsumerIsGone uses its own decoder.
        return true;
      },
      limits);
  for (std::string_view piece : pieces) {
    auto r = decoder.Feed(piece);
    if (!r) {
      out.error = r.error().message();
      return out;
    }
    out.outcome = *r;
    // Returns without Finish, and pieces after the final event are not fed.
    if (*r != Outcome::kContinue) return out;
  }
  auto r = decoder.Finish();
  if (!r) {
    out.error = r.error().message();
    return out;
  }
  out.outcome = *r;
  return out;
}

Decoded Decode(std::string_view stream) { return Decode(std::vector<std::string_view>{stream}); }

// A whole reply: reasoning with its signature, text, a ping, a tool call
// whose arguments arrive in three pieces, usage from start and delta.
std::string FullReply() {
  // The delta helpers take JSON literals, quotes included. The second InputDelta is a JSON string
  // whose decoded value is {"path": with a trailing blank, so the arguments are not valid JSON
  // until the last piece is in.
  return MessageStart(25) + ThinkingStart(0) + ThinkingDelta(0, R"("Let me look")") +
         SignatureDelta(0) + BlockStop(0) + TextStart(1) + TextDelta(1, R"("Reading ")") + Ping() +
         TextDelta(1, R"("the file")") + BlockStop(1) + ToolStart(2, "toolu_01", "read") +
         InputDelta(2, R"("")") + InputDelta(2, R"("{\"path\": ")") +
         InputDelta(2, R"("\"a.txt\"}")") + BlockStop(2) + MessageDelta(R"("tool_use")", 42) +
         MessageStop();
}

// The signature, the ping and the stops of non-tool blocks leave no chunk. The empty first
// argument piece still gives a partial chunk, and the call joins all three pieces. The total is 25
// + 42 = 67.
const std::vector<std::string> kFullReplyChunks = {
    "reasoning:Let me look",
    "content:Reading ",
    "content:the file",
    "partial:toolu_01/read/",
    "partial:toolu_01/read/{\"path\": ",
    "partial:toolu_01/read/\"a.txt\"}",
    "call:toolu_01/read/{\"path\": \"a.txt\"}",
    "usage:25/42/67 done:tool_calls",
};

TEST(StreamDecoderTest, WholeReply) {
  Decoded d = Decode(FullReply());
  EXPECT_EQ(d.outcome, Outcome::kEnded);
  EXPECT_THAT(d.chunks, ElementsAreArray(kFullReplyChunks));
}

// A short stream with every framing feature: a comment, CR LF line ends, an
// event whose data spans two lines, a data line without an event line.
constexpr std::string_view kFramedStream =
    ": open\r\n"
    "event: content_block_start\r\n"
    "data: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":"
    "{\"type\":\"tool_use\",\"id\":\"t\",\"name\":\"n\",\"input\":{}}}\r\n\r\n"
    "event: content_block_delta\n"
    "data: {\"type\":\"content_block_delta\",\"index\":0,\n"
    "data: \"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"{\\\"a\\\":1}\"}}\n\n"
    "data: {\"type\":\"content_block_stop\",\"index\":0}\n\n"
    "event: content_block_delta\n"
    "data: "
    "{\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"text_delta\",\"text\":"
    "\"hi\"}}\n\n"
    "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";

TEST(StreamDecoderTest, SameChunksWhereverTheBytesAreSplit) {
  // The stream carries no token counts, so the last chunk shows no usage. The text delta for index
  // 1 is sent although no block was started there.
  const std::vector<std::string> want = {"partial:t/n/{\"a\":1}", "call:t/n/{\"a\":1}",
                                         "content:hi", "done:stop"};
  // Both ends are included, so one cut has an empty first piece, and others fall between CR and
  // LF, inside a field name or inside an escape. ASSERT stops at the first bad cut instead of
  // reporting hundreds.
  for (size_t cut = 0; cut <= kFramedStream.size(); ++cut) {
    Decoded d = Decode({kFramedStream.substr(0, cut), kFramedStream.substr(cut)});
    ASSERT_EQ(d.chunks, want) << "cut at " << cut;
    ASSERT_EQ(d.outcome, Outcome::kEnded) << "cut at " << cut;
  }
  const std::string full = FullReply();
  std::vector<std::string_view> bytes;
  // The views point into `full`, which must outlive them. One byte per piece means that each line
  // is put together over many Feed calls.
  for (size_t i = 0; i < full.size(); ++i) bytes.push_back(std::string_view(full).substr(i, 1));
  EXPECT_THAT(Decode(bytes).chunks, ElementsAreArray(kFullReplyChunks));
}

TEST(StreamDecoderTest, LineEndingsAndFraming) {
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> chunks;
  };
  const std::string text_event =
      R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"hi"}})";
  // None of these streams has a "message_stop", so no "done:" chunk is expected. Where two events
  // lack a blank line between them, their data is joined into two JSON objects in a row, which
  // does not decode, so both are lost. In the broken JSON case the event after it still comes
  // through.
  const Case cases[] = {
      {"CR LF line ends",
       "event: content_block_delta\r\ndata: " + text_event + "\r\n\r\n",
       {"content:hi"}},
      {"data split over two lines is joined by a line feed",
       "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\n"
       "data: \"delta\":{\"type\":\"text_delta\",\"text\":\"joined\"}}\n\n",
       {"content:joined"}},
      {"comments and id lines change nothing",
       ": keep-alive\nid: 7\nevent: content_block_delta\n: more\ndata: " + text_event + "\n\n",
       {"content:hi"}},
      {"no blank after the colon",
       "event:content_block_delta\ndata:" + text_event + "\n\n",
       {"content:hi"}},
      {"the event name gives the kind when the data has no type",
       "event: content_block_delta\ndata: "
       "{\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"named\"}}\n\n",
       {"content:named"}},
      {"two events without a blank line between fail to decode together",
       "event: content_block_delta\ndata: " + text_event +
           "\nevent: content_block_delta\ndata: " + text_event + "\n\n",
       {}},
      {"data that is not JSON is passed over",
       "event: content_block_delta\ndata: {oops\n\n" + TextDelta(0, R"("after")"),
       {"content:after"}},
      {"blank data, unknown events and delta types are passed over",
       "event: content_block_delta\ndata:   \n\n" + Ev("mystery", R"({"type":"mystery"})") +
           Delta(0, "citations_delta", "text", R"("x")") + TextDelta(0, R"("")") +
           ThinkingDelta(0, R"("")"),
       {}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(Decode(c.stream).chunks, ElementsAreArray(c.chunks)) << c.name;
  }
}

TEST(StreamDecoderTest, ToolBlocks) {
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> chunks;
  };
  // These cases separate what partial chunks need from what a finished call needs. With a name but
  // no id, the piece is sent but the call is not. With neither, as for index 3 where no block was
  // started, nothing is sent at all. Start input counts only when no argument text came, and an
  // empty result becomes {}.
  const Case cases[] = {
      {"the start event's input stands when no delta comes",
       ToolStart(0, "t1", "list", R"({"dir":"."})") + BlockStop(0),
       {"call:t1/list/{\"dir\":\".\"}"}},
      {"neither deltas nor start input gives {}",
       ToolStart(0, "t1", "list", "{}") + BlockStop(0),
       {"call:t1/list/{}"}},
      {"a missing closing brace is repaired",
       ToolStart(0, "t1", "read") + InputDelta(0, R"("{\"path\":\"a\"")") + BlockStop(0),
       {"partial:t1/read/{\"path\":\"a\"", "call:t1/read/{\"path\":\"a\"}"}},
      {"arguments cut inside a string are not sent",
       ToolStart(0, "t1", "read") + InputDelta(0, R"("{\"path\":\"a")") + BlockStop(0),
       {"partial:t1/read/{\"path\":\"a"}},
      {"a block without an id is not sent",
       ToolStart(0, "", "read") + InputDelta(0, R"("{}")") + BlockStop(0),
       {"partial:/read/{}"}},
      {"a second stop sends nothing again",
       ToolStart(0, "t1", "list") + BlockStop(0) + BlockStop(0),
       {"call:t1/list/{}"}},
      {"a delta without a started block starts an anonymous one",
       InputDelta(3, R"("{}")") + BlockStop(3),
       {}},
      {"blocks are finished in stop order",
       ToolStart(0, "a", "x") + ToolStart(1, "b", "y") + BlockStop(1) + BlockStop(0),
       {"call:b/y/{}", "call:a/x/{}"}},
  };
  for (const Case& c : cases) {
    // Each stream is closed with a "message_stop", so the added "done:stop" shows that a skipped
    // call does not end the decoding.
    EXPECT_THAT(Decode(c.stream + MessageStop()).chunks, ElementsAreArray([&] {
                  std::vector<std::string> want = c.chunks;
                  want.push_back("done:stop");
                  return want;
                }()))
        << c.name;
  }
}

TEST(StreamDecoderTest, FinishReasonAndUsage) {
  struct Case {
    std::string events;
    const char* last;
  };
  // Counts above zero in the delta replace those of the start event, and zeros do not: 10 and 3
  // with a delta of 0 stay 10/3/13, while 99 and 4 give 99/4/103. A null or absent stop reason
  // ends as "stop". With all counts zero the usage part is left out.
  const Case cases[] = {
      {MessageStart(10, 3) + MessageDelta(R"("end_turn")", 0), "usage:10/3/13 done:stop"},
      {MessageStart(10, 3) + MessageDelta(R"("max_tokens")", 50), "usage:10/50/60 done:length"},
      {MessageStart(10) + MessageDelta(R"("refusal")", 2), "usage:10/2/12 done:refusal"},
      {MessageStart(10) + MessageDelta("null", 2), "usage:10/2/12 done:stop"},
      {MessageDelta(R"("stop_sequence")", 0), "done:stop"},
      {MessageStart(10) +
           Ev("message_delta",
              R"({"type":"message_delta","delta":{},"usage":{"input_tokens":99,"output_tokens":4}})"),
       "usage:99/4/103 done:stop"},
  };
  for (const Case& c : cases) {
    Decoded d = Decode(c.events + MessageStop());
    // Must stop the test here, since back() on an empty vector is undefined.
    ASSERT_FALSE(d.chunks.empty());
    EXPECT_EQ(d.chunks.back(), c.last) << c.events;
    EXPECT_EQ(d.outcome, Outcome::kEnded);
  }
}

TEST(StreamDecoderTest, ErrorEventEndsTheStream) {
  // The text after the error event is in the same piece, so this also shows that the decoder drops
  // the remaining lines once the stream has ended.
  Decoded d =
      Decode(MessageStart(5) + TextDelta(0, R"("partial")") +
             Ev("error",
                R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})") +
             TextDelta(0, R"("never")"));
  EXPECT_EQ(d.outcome, Outcome::kEnded);
  EXPECT_THAT(
      d.chunks,
      ElementsAre("content:partial",
                  "error:Anthropic stream error: Overloaded (type: overloaded_error) done:"));
  // Without an error object the chunk falls back to a general message and is still the last one.
  EXPECT_THAT(Decode(Ev("error", R"({"type":"error"})")).chunks,
              ElementsAre("error:Anthropic stream error event done:"));
}

TEST(StreamDecoderTest, CutOffStreamFinishesNothingOpen) {
  // Two tool blocks started, one stopped, then the body ends.
  Decoded d =
      Decode(MessageStart(5) + ToolStart(0, "a", "read") + InputDelta(0, R"("{\"p\":1}")") +
             BlockStop(0) + ToolStart(1, "b", "write") + InputDelta(1, R"("{\"text\":\"hal")"));
  // Finish leaves open blocks alone: block 1 has its partial chunk but no call, and kContinue is
  // how the caller learns that the body was cut off.
  EXPECT_EQ(d.outcome, Outcome::kContinue);
  EXPECT_THAT(d.chunks, ElementsAre("partial:a/read/{\"p\":1}", "call:a/read/{\"p\":1}",
                                    "partial:b/write/{\"text\":\"hal"));
}

TEST(StreamDecoderTest, LastEventWithoutBlankLineStillEnds) {
  // The data line has no line feed, so it stays pending in the splitter until Finish reads it and
  // dispatches the event.
  Decoded d = Decode(MessageStart(1) + "event: message_stop\ndata: {\"type\":\"message_stop\"}");
  EXPECT_EQ(d.outcome, Outcome::kEnded);
  EXPECT_THAT(d.chunks, ElementsAre("usage:1/1/2 done:stop"));
}

TEST(StreamDecoderTest, CapsLinesAndEventData) {
  StreamDecoder::Limits limits;
  // Small enough that each cap can be hit separately: the first input breaks the line cap, the
  // second keeps its lines short and breaks only the event cap.
  limits.max_line_bytes = 64;
  limits.max_event_bytes = 80;
  // 6 + 100 bytes before the line feed, over the line cap of 64.
  std::string long_text = "data: " + std::string(100, 'x') + "\n";
  Decoded long_line = Decode({std::string_view(long_text)}, limits);
  EXPECT_THAT(long_line.error, HasSubstr("exceeds"));
  std::string many_lines;
  // Each line is 36 bytes and passes the line cap. The values add up to 30, then 61, then 92 with
  // the joining line feeds, so the third line goes over 80.
  for (int i = 0; i < 5; ++i) many_lines += "data: " + std::string(30, 'y') + "\n";
  Decoded big_event = Decode({std::string_view(many_lines)}, limits);
  EXPECT_EQ(big_event.error, "event data exceeds 80 bytes");
}

TEST(StreamDecoderTest, StopsWhenTheConsumerIsGone) {
  int sent = 0;
  // Takes the first chunk and refuses the second. The third delta is in the same piece, so a count
  // of 2 shows that the decoder stops within a piece.
  StreamDecoder decoder([&](StreamChunk) { return ++sent < 2; });
  auto r = decoder.Feed(TextDelta(0, R"("a")") + TextDelta(0, R"("b")") + TextDelta(0, R"("c")"));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Outcome::kStopped);
  EXPECT_EQ(sent, 2);
}

TEST(StreamDecoderTest, SkippedCallsAreLoggedAsErrors) {
  base::log::ScopedCapture capture;
  // The first block has an id but an empty name. The second has both, but its arguments end inside
  // a string and cannot be repaired.
  Decode(ToolStart(0, "t9", "") + BlockStop(0) + ToolStart(1, "t8", "read") +
         InputDelta(1, R"("{\"a\":\"")") + BlockStop(1));
  EXPECT_THAT(
      capture.text(),
      HasSubstr("error: Anthropic tool call missing id/name, skipping: id=\"t9\" name=\"\""));
  EXPECT_THAT(
      capture.text(),
      HasSubstr(
          "error: Anthropic tool call has invalid JSON arguments, skipping: id=t8 name=read"));
}

}  // namespace
}  // namespace engine::provider::anthropic
