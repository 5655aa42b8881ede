/*
 * Pins the wire format from both sides: what is built for a request and what is read from a reply,
 * an error body or a stream event. Most tests are tables of inputs with the expected result, so a
 * new rule usually means a new row. Request bodies are built from small message helpers, passed
 * through MarshalRequest and compared as parsed JSON, while one test compares the exact bytes to
 * fix key order and escaping. The decoding tests feed literal JSON and check the converted values,
 * then the malformed forms that must fail.
 */
#include "engine/provider/anthropic/wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/reader.h"
#include "base/json/writer.h"

namespace engine::provider::anthropic {
namespace {

using base::json::Value;

// EXPECT_TRUE records a failure without stopping, so a fallback value is returned instead of
// reading an empty result. The text is printed to show which side of a comparison did not parse.
Value ParseJson(std::string_view text) {
  auto v = base::json::Parse(text);
  EXPECT_TRUE(v) << text;
  return v.value_or(Value());
}

types::Message Msg(const char* role, std::string content) {
  types::Message m;
  m.role = role;
  m.content = std::move(content);
  return m;
}

// The id is what ConvertMessages writes as "tool_use_id", so it should match the id of a call in
// an earlier Assistant message.
types::Message ToolResult(std::string id, std::string content) {
  types::Message m = Msg("tool", std::move(content));
  m.tool_call_id = std::move(id);
  return m;
}

// Reasoning is accepted so that a test can show it does not reach the request body.
types::Message Assistant(std::string content, std::vector<types::ToolCall> calls = {},
                         std::string reasoning = "") {
  types::Message m = Msg("assistant", std::move(content));
  m.tool_calls = std::move(calls);
  m.reasoning_content = std::move(reasoning);
  return m;
}

TEST(BuildAnthropicURLTest, AddsTheMessagesPathOnce) {
  struct Case {
    const char* base;
    const char* url;
  };
  // The rows cover a bare host, one trailing slash, "/v1" with and without a slash, the full path,
  // and a gateway prefix that must be kept ahead of the added path.
  const Case cases[] = {
      {"https://api.example.com", "https://api.example.com/v1/messages"},
      {"https://api.example.com/", "https://api.example.com/v1/messages"},
      {"https://api.example.com/v1", "https://api.example.com/v1/messages"},
      {"https://api.example.com/v1/", "https://api.example.com/v1/messages"},
      {"https://api.example.com/v1/messages", "https://api.example.com/v1/messages"},
      {"https://gw.example.com/anthropic", "https://gw.example.com/anthropic/v1/messages"},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildAnthropicURL(c.base), c.url) << c.base;
}

TEST(BuildHeadersTest, FixedHeadersThenDynamicThenStatic) {
  // Each pair tests one rule: a normal header, an empty value, an empty name, and a name that
  // collides with a fixed header.
  auto dynamic = [] {
    return std::map<std::string, std::string>{
        {"X-Trace", "t1"}, {"X-Empty", ""}, {"", "nameless"}, {"anthropic-version", "2099-01-01"}};
  };
  // "x-api-key" collides with the key passed to BuildHeaders, and "X-Blank" has the same empty
  // value that gets a pair dropped when it comes from the function.
  std::map<std::string, std::string> fixed = {{"x-api-key", "override"}, {"X-Blank", ""}};
  base::http::Headers h = BuildHeaders("sk-ant", kAPIVersion, fixed, dynamic);
  EXPECT_EQ(h.GetOr("Content-Type"), "application/json");
  EXPECT_EQ(h.GetOr("x-api-key"), "override");            // static wins
  EXPECT_EQ(h.GetOr("anthropic-version"), "2099-01-01");  // the function may replace it
  EXPECT_EQ(h.GetOr("X-Trace"), "t1");
  EXPECT_FALSE(h.Has("X-Empty"));  // a function pair with an empty value is dropped
  EXPECT_TRUE(h.Has("X-Blank"));   // a static pair with an empty value is sent empty
  // No "Accept" header is added by BuildHeaders itself.
  EXPECT_FALSE(h.Has("Accept"));
  // An override must replace the value, not add a second one under the same name.
  EXPECT_EQ(h.Values("x-api-key").size(), 1u);

  // With no configured headers and a null header function, the fixed values come through
  // unchanged.
  base::http::Headers plain = BuildHeaders("sk-ant", kAPIVersion, {}, nullptr);
  EXPECT_EQ(plain.GetOr("x-api-key"), "sk-ant");
  EXPECT_EQ(plain.GetOr("anthropic-version"), "2023-06-01");
}

TEST(NormalizeToolInputTest, OnlyObjectsPass) {
  struct Case {
    const char* input;
    const char* normalized;
  };
  // The second row shows that only the outer whitespace goes: the space after the colon stays. The
  // rest are valid JSON that is not an object, a cut-off object, and empty or blank text, which
  // all give "{}".
  const Case cases[] = {
      {R"({"a":1})", R"({"a":1})"},
      {"  {\"a\": 1}\n", "{\"a\": 1}"},
      {"[1,2]", "{}"},
      {"{\"a\":", "{}"},
      {"", "{}"},
      {"   ", "{}"},
      {"\"text\"", "{}"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeToolInput(c.input), c.normalized) << c.input;
}

TEST(MapStopReasonTest, SharedVocabulary) {
  EXPECT_EQ(MapStopReason("end_turn"), "stop");
  EXPECT_EQ(MapStopReason(""), "stop");
  EXPECT_EQ(MapStopReason("stop_sequence"), "stop");
  EXPECT_EQ(MapStopReason("tool_use"), "tool_calls");
  EXPECT_EQ(MapStopReason("max_tokens"), "length");
  // A reason with no mapping is passed on unchanged, so callers can receive values outside the
  // shared set.
  EXPECT_EQ(MapStopReason("refusal"), "refusal");
}

// The request body for a table of requests, compared as parsed JSON.
TEST(MarshalRequestTest, BodyTable) {
  struct Case {
    const char* name;
    MessageRequest request;
    bool stream;
    const char* body;
  };
  // The cap and temperature stay at their defaults, which is why rows built this way expect 4096
  // tokens and temperature 0.
  auto with = [](std::vector<types::Message> messages) {
    MessageRequest r;
    r.messages = std::move(messages);
    return r;
  };
  MessageRequest capped = with({Msg("user", "hi")});
  capped.max_tokens = 1024;
  capped.temperature = 0.5;

  // The second memo comes after the user's message, to show that system text is gathered from
  // anywhere in the history and keeps its order behind the prompt.
  MessageRequest system =
      with({Msg("system", "memo one"), Msg("user", "hi"), Msg("system", "memo two")});
  system.system_prompt = "You are helpful.";

  MessageRequest tools = with({Msg("user", "hi")});
  // The first tool has its own schema; the second has an empty one and must get the default object
  // schema.
  tools.tools = {
      {"read", "Reads a file", R"({"type":"object","properties":{"path":{"type":"string"}}})"},
      {"noargs", "No arguments", ""}};
  tools.tool_choice = "auto";
  // These copies differ from `tools` only in the choice, so any difference in the body comes from
  // MapToolChoice.
  MessageRequest required = tools;
  required.tool_choice = "required";
  MessageRequest other_choice = tools;
  other_choice.tool_choice = "none";
  // A choice that would be written if there were tools, to show that it is left out without them.
  MessageRequest choice_without_tools = with({Msg("user", "hi")});
  choice_without_tools.tool_choice = "required";

  // Two calls in one assistant turn, so their two results must be grouped into one user message.
  const std::vector<types::ToolCall> ab = {{"A", "read", R"({"path":"a"})"}, {"B", "grep", "{}"}};
  // The raw strings need the "js" delimiter: a body that holds "(empty tool result)" or "(no
  // content)" has a parenthesis followed by a quote, which would end a plain raw string. In the
  // last row the result waits through the system note, the blank user message flushes it without
  // adding text, and the message with an unknown role disappears. The note is the only system
  // block, so it gets the cache mark.
  const Case cases[] = {
      {"defaults: 4096 tokens, temperature 0 written, no system key", with({Msg("user", "hi")}),
       false,
       R"js({"model":"m","max_tokens":4096,"temperature":0,
           "messages":[{"role":"user","content":[{"type":"text","text":"hi"}]}],"stream":false})js"},
      {"the request's cap and temperature; streamed", capped, true,
       R"js({"model":"m","max_tokens":1024,"temperature":0.5,
           "messages":[{"role":"user","content":[{"type":"text","text":"hi"}]}],"stream":true})js"},
      {"system prompt first, then system messages; the last block is cached", system, false,
       R"js({"model":"m","max_tokens":4096,"temperature":0,
           "system":[{"type":"text","text":"You are helpful."},{"type":"text","text":"memo one"},
                     {"type":"text","text":"memo two","cache_control":{"type":"ephemeral"}}],
           "messages":[{"role":"user","content":[{"type":"text","text":"hi"}]}],"stream":false})js"},
      {"tools with auto; an empty schema gets the empty object schema", tools, false,
       R"js({"model":"m","max_tokens":4096,"temperature":0,
           "messages":[{"role":"user","content":[{"type":"text","text":"hi"}]}],
           "tools":[{"name":"read","description":"Reads a file",
                     "input_schema":{"type":"object","properties":{"path":{"type":"string"}}}},
                    {"name":"noargs","description":"No arguments",
                     "input_schema":{"type":"object","properties":{}}}],
           "tool_choice":{"type":"auto"},"stream":false})js"},
      {"required becomes any", required, false,
       R"js({"model":"m","max_tokens":4096,"temperature":0,
           "messages":[{"role":"user","content":[{"type":"text","text":"hi"}]}],
           "tools":[{"name":"read","description":"Reads a file",
                     "input_schema":{"type":"object","properties":{"path":{"type":"string"}}}},
                    {"name":"noargs","description":"No arguments",
                     "input_schema":{"type":"object","properties":{}}}],
           "tool_choice":{"type":"any"},"stream":false})js"},
      {"another choice writes none", other_choice, false,
       R"js({"model":"m","max_tokens":4096,"temperature":0,
           "messages":[{"role":"user","content":[{"type":"text","text":"hi"}]}],
           "tools":[{"name":"read","description":"Reads a file",
                     "input_schema":{"type":"object","properties":{"path":{"type":"string"}}}},
                    {"name":"noargs","description":"No arguments",
                     "input_schema":{"type":"object","properties":{}}}],
           "stream":false})js"},
      {"a choice without tools writes neither key", choice_without_tools, false,
       R"js({"model":"m","max_tokens":4096,"temperature":0,
           "messages":[{"role":"user","content":[{"type":"text","text":"hi"}]}],"stream":false})js"},
      {"tool calls, their grouped results, then the user's text",
       with({Msg("user", "go"), Assistant("", ab), ToolResult("A", "alpha"),
             ToolResult("B", "beta"), Msg("user", "thanks")}),
       false,
       R"js({"model":"m","max_tokens":4096,"temperature":0,"messages":[
           {"role":"user","content":[{"type":"text","text":"go"}]},
           {"role":"assistant","content":[
               {"type":"tool_use","id":"A","name":"read","input":{"path":"a"}},
               {"type":"tool_use","id":"B","name":"grep","input":{}}]},
           {"role":"user","content":[
               {"type":"tool_result","tool_use_id":"A","content":"alpha"},
               {"type":"tool_result","tool_use_id":"B","content":"beta"}]},
           {"role":"user","content":[{"type":"text","text":"thanks"}]}],"stream":false})js"},
      {"blank results get the placeholder; surrounding blanks are kept; results at the end flush",
       with({Assistant("checking", {{"A", "read", "{}"}, {"B", "read", "{}"}, {"C", "read", "{}"}}),
             ToolResult("A", ""), ToolResult("B", " \n\t"), ToolResult("C", "  text  ")}),
       false,
       R"js({"model":"m","max_tokens":4096,"temperature":0,"messages":[
           {"role":"assistant","content":[{"type":"text","text":"checking"},
               {"type":"tool_use","id":"A","name":"read","input":{}},
               {"type":"tool_use","id":"B","name":"read","input":{}},
               {"type":"tool_use","id":"C","name":"read","input":{}}]},
           {"role":"user","content":[
               {"type":"tool_result","tool_use_id":"A","content":"(empty tool result)"},
               {"type":"tool_result","tool_use_id":"B","content":"(empty tool result)"},
               {"type":"tool_result","tool_use_id":"C","content":"  text  "}]}],"stream":false})js"},
      {"an empty assistant message says so; reasoning is never sent; inputs that are not objects "
       "become {}",
       with(
           {Msg("user", "hi"), Assistant("", {}, "thinking hard"),
            Assistant("", {{"x", "t", "[1,2]"}, {"y", "t", "{\"cut\":"}, {"z", "t", ""}}, "more")}),
       false,
       R"js({"model":"m","max_tokens":4096,"temperature":0,"messages":[
           {"role":"user","content":[{"type":"text","text":"hi"}]},
           {"role":"assistant","content":[{"type":"text","text":"(no content)"}]},
           {"role":"assistant","content":[
               {"type":"tool_use","id":"x","name":"t","input":{}},
               {"type":"tool_use","id":"y","name":"t","input":{}},
               {"type":"tool_use","id":"z","name":"t","input":{}}]}],"stream":false})js"},
      {"a system message between results and the next user message leaves them pending; a blank "
       "user message only flushes",
       with({Assistant("", {{"A", "read", "{}"}}), ToolResult("A", "done"), Msg("system", "note"),
             Msg("user", "  "), Msg("unknown", "dropped")}),
       false,
       R"js({"model":"m","max_tokens":4096,"temperature":0,
           "system":[{"type":"text","text":"note","cache_control":{"type":"ephemeral"}}],
           "messages":[
           {"role":"assistant","content":[{"type":"tool_use","id":"A","name":"read","input":{}}]},
           {"role":"user","content":[{"type":"tool_result","tool_use_id":"A","content":"done"}]}],
           "stream":false})js"},
  };
  for (const Case& c : cases) {
    auto body = MarshalRequest("m", c.request, c.stream);
    // A fatal check, because the next line reads the body; the first request that fails to marshal
    // therefore ends the whole table.
    ASSERT_TRUE(body) << c.name << ": " << body.error().message();
    // Both sides are parsed, so the expected bodies can be wrapped and indented freely; the raw
    // body is printed when they differ.
    EXPECT_EQ(ParseJson(*body), ParseJson(c.body)) << c.name << "\n got: " << *body;
  }
}

