/*
 * Sends messages through both conversions and checks what survives, then checks the written form
 * of an engine time and a provider's tool call.
 */
#include "clients/agent/desktop/internal/agent/convert.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/testing/scoped_time_zone.h"

namespace desktop::agent {
namespace {

using namespace std::chrono;

using ::base::testing::ScopedTimeZone;

TEST(ConvertTest, RoundTripKeepsContentAndDropsTranscriptFacts) {
  types::Message d;
  d.role = "assistant";
  d.content = "answer";
  d.reasoning_content = "thinking";
  // The second call has an empty input, so the comparison after the round trip covers that case
  // too.
  d.tool_calls = {{"c1", "read", R"({"path":"a"})"}, {"c2", "ls", ""}};
  d.tool_call_id = "";
  d.db_seq = 12;
  d.usage_input = 5;
  d.usage_output = 6;
  d.created_at = "2025-01-01T00:00:00Z";
  engine::types::Message e = ToOrvaneMessage(d);
  EXPECT_EQ(e.role, "assistant");
  EXPECT_EQ(e.content, "answer");
  EXPECT_EQ(e.reasoning_content, "thinking");
  ASSERT_EQ(e.tool_calls.size(), 2u);
  EXPECT_EQ(e.tool_calls[0].input, R"({"path":"a"})");
  EXPECT_EQ(e.timestamp, engine::types::kZeroTime);
  EXPECT_TRUE(e.available_tools.empty());

  // Set only on the way back: these engine fields have no desktop counterpart and must not disturb
  // the rest.
  e.available_tools = R"([{"name":"x"}])";
  e.tool_choice = "auto";
  types::Message back = FromOrvaneMessage(e);
  EXPECT_EQ(back.db_seq, 0);
  EXPECT_EQ(back.usage_input, 0);
  EXPECT_EQ(back.created_at, "");
  EXPECT_EQ(back.tool_calls, d.tool_calls);
  EXPECT_EQ(back.reasoning_content, "thinking");

  // The same message twice must give two entries, since the list functions neither merge nor skip.
  auto list = FromOrvaneMessages(ToOrvaneMessages({d, d}));
  EXPECT_EQ(list.size(), 2u);
}

TEST(ConvertTest, EngineTimeIsWrittenAtTheLocalOffset) {
  // POSIX zone strings count hours west of Greenwich as positive, hence the minus sign. The fixed
  // zone keeps the expected text independent of the machine's own.
  ScopedTimeZone tz("CST-8");  // UTC+8 without daylight saving
  engine::types::Message e;
  e.role = "user";
  // 2025-03-01 08:30:00 at UTC+8 is 00:30:00 UTC.
  e.timestamp = sys_days{year{2025} / March / 1} + 30min;
  EXPECT_EQ(FromOrvaneMessage(e).created_at, "2025-03-01T08:30:00+08:00");
}

TEST(ConvertTest, ProviderToolCallInputBecomesBytes) {
  types::ToolCall c = FromProviderToolCall({"id", "run", R"({"cmd":"ls"})"});
  EXPECT_EQ(c, (types::ToolCall{"id", "run", R"({"cmd":"ls"})"}));
}

}  // namespace
}  // namespace desktop::agent
