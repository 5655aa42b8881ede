/*
 * Checks the wire functions from both ends, without a network or a client. On the request side a
 * MessageRequest goes through MarshalRequest, mostly by way of Body, and the resulting JSON is
 * compared as exact text where key order and escaping matter, or as a parsed Value where they do
 * not. On the reply side literal JSON goes into DecodeResponse, DecodeStreamEvent and
 * ErrorMessage, and the fields that come out are compared one by one. Malformed input has its own
 * loops, which expect a plain refusal.
 */
#include "engine/provider/openai/wire.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json/reader.h"
#include "base/json/writer.h"

namespace engine::provider::openai {
namespace {

using base::json::Value;
using ::testing::ElementsAre;
using ::testing::Pair;

// Invalid text is recorded as a non-fatal failure that prints the text, and a default Value comes
// back, so the calling test runs on after it.
Value ParseOrDie(std::string_view text) {
  auto v = base::json::Parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

// Marshals a request and returns the body text. A failure to encode is recorded without ending the
// test and yields an empty string. The message of body.error() is evaluated only when the check
// fails, so it is not read on a good result.
std::string Body(const MessageRequest& request, bool stream = false, WireOptions options = {}) {
  // Lets a case pass empty options and still expect "model":"m"; a model that the case names
  // itself is kept.
  if (options.model.empty()) options.model = "m";
  auto body = MarshalRequest(options, request, stream);
  EXPECT_TRUE(body) << body.error().message();
  return body.value_or("");
}

types::Message Msg(std::string role, std::string content) {
  types::Message m;
  m.role = std::move(role);
  m.content = std::move(content);
  return m;
}

TEST(WireTest, EndpointAddress) {
  struct Case {
    const char* base;
    const char* url;
  };
  // One trailing slash is dropped, not all of them: ".../v1//" loses its last slash, and
  // "/chat/completions" is added to ".../v1/", which leaves the double slash in the expected
  // address. An address that already ends with the path comes back unchanged.
  const Case cases[] = {
      {"https://api.example.com/v1", "https://api.example.com/v1/chat/completions"},
      {"https://api.example.com/v1/", "https://api.example.com/v1/chat/completions"},
      {"https://api.example.com/v1//", "https://api.example.com/v1//chat/completions"},
      {"https://gw.example.com/x/chat/completions", "https://gw.example.com/x/chat/completions"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/chat/completions"},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildFullURL(c.base), c.url) << c.base;
}

TEST(WireTest, HeaderPrecedence) {
  // The lower-case "authorization" is deliberate: it has to replace the built-in "Authorization",
  // which shows that header names match whatever their case.
  std::map<std::string, std::string> static_headers = {
      {"authorization", "Bearer static"}, {"X-Static-Empty", ""}, {"", "ignored"}};
  DynamicHeaders dynamic = [] {
    return std::map<std::string, std::string>{
        {"Content-Type", "application/x-dyn"}, {"X-Dyn", "1"}, {"X-Dyn-Empty", ""}, {"", "v"}};
  };
  base::http::Headers h = BuildHeaders("key", /*stream=*/true, static_headers, dynamic);
  EXPECT_EQ(h.GetOr("Content-Type"), "application/x-dyn");  // the function beats the built-in
  EXPECT_EQ(h.GetOr("Authorization"), "Bearer static");     // static beats everything
  EXPECT_EQ(h.GetOr("Accept"), "text/event-stream");
  EXPECT_EQ(h.GetOr("X-Dyn"), "1");
  EXPECT_FALSE(h.Has("X-Dyn-Empty"));    // a function pair with an empty value is not set
  EXPECT_TRUE(h.Has("X-Static-Empty"));  // a static one is, empty
  EXPECT_EQ(h.GetOr("X-Static-Empty", "absent"), "");
  // Has or GetOr could not tell a replaced header from one added twice. The count of one proves
  // that the static value took the place of the built-in one instead of standing beside it.
  EXPECT_EQ(h.Values("authorization").size(), 1u);

  // A null header function is allowed and adds nothing. ElementsAre checks the full list in order,
  // so this also proves that a plain call sends no Accept header.
  base::http::Headers plain = BuildHeaders("key", /*stream=*/false, {}, nullptr);
  EXPECT_THAT(plain.fields(), ElementsAre(Pair("Content-Type", "application/json"),
                                          Pair("Authorization", "Bearer key")));
}

TEST(WireTest, RequestBodyKeysInOrder) {
  MessageRequest req;
  req.messages = {Msg("user", "hi <b>")};
  req.tools = {
      {"read", "Read a file", R"({"type":"object", "properties":{"path":{"type":"string"}}})"}};
  req.tool_choice = "required";
  req.temperature = 0.5;
  req.max_tokens = 100;
  EXPECT_EQ(Body(req, /*stream=*/true),
            R"({"model":"m","messages":[{"role":"user","content":"hi \u003cb\u003e"}],)"
            R"("tools":[{"type":"function","function":{"name":"read","description":"Read a file",)"
            R"("parameters":{"type":"object","properties":{"path":{"type":"string"}}}}}],)"
            R"("tool_choice":"required","temperature":0.5,"max_tokens":100,"stream":true,)"
            R"("stream_options":{"include_usage":true}})");
}

TEST(WireTest, RequestBodyOptionalKeys) {
  struct Case {
    std::string name;
    MessageRequest request;
    bool stream;
    WireOptions options;
    std::string expected;  // compared as parsed JSON
  };
  // The other requests are copies of this one, so it has to be filled in before they are made. Its
  // temperature stays 0, which the expected bodies show as no "temperature" key at all.
  MessageRequest bare;
  bare.messages = {Msg("user", "x")};
  MessageRequest auto_choice = bare;
  auto_choice.tools = {{"t", "d", "{}"}};
  auto_choice.tool_choice = "auto";
  MessageRequest required_without_tools = bare;
  required_without_tools.tool_choice = "required";
  const std::string kMsgs = R"("messages":[{"role":"user","content":"x"}])";
  // Each expected body lists the complete set of keys, so a key written by mistake fails as surely
  // as a missing one. The cap shows the fallback order: the request names 0, so 777 from the
  // options is used when set, and 4096 when the options hold 0 too. A tool choice of "required" is
  // written only along with tools, and "auto" is not written even with them.
  const Case cases[] = {
      {"defaults: 4096, no temperature, no stream keys",
       bare,
       false,
       {},
       R"({"model":"m",)" + kMsgs + R"(,"max_tokens":4096})"},
      {"configured default cap",
       bare,
       false,
       {.model = "m", .default_max_tokens = 777},
       R"({"model":"m",)" + kMsgs + R"(,"max_tokens":777})"},
      {"auto writes no tool_choice",
       auto_choice,
       false,
       {},
       R"({"model":"m",)" + kMsgs +
           R"(,"tools":[{"type":"function","function":{"name":"t","description":"d","parameters":{}}}],"max_tokens":4096})"},
      {"required without tools writes no tool_choice",
       required_without_tools,
       false,
       {},
       R"({"model":"m",)" + kMsgs + R"(,"max_tokens":4096})"},
      {"stream without usage",
       bare,
       true,
       {.model = "m", .no_stream_usage = true},
       R"({"model":"m",)" + kMsgs + R"(,"max_tokens":4096,"stream":true})"},
  };
  for (const Case& c : cases) {
    // Both sides are parsed first, so spacing in the expected text has no effect on the result.
    EXPECT_EQ(ParseOrDie(Body(c.request, c.stream, c.options)), ParseOrDie(c.expected)) << c.name;
  }
}

// One unreadable schema fails the whole body; the tool is not quietly left out. MarshalRequest is
// called directly because Body would record the expected error as a test failure.
TEST(WireTest, BadToolSchemaFailsToMarshal) {
  MessageRequest req;
  req.tools = {{"t", "d", "{not json"}};
  EXPECT_FALSE(MarshalRequest({.model = "m"}, req, false));
}

// Eight messages plus the prompt go in and eight entries come out, as the unknown role "narrator"
// is dropped. Reasoning is kept only after the last user message: "old thoughts" comes before "q2"
// and disappears, while "new thoughts" follows it and stays. The assistant message that only calls
// a tool still carries an empty "content", and a tool message without an id has no "tool_call_id"
// key.
TEST(WireTest, MessagesConversion) {
  MessageRequest req;
  req.system_prompt = "be brief";
  types::Message early = Msg("assistant", "");
  early.reasoning_content = "old thoughts";
  early.tool_calls = {{"call_1", "read", R"({"path":"a"})"}};
  types::Message tool = Msg("tool", "file text");
  tool.tool_call_id = "call_1";
  types::Message tool_no_id = Msg("tool", "orphan");
  types::Message late = Msg("assistant", "answer");
  late.reasoning_content = "new thoughts";
  req.messages = {Msg("system", "sys msg"),   Msg("user", "q1"), early, tool, tool_no_id,
                  Msg("narrator", "dropped"), Msg("user", "q2"), late};
  std::string body = Body(req);
  // The parsed document is a temporary that ends with this statement, so the array is copied into
  // a Value of its own instead of being kept as the pointer that Find returns.
  Value messages = *ParseOrDie(body).Find("messages");
  EXPECT_EQ(messages, ParseOrDie(R"([
    {"role":"system","content":"be brief"},
    {"role":"system","content":"sys msg"},
    {"role":"user","content":"q1"},
    {"role":"assistant","content":"","tool_calls":[
        {"id":"call_1","type":"function","function":{"name":"read","arguments":"{\"path\":\"a\"}"}}]},
    {"role":"tool","content":"file text","tool_call_id":"call_1"},
    {"role":"tool","content":"orphan"},
    {"role":"user","content":"q2"},
    {"role":"assistant","content":"answer","reasoning_content":"new thoughts"}])"));
}

// With no user message there is no point before which reasoning counts as old, so both assistant
// messages keep theirs.
TEST(WireTest, ReasoningKeptEverywhereWithoutUserMessages) {
  MessageRequest req;
  types::Message a = Msg("assistant", "a");
  a.reasoning_content = "r";
  req.messages = {a, Msg("tool", "t"), a};
  Value messages = *ParseOrDie(Body(req)).Find("messages");
  // Fatal on purpose: the lines below index entries 0 and 2, which must exist.
  ASSERT_EQ(messages.AsArray().size(), 3u);
  EXPECT_EQ(*messages.AsArray()[0].Find("reasoning_content"), Value("r"));
  EXPECT_EQ(*messages.AsArray()[2].Find("reasoning_content"), Value("r"));
}

TEST(WireTest, ContentTransformAppliesToMessagesButNotThePrompt) {
  MessageRequest req;
  req.system_prompt = "prompt";
  req.messages = {Msg("user", "look [image: a.png]")};
  // The returned part repeats the role and the text it was given, so the expected "user:look
  // [image: a.png]" proves that both arguments arrive. The prompt stays a plain string, which
  // shows that it does not pass through the function.
  WireOptions options{.model = "m",
                      .content_transform = [](const std::string& role, const std::string& content) {
                        base::json::Object part;
                        part.Set("type", "text");
                        part.Set("text", role + ":" + content);
                        return Value(base::json::Array{Value(std::move(part))});
                      }};
  Value messages = *ParseOrDie(Body(req, false, options)).Find("messages");
  EXPECT_EQ(messages, ParseOrDie(R"([{"role":"system","content":"prompt"},
    {"role":"user","content":[{"type":"text","text":"user:look [image: a.png]"}]}])"));
}

TEST(WireTest, DecodeResponse) {
  // The content list covers three kinds of part: one with type and text, one without text, and one
  // with text but no type. The result "a\nb\n" shows that the part without text adds nothing, not
  // even a line feed, and that the missing type does not matter. The second choice must leave no
  // trace.
  auto r = DecodeResponse(R"({"id":"x","object":"chat.completion","created":1,"model":"m",
    "choices":[{"index":0,"message":{"role":"assistant","content":[{"type":"text","text":"a"},
      {"type":"image"},{"text":"b"}],"reasoning_content":"why",
      "tool_calls":[{"id":"c1","type":"function","function":{"name":"f","arguments":"{\"x\":1}"}}]},
      "finish_reason":"tool_calls"},{"index":1,"message":{"content":"ignored"}}],
    "usage":{"prompt_tokens":10,"completion_tokens":5,"total_tokens":15}})");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->content, "a\nb\n");
  EXPECT_EQ(r->reasoning_content, "why");
  EXPECT_EQ(r->finish_reason, "tool_calls");
  EXPECT_EQ(r->usage, (TokenUsage{10, 5, 15}));
  ASSERT_EQ(r->tool_calls.size(), 1u);
  EXPECT_EQ(r->tool_calls[0], (ToolCall{"c1", "f", "{\"x\":1}"}));

  // A reply without choices decodes successfully. It is marked by the finish reason "error", and
  // its usage is still reported, so a caller has to look at the reason and not just at the Result.
  auto empty = DecodeResponse(R"({"choices":[],"usage":{"total_tokens":3}})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->finish_reason, "error");
  EXPECT_EQ(empty->usage.total_tokens, 3);
  EXPECT_EQ(empty->content, "");

  // A wrong type fails the reply even in a field that MessageResponse does not carry, as the
  // "created" string shows. The others are text that is no JSON, an object in place of the choices
  // list, a numeric finish reason and a top-level array.
  for (const char* bad : {"not json", R"({"created":"yesterday"})", R"({"choices":{}})",
                          R"({"choices":[{"finish_reason":5}]})", "[1]"}) {
    auto failed = DecodeResponse(bad);
    EXPECT_FALSE(failed) << bad;
  }
}

// An absent field (a null pointer) and a JSON null both give an empty string. A value that is
// neither text, list nor null comes back as its JSON text, so the number 42 gives "42".
TEST(WireTest, ContentText) {
  EXPECT_EQ(ContentText(nullptr), "");
  Value null_value;
  EXPECT_EQ(ContentText(&null_value), "");
  Value text("plain");
  EXPECT_EQ(ContentText(&text), "plain");
  Value number = ParseOrDie("42");
  EXPECT_EQ(ContentText(&number), "42");
}

TEST(WireTest, ErrorMessage) {
  EXPECT_EQ(
      ErrorMessage(
          400,
          R"({"error":{"message":"bad model","type":"invalid_request_error","code":"model_not_found"}})"),
      "OpenAI API error: bad model (type: invalid_request_error, code: model_not_found)");
  // A null code still counts as a well-formed error object and leaves its place in the message
  // blank.
  EXPECT_EQ(ErrorMessage(400, R"({"error":{"message":"m","type":"t","code":null}})"),
            "OpenAI API error: m (type: t, code: )");
  // A numeric code does not decode as the error object: the whole body is reported.
  std::string numeric = R"({"error":{"message":"m","type":"t","code":429}})";
  EXPECT_EQ(ErrorMessage(429, numeric), "OpenAI API returned status 429: " + numeric);
  EXPECT_EQ(ErrorMessage(502, "<html>bad gateway</html>"),
            "OpenAI API returned status 502: <html>bad gateway</html>");
  // An empty message is treated like a missing one, and the raw body is reported so that the
  // reader has something to go on.
  EXPECT_EQ(ErrorMessage(500, R"({"error":{"message":""}})"),
            R"(OpenAI API returned status 500: {"error":{"message":""}})");
}

TEST(WireTest, DecodeStreamEvent) {
  // The same object receives both good events. After the first, has_choice is true, so the later
  // check that it is false also proves that decoding does not leave the old value behind.
  StreamEvent e;
  ASSERT_TRUE(DecodeStreamEvent(
      R"({"id":"c","object":"chat.completion.chunk","created":1,"model":"m","choices":[{"index":0,
        "delta":{"content":"hi","reasoning_content":"hm","tool_calls":[{"index":2,"id":"a",
        "type":"function","function":{"name":"f","arguments":"{"}},{"function":{"arguments":"x"}}]},
        "finish_reason":null}]})",
      &e));
  // The null finish reason reads as an empty string, the same as when the stream has not ended
  // yet.
  EXPECT_TRUE(e.has_choice);
  EXPECT_EQ(e.content, "hi");
  EXPECT_EQ(e.reasoning_content, "hm");
  ASSERT_EQ(e.tool_calls.size(), 2u);
  EXPECT_EQ(e.tool_calls[0].index, 2);
  EXPECT_EQ(e.tool_calls[0].arguments, "{");
  EXPECT_EQ(e.tool_calls[1].index, 0);  // a missing index reads as 0
  EXPECT_EQ(e.finish_reason, "");

  // This is the shape of an event that brings only usage: an empty choices list is valid and the
  // token counts are still read.
  ASSERT_TRUE(DecodeStreamEvent(
      R"({"choices":[],"usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3}})", &e));
  EXPECT_FALSE(e.has_choice);
  EXPECT_EQ(e.usage, (TokenUsage{1, 2, 3}));

  // Numbers are held to their type: an index given as the string "0" or as 0.5 is refused, not
  // converted. The rest are a cut-off object, numeric content and a top-level string.
  for (const char* bad : {"{", R"({"choices":[{"delta":{"content":5}}]})",
                          R"({"choices":[{"delta":{"tool_calls":[{"index":"0"}]}}]})",
                          R"({"choices":[{"index":0.5}]})", "\"text\""}) {
    EXPECT_FALSE(DecodeStreamEvent(bad, &e)) << bad;
  }
}

}  // namespace
}  // namespace engine::provider::openai