// Compares text, not parsed JSON, because parsing would hide how characters were escaped. A change
// in the order of the Set calls in MarshalRequest shows up here.
TEST(MarshalRequestTest, KeysInWireOrderAndHtmlEscaped) {
  MessageRequest r;
  r.messages = {Msg("user", "a<b>&c")};
  r.system_prompt = "s";
  r.tools = {{"t", "d", ""}};
  r.tool_choice = "auto";
  auto body = MarshalRequest("m", r, true);
  ASSERT_TRUE(body);
  EXPECT_EQ(
      *body,
      R"({"model":"m","max_tokens":4096,"temperature":0,)"
      R"("system":[{"type":"text","text":"s","cache_control":{"type":"ephemeral"}}],)"
      R"("messages":[{"role":"user","content":[{"type":"text","text":"a\u003cb\u003e\u0026c"}]}],)"
      R"("tools":[{"name":"t","description":"d","input_schema":{"type":"object","properties":{}}}],)"
      R"("tool_choice":{"type":"auto"},"stream":true})");
}

TEST(MarshalRequestTest, SchemaThatIsNotJsonFails) {
  MessageRequest r;
  r.messages = {Msg("user", "hi")};
  // The schema must be non-empty to reach the check, since an empty one is replaced by the
  // default.
  r.tools = {{"broken", "d", "{not json"}};
  auto body = MarshalRequest("m", r, false);
  ASSERT_FALSE(body);
  // The tool's name has to be in the message, so that a user with many tools can find the broken
  // one.
  EXPECT_NE(body.error().message().find("broken"), std::string::npos) << body.error().message();
}

