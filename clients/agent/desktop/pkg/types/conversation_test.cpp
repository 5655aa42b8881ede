#include "clients/agent/desktop/pkg/types/conversation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace desktop::types {
namespace {

Message Msg(const char* role, std::string content) {
  return Message{.role = role, .content = std::move(content)};
}

std::string Contents(const Conversation& c) {
  std::string out;
  for (const Message& m : c.GetMessages()) out += m.content + ",";
  return out;
}

class ConversationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conv_.SetOnAddMessage([this](Message m) { seen_.push_back(std::move(m)); });
  }
  Conversation conv_ = NewConversation();
  std::vector<Message> seen_;
};

TEST_F(ConversationTest, HookCalledOncePerAddAndNeverOnReplace) {
  conv_.AddMessage(Msg(kRoleUser, "a"));
  conv_.AddMessage(Msg(kRoleAssistant, "b"));
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0].content, "a");
  EXPECT_EQ(seen_[1].content, "b");

  conv_.ReplaceMessages({Msg(kRoleUser, "x"), Msg(kRoleUser, "y"), Msg(kRoleUser, "z")});
  conv_.ReplaceMessages({});
  EXPECT_EQ(seen_.size(), 2u);
  EXPECT_TRUE(conv_.GetMessages().empty());
}

TEST_F(ConversationTest, HookReceivesACopy) {
  conv_.AddMessage(Msg(kRoleUser, "original"));
  conv_.GetMessages()[0].content = "changed";
  EXPECT_EQ(seen_[0].content, "original");
}

TEST_F(ConversationTest, HookMayAddToTheConversation) {
  bool once = false;
  conv_.SetOnAddMessage([&](Message m) {
    if (!once) {
      once = true;
      conv_.AddMessage(Msg(kRoleAssistant, "echo " + m.content));
    }
  });
  conv_.AddMessage(Msg(kRoleUser, "hi"));
  EXPECT_EQ(Contents(conv_), "hi,echo hi,");
}

TEST_F(ConversationTest, InsertBeforeLastCallsHook) {
  conv_.InsertBeforeLast(Msg(kRoleUser, "first"));
  conv_.AddMessage(Msg(kRoleUser, "last"));
  conv_.InsertBeforeLast(Msg(kRoleSystem, "mid"));
  EXPECT_EQ(Contents(conv_), "first,mid,last,");
  ASSERT_EQ(seen_.size(), 3u);
  EXPECT_EQ(seen_[2].content, "mid");
}

TEST_F(ConversationTest, ClearKeepsPromptAndHook) {
  conv_.SetSystemPrompt("prompt");
  conv_.AddMessage(Msg(kRoleUser, "a"));
  conv_.SetComplete();
  EXPECT_TRUE(conv_.IsComplete());
  conv_.Clear();
  EXPECT_TRUE(conv_.GetMessages().empty());
  EXPECT_FALSE(conv_.IsComplete());
  EXPECT_EQ(conv_.GetSystemPrompt(), "prompt");
  EXPECT_FALSE(conv_.GetLastMessage().has_value());
  conv_.AddMessage(Msg(kRoleUser, "b"));
  EXPECT_EQ(seen_.size(), 2u);
  EXPECT_EQ(conv_.GetLastMessage()->content, "b");
  conv_.MarkIncomplete();
  EXPECT_FALSE(conv_.IsComplete());
}

TEST(TrimToMaxTokensTest, DropsWholeRoundsFromTheFront) {
  Conversation c;
  // 30 rounds of user, assistant: 60 messages, preceded by a system message.
  std::vector<Message> list = {Msg(kRoleSystem, "s")};
  for (int i = 0; i < 30; ++i) {
    list.push_back(Msg(kRoleUser, "u" + std::to_string(i)));
    list.push_back(Msg(kRoleAssistant, "a" + std::to_string(i)));
  }
  c.ReplaceMessages(list);
  c.TrimToMaxTokens();
  // 61 -> remove rounds until at most 50 remain: 6 rounds (12 messages) go.
  ASSERT_EQ(c.GetMessages().size(), 49u);
  EXPECT_EQ(c.GetMessages()[0].content, "s");
  EXPECT_EQ(c.GetMessages()[1].content, "u6");
}

TEST(TrimToMaxTokensTest, EndsWithoutUserMessages) {
  Conversation c;
  std::vector<Message> list(60, Msg(kRoleAssistant, "a"));
  c.ReplaceMessages(list);
  c.TrimToMaxTokens();
  EXPECT_EQ(c.GetMessages().size(), 60u);
}

TEST(TrimToMaxTokensTest, LastUserRoundRunsToTheEnd) {
  Conversation c;
  std::vector<Message> list(55, Msg(kRoleAssistant, "a"));
  list[3] = Msg(kRoleUser, "only");
  c.ReplaceMessages(list);
  c.TrimToMaxTokens();
  EXPECT_EQ(c.GetMessages().size(), 3u);
}

}  // namespace
}  // namespace desktop::types
