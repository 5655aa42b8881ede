#include "clients/agent/desktop/internal/tools/mcp/reply_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/reader.h"
#include "base/testing/result_matchers.h"

namespace desktop::tools::mcp {
namespace {

using ::base::testing::IsOk;
using ::testing::ElementsAre;
using ::testing::Not;

TEST(ReplyReaderTest, ByteByByteHandsOverServerMessagesAndStopsAtTheResponse) {
  const std::string stream =
      "\xEF\xBB\xBF: comment\r\n"
      "event: message\r\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\"}\r\n\r\n"
      "id: 4\ndata: {\"jsonrpc\":\"2.0\",\"id\":\"s1\",\"method\":\"ping\"}\n\n"
      "data: {\"jsonrpc\":\"2.0\",\"id\":7,\"result\":{\"ok\":true}}\n\n"
      "data: this is never read\n\n";
  std::vector<std::string> seen;
  ReplyReader reader(7, 1 << 20, [&](const MCPMessage& m) {
    seen.push_back(m.method + (m.has_id ? " with id" : ""));
  });
  size_t fed = 0;
  while (!reader.done() && fed < stream.size()) {
    ASSERT_THAT(reader.Feed(std::string_view(stream).substr(fed++, 1)), IsOk());
  }
  EXPECT_TRUE(reader.done());
  EXPECT_LT(fed, stream.size());
  EXPECT_THAT(seen, ElementsAre("notifications/message", "ping with id"));
  auto response = reader.Finish();
  ASSERT_THAT(response, IsOk());
  EXPECT_EQ(*response->result, *base::json::Parse(R"({"ok":true})"));
}

TEST(ReplyReaderTest, CapCountsTheWholeStream) {
  const std::string event = "data: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\"}\n\n";
  ReplyReader reader(1, 10 * event.size(), nullptr);
  for (int i = 0; i < 10; ++i) ASSERT_THAT(reader.Feed(event), IsOk());
  base::Status over = reader.Feed(event);
  ASSERT_THAT(over, Not(IsOk()));
  EXPECT_TRUE(over.error().Is(base::ErrorKind::kTooLarge));
  EXPECT_EQ(over.error().message(),
            "response body exceeds " + std::to_string(10 * event.size()) + " bytes");
}

}  // namespace
}  // namespace desktop::tools::mcp