TEST(DecodeResponseTest, BlocksInOrder) {
  // Text and thinking blocks are interleaved to show that each kind is collected separately in
  // reply order. The empty thinking block must leave no extra line break, and the server-side
  // block has a "content" array that must be neither read nor fail the reply.
  auto r = DecodeResponse(R"({
    "id":"msg_1","type":"message","role":"assistant","model":"claude",
    "content":[
      {"type":"thinking","thinking":"first","signature":"sig"},
      {"type":"text","text":"Hello"},
      {"type":"thinking","thinking":""},
      {"type":"thinking","thinking":"second"},
      {"type":"text","text":" world"},
      {"type":"tool_use","id":"toolu_1","name":"read","input":{"path": "a.txt"}},
      {"type":"tool_use","id":"toolu_2","name":"list","input":[1]},
      {"type":"server_tool_result","content":[{"type":"text"}]}
    ],
    "stop_reason":"tool_use","stop_sequence":null,
    "usage":{"input_tokens":12,"output_tokens":7,"cache_read_input_tokens":3}})");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->content, "Hello world");
  EXPECT_EQ(r->reasoning_content, "first\nsecond");
  ASSERT_EQ(r->tool_calls.size(), 2u);
  // The space after the colon in the reply is gone, because the input is written back as compact
  // JSON.
  EXPECT_EQ(r->tool_calls[0], (ToolCall{"toolu_1", "read", R"({"path":"a.txt"})"}));
  // The input [1] is valid JSON but not an object, so the call is kept and its input becomes "{}".
  EXPECT_EQ(r->tool_calls[1], (ToolCall{"toolu_2", "list", "{}"}));
  // The total is 12 + 7 = 19; the cache count in the reply is not added.
  EXPECT_EQ(r->usage, (TokenUsage{12, 7, 19}));
  EXPECT_EQ(r->finish_reason, "tool_calls");
}

