#include "engine/provider/openai/stream_event_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace engine::provider::openai {
namespace {

auto Fields(const StreamEvent& e) {
  std::vector<std::tuple<int64_t, std::string, std::string, std::string>> calls;
  for (const ToolCallDelta& d : e.tool_calls)
    calls.emplace_back(d.index, d.id, d.name, d.arguments);
  return std::tuple(e.has_choice, e.content, e.reasoning_content, calls, e.finish_reason,
                    e.usage.input_tokens, e.usage.output_tokens, e.usage.total_tokens);
}

TEST(StreamEventReaderTest, ReadsPlainEventsAsTheDocumentReaderDoes) {
  struct Case {
    std::string payload;
    bool direct;  // read without a document
  };
  const Case cases[] = {
      {R"({"id":"c","object":"chat.completion.chunk","created":1,"model":"m","system_fingerprint":"fp",
          "choices":[{"index":0,"delta":{"role":"assistant","content":"tok "},"logprobs":null,
          "finish_reason":null}]})",
       true},
      {R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":1,"id":"call_1","type":"function",
          "function":{"name":"write","arguments":"{\"a\":\"\u4f60\ud83d\ude00\\n\"}"}},null]}}]})",
       true},
      {R"({"choices":[null,{"delta":{"content":"second choice is checked, not kept"}}]})", true},
      {R"({"choices":[],"usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3,
          "prompt_tokens_details":{"cached_tokens":0}}})",
       true},
      {R"({"choices":[{"delta":{"reasoning_content":"hm"},"finish_reason":"stop",
          "logprobs":{"content":[{"token":"a","bytes":[97],"top_logprobs":[]}]}}]})",
       true},
      {"{\"choices\":[{\"delta\":{\"content\":\"\xc3\xa9\xe4\xbd\xa0\"}}]}", true},
      // Left to the document reader, which reads or refuses them.
      {R"({"choices":[{"delta":{"Content":"any case"}}]})", false},
      {R"({"choices":[{"delta":{"content":"a","content":"b"}}]})", false},
      {R"({"choices":[{"delta":{"content":"lone \ud800"}}]})", false},
      {"{\"choices\":[{\"delta\":{\"content\":\"\xff\"}}]}", false},
      {R"({"choices":[{"delta":{"content":5}}]})", false},
      {R"({"choices":[{"index":0.5}]})", false},
      {R"({"choices":[{"delta":{"tool_calls":[{"index":"0"}]}}]})", false},
      {R"({"choices":[7]})", false},
      {"null", false},
      {R"({"choices":[]} trailing)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    StreamEvent direct;
    ASSERT_EQ(ReadStreamEventDirect(c.payload, &direct), c.direct);
    StreamEvent document;
    const bool documented = DecodeStreamEventDocument(c.payload, &document);
    StreamEvent decoded;
    EXPECT_EQ(DecodeStreamEvent(c.payload, &decoded), documented);
    if (documented) {
      EXPECT_EQ(Fields(decoded), Fields(document));
    }
    if (!c.direct) continue;
    ASSERT_TRUE(documented);
    EXPECT_EQ(Fields(direct), Fields(document));
  }
}

}  // namespace
}  // namespace engine::provider::openai
