#include "clients/agent/desktop/pkg/types/message.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace desktop::types {
namespace {

using ::testing::HasSubstr;

TEST(MessageJsonTest, GoldenForms) {
  struct Case {
    const char* label;
    Message message;
    const char* json;
  };
  Message full{
      .role = kRoleAssistant,
      .content = "see <b> & more",
      .reasoning_content = "think",
      .tool_calls = {{.id = "call_1", .name = "read", .input = R"({"path":"a.txt"})"},
                     {.id = "call_2", .name = "noargs", .input = ""}},
      .tool_call_id = "",
      .db_seq = 42,
      .usage_input = 100,
      .usage_output = 7,
      .created_at = "2026-12-14T10:00:00+08:00",
  };
  for (
      const Case& c : {
          Case{"empty content still written",
               {.role = kRoleUser, .content = "", .db_seq = 3, .usage_input = 1},
               R"({"role":"user","content":""})"},
          Case{
              "empty object arguments as Base64",
              {.role = kRoleAssistant, .tool_calls = {{.id = "c", .name = "t", .input = "{}"}}},
              R"({"role":"assistant","content":"","tool_calls":[{"id":"c","name":"t","input":"e30="}]})"},
          Case{"tool answer",
               {.role = kRoleTool, .content = "ok", .tool_call_id = "c"},
               R"({"role":"tool","content":"ok","tool_call_id":"c"})"},
          Case{"every field, hidden ones left out", full,
               R"({"role":"assistant","content":"see \u003cb\u003e \u0026 more",)"
               R"("reasoning_content":"think","tool_calls":[)"
               R"({"id":"call_1","name":"read","input":"eyJwYXRoIjoiYS50eHQifQ=="},)"
               R"({"id":"call_2","name":"noargs","input":null}],)"
               R"("created_at":"2026-12-14T10:00:00+08:00"})"},
      }) {
    EXPECT_EQ(Marshal(c.message), c.json) << c.label;
  }
}

TEST(MessageJsonTest, RoundTripKeepsEverySerialisedField) {
  Message m{
      .role = kRoleAssistant,
      .content = "a\nb",
      .reasoning_content = "r",
      .tool_calls = {{.id = "1", .name = "n", .input = "{\"x\":[1,2]}"}},
      .tool_call_id = "",
      .db_seq = 9,
      .created_at = "2026-01-01T00:00:00Z",
  };
  auto back = UnmarshalMessage(Marshal(m));
  ASSERT_TRUE(back.has_value()) << back.error().message();
  Message want = m;
  want.db_seq = 0;  // never serialised
  EXPECT_EQ(*back, want);

  auto list = UnmarshalMessages(Marshal(std::vector<Message>{m, m}));
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->size(), 2u);
}

TEST(MessageJsonTest, ReadingIsLenient) {
  auto m = UnmarshalMessage(
      R"({"Role":"user","CONTENT":"hi","tool_calls":null,"db_seq":5,"usage_input":3,"extra":1,)"
      R"("created_at":null})");
  ASSERT_TRUE(m.has_value()) << m.error().message();
  EXPECT_EQ(m->role, "user");
  EXPECT_EQ(m->content, "hi");
  EXPECT_TRUE(m->tool_calls.empty());
  EXPECT_EQ(m->db_seq, 0);
  EXPECT_EQ(m->usage_input, 0);

  auto none = UnmarshalMessages("null");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST(MessageJsonTest, MalformedInputFails) {
  for (const char* json : {
           R"({"role":1})",
           R"({"content":["x"]})",
           R"({"tool_calls":{}})",
           R"({"tool_calls":[{"input":"not base64!"}]})",
           R"({"tool_calls":[1]})",
           R"("text")",
           R"({"role":)",
       }) {
    auto m = UnmarshalMessage(json);
    EXPECT_FALSE(m.has_value()) << json;
  }
  auto list = UnmarshalMessages(R"({"role":"user"})");
  ASSERT_FALSE(list.has_value());
  EXPECT_THAT(list.error().message(), HasSubstr("not a list"));
}

}  // namespace
}  // namespace desktop::types