TEST(DecodeResponseTest, WrongTypesFail) {
  // The rows are content that is a string, a count that is a string, a stop reason that is a
  // number, a root that is an array, and text that is not JSON. The first three have an object as
  // root, so they show that one bad member fails the whole reply.
  for (const char* body : {R"({"content":"text"})", R"({"usage":{"input_tokens":"5"}})",
                           R"({"stop_reason":1})", R"([1])", "not json"}) {
    EXPECT_FALSE(DecodeResponse(body)) << body;
  }
  // Missing members are not an error: with no stop reason the finish reason is "stop".
  auto empty = DecodeResponse(R"({"content":[]})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->finish_reason, "stop");
}

TEST(StatusMessageTest, ErrorObjectOrWholeBody) {
  EXPECT_EQ(
      StatusMessage(
          429, R"({"type":"error","error":{"type":"rate_limit_error","message":"Slow down"}})"),
      "Anthropic API error: Slow down (type: rate_limit_error)");
  // A body that is not JSON is quoted as it came.
  EXPECT_EQ(StatusMessage(500, "upstream broke"),
            "Anthropic API returned status 500: upstream broke");
  // An error object with an empty message would say nothing useful, so the whole body is shown.
  EXPECT_EQ(
      StatusMessage(400, R"({"type":"error","error":{"type":"x","message":""}})"),
      R"(Anthropic API returned status 400: {"type":"error","error":{"type":"x","message":""}})");
  // A message of the wrong type is handled like a missing one: no failure, only the fallback text.
  EXPECT_EQ(StatusMessage(400, R"({"error":{"message":5}})"),
            R"(Anthropic API returned status 400: {"error":{"message":5}})");
  // An empty body leaves the text ending after the colon and space.
  EXPECT_EQ(StatusMessage(502, ""), "Anthropic API returned status 502: ");
}

TEST(DecodeStreamEventTest, MembersAndTypeChecks) {
  // The input has spaces inside, to show that the stored text is the compact form and not a slice
  // of the event.
  auto start = DecodeStreamEvent(
      R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"t","name":"n","input":{"a": [1, 2]}}})");
  ASSERT_TRUE(start) << start.error().message();
  EXPECT_EQ(start->index, 1);
  ASSERT_TRUE(start->content_block);
  EXPECT_EQ(start->content_block->input, R"({"a":[1,2]})");

  auto message = DecodeStreamEvent(
      R"({"type":"message_start","message":{"id":"m","type":"message","role":"assistant","model":"c","content":[],"stop_reason":null,"usage":{"input_tokens":25,"output_tokens":1}}})");
  // The counts inside "message" go to `message_usage`; `usage` must stay absent, as the event has
  // none at its top level.
  ASSERT_TRUE(message);
  ASSERT_TRUE(message->message_usage);
  EXPECT_EQ(message->message_usage->input_tokens, 25);
  EXPECT_FALSE(message->usage);

  // The failing events are an index given as a string, a delta that is not an object, a delta
  // member of the wrong type, and data that was cut off. They must fail whether the direct reader
  // or the document path meets them first.
  EXPECT_FALSE(DecodeStreamEvent(R"({"type":"content_block_delta","index":"0"})"));
  EXPECT_FALSE(DecodeStreamEvent(R"({"type":"x","delta":"text"})"));
  EXPECT_FALSE(DecodeStreamEvent(R"({"type":"x","delta":{"text":3}})"));
  EXPECT_FALSE(DecodeStreamEvent("{\"type\":"));
}

}  // namespace
}  // namespace engine::provider::anthropic
