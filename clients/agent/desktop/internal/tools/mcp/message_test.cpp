#include "clients/agent/desktop/internal/tools/mcp/message.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/json/reader.h"
#include "base/testing/result_matchers.h"

namespace desktop::tools::mcp {
namespace {

using ::base::testing::IsOk;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST(EncodeMCPRequestTest, MembersInProtocolOrderAndParamsLeftOutWhenEmpty) {
  EXPECT_EQ(*EncodeMCPRequest({"tools/list", "{}"}),
            R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}})");
  EXPECT_EQ(*EncodeMCPRequest({"ping", "", 42}), R"({"jsonrpc":"2.0","id":42,"method":"ping"})");
  EXPECT_THAT(EncodeMCPRequest({"x", "{"}), Not(IsOk()));
  EXPECT_EQ(*EncodeMCPNotification("notifications/initialized", ""),
            R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  EXPECT_EQ(*EncodeMCPNotification("notifications/cancelled", R"({"requestId":3})"),
            R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3}})");
}

TEST(EncodeMCPReplyTest, ResultOrErrorUnderTheServersId) {
  EXPECT_EQ(EncodeMCPReply(base::json::Value("s-1"), std::nullopt),
            R"({"jsonrpc":"2.0","id":"s-1","result":{}})");
  EXPECT_EQ(EncodeMCPReply(base::json::Value(7), MCPError{.code = -32601, .message = "no"}),
            R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"no"}})");
}

struct DecodeCase {
  const char* name;
  std::string body;
  // Empty: the body decodes and its result is `result`.
  std::string error_prefix;
  std::string result = "";
};

TEST(DecodeMCPResponseTest, BodiesAsJsonOrEventStream) {
  const std::string long_text(400, 'x');
  const DecodeCase cases[] = {
      {"plain object", R"( {"jsonrpc":"2.0","id":1,"result":{"a":1.50}} )", "", R"({"a":1.50})"},
      {"keys without regard to case", R"({"JSONRPC":"2.0","Result":[1]})", "", "[1]"},
      {"event stream with [DONE]",
       "event: message\r\nid: 7\r\ndata: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\r\n\r\n"
       "data: [DONE]\n\n",
       "", "{}"},
      {"one message over two data lines",
       "data: {\"jsonrpc\":\"2.0\",\ndata:   \"result\":true}\n\n", "", "true"},
      {"comments and blank data lines only", ": keep-alive\ndata:\n\n", "no JSON-RPC payload"},
      {"empty body", "", "no JSON-RPC payload in response (neither JSON nor SSE data frames)"},
      {"array body", "[1,2]", "no JSON-RPC payload"},
      {"the first of two responses without ids",
       "data: {\"jsonrpc\":\"2.0\",\"result\":1}\n\ndata: {\"jsonrpc\":\"2.0\",\"result\":2}\n\n",
       "", "1"},
      {"notifications, a server request and another call's response before the response",
       "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\","
       "\"params\":{\"level\":\"info\",\"data\":\"x\"}}\n\n"
       "data: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\",\"params\":{}}\n\n"
       "data: {\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n\n"
       "data: {\"jsonrpc\":\"2.0\",\"id\":2,\"result\":\"not ours\"}\n\n"
       "data: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":\"ours\"}\n\n",
       "", R"("ours")"},
      {"a last event without its blank line", "data: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":3}",
       "", "3"},
      {"a stream that ends without the response",
       "data: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\"}\n\n"
       "data: {\"jsonrpc\":\"2.0\",\"id\":2,\"result\":2}\n\n",
       "the event stream ended without the response to request 1"},
      {"an event that is no JSON", "data: <html>\n\n", "sse event is not a JSON-RPC message: "},
      {"a JSON body that is a server request", R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
       "the reply is no response but a server message \"ping\""},
      {"malformed object", "{\"result\":", "{"},
      {"error that is no object", R"({"error":"boom"})", "cannot read member \"error\""},
      {"error code with a fraction", R"({"error":{"code":1.5,"message":"m"}})",
       "cannot read member \"error.code\""},
      {"jsonrpc that is no text", R"({"jsonrpc":2})", "cannot read member \"jsonrpc\""},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<MCPResponse> response = DecodeMCPResponse(c.body);
    if (c.error_prefix.empty()) {
      ASSERT_THAT(response, IsOk());
      ASSERT_TRUE(response->result.has_value());
      EXPECT_EQ(*response->result, *base::json::Parse(c.result));
    } else if (c.error_prefix != "{") {
      ASSERT_THAT(response, Not(IsOk()));
      EXPECT_THAT(response.error().message(), StartsWith(c.error_prefix));
    } else {
      EXPECT_THAT(response, Not(IsOk()));
    }
  }
}

TEST(DecodeMCPResponseTest, ErrorMemberAndNullResult) {
  base::Result<MCPResponse> response = DecodeMCPResponse(
      R"({"jsonrpc":"2.0","id":"x","result":null,"error":{"code":-32601,"message":"Method not found","data":{"m":1}}})");
  ASSERT_THAT(response, IsOk());
  EXPECT_FALSE(response->result.has_value());
  ASSERT_TRUE(response->error.has_value());
  EXPECT_EQ(response->error->code, -32601);
  EXPECT_EQ(response->error->message, "Method not found");
  ASSERT_TRUE(response->error->data.has_value());
  EXPECT_EQ(response->id, base::json::Value("x"));
}

TEST(DecodeMCPResponseTest, UnreadableEventQuotesItsPayloadCutAt300Bytes) {
  // Three-byte characters put byte 300 inside a character: the cut moves back.
  std::string text;
  while (text.size() < 400) text += "题";
  std::string body = "data: {\"jsonrpc\":2,\"result\":\"" + text + "\"}\n\ndata: {}\n\n";
  base::Result<MCPResponse> response = DecodeMCPResponse(body);
  ASSERT_THAT(response, Not(IsOk()));
  const std::string& message = response.error().message();
  size_t start = message.find("(payload: ");
  ASSERT_NE(start, std::string::npos) << message;
  std::string payload = message.substr(start + 10);
  ASSERT_TRUE(payload.ends_with("…)")) << payload;
  payload.resize(payload.size() - std::string("…)").size());
  EXPECT_LE(payload.size(), 300u);
  EXPECT_GE(payload.size(), 298u);
  EXPECT_THAT(payload, StartsWith("{\"jsonrpc\":2,"));
  // The cut never leaves half a character behind.
  EXPECT_EQ((payload.size() - payload.find("题")) % 3, 0u);
}

TEST(TruncateForMessageTest, ShortTextUnchangedLongTextCutWithEllipsis) {
  EXPECT_EQ(TruncateForMessage("abc"), "abc");
  EXPECT_EQ(TruncateForMessage(std::string(300, 'a')), std::string(300, 'a'));
  EXPECT_EQ(TruncateForMessage(std::string(301, 'a')), std::string(300, 'a') + "…");
}

}  // namespace
}  // namespace desktop::tools::mcp
