/*
 * Checks the direct reader against the document reader on the same text. Each case says whether
 * the direct path should take it; DecodeStreamEvent must then agree with the document reader
 * whichever path applies, and a direct result must equal the document's.
 */
#include "engine/provider/anthropic/stream_event_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace engine::provider::anthropic {
namespace {

// The parts of an event a delta carries; the rest must stay absent.
auto Fields(const StreamEvent& e) {
  // Optional, so that an absent delta differs from one whose strings are all empty.
  std::optional<
      std::tuple<std::string, std::string, std::string, std::string, std::string, std::string>>
      delta;
  if (e.delta) {
    delta = std::tuple(e.delta->type, e.delta->text, e.delta->thinking, e.delta->signature,
                       e.delta->partial_json, e.delta->stop_reason);
  }
  // The remaining members are compared by presence alone, not by content.
  return std::tuple(e.type, e.index, delta, e.message_usage.has_value(),
                    e.content_block.has_value(), e.usage.has_value(), e.error.has_value());
}

TEST(StreamEventReaderTest, ReadsPlainDeltasAsTheDocumentReaderDoes) {
  struct Case {
    std::string data;
    bool direct;  // read without a document
  };
  const Case cases[] = {
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"tok "}})",
       true},
      {R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta",
          "partial_json":"{\"a\":\"\u4f60\ud83d\ude00\"}"}})",
       true},
      {R"({"type":"content_block_delta","index":1,"delta":{"type":"thinking_delta",
          "thinking":"hm","extra":[1,{"x":null}]},"usage":null,"message":null})",
       true},
      {R"({"type":"content_block_stop","index":0})", true},
      {R"({"type":"ping"})", true},
      // Left to the document reader, which reads or refuses them.
      {R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":3}})",
       false},
      {R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})",
       false},
      {R"({"type":"error","error":{"type":"overloaded_error","message":"busy"}})", false},
      {R"({"type":"x","Delta":{"text":"a"}})", false},
      {R"({"type":"x","delta":{"text":"a","text":"b"}})", false},
      {R"({"type":"x","delta":{"text":"\udc00"}})", false},
      {R"({"type":"content_block_delta","index":"0"})", false},
      {R"({"type":"x","delta":"text"})", false},
      {"null", false},
      {"{\"type\":", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    const std::optional<StreamEvent> direct = ReadStreamEventDirect(c.data);
    ASSERT_EQ(direct.has_value(), c.direct);
    const auto document = DecodeStreamEventDocument(c.data);
    const auto decoded = DecodeStreamEvent(c.data);
    EXPECT_EQ(decoded.has_value(), document.has_value());
    // Some texts, such as the cut-off object, may be refused by both readers, leaving no fields to
    // compare.
    if (document && decoded) {
      EXPECT_EQ(Fields(*decoded), Fields(*document));
    }
    if (!direct) continue;
    // Stops before the dereference below if only the direct reader accepted the text.
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(Fields(*direct), Fields(*document));
  }
}

}  // namespace
}  // namespace engine::provider::anthropic
