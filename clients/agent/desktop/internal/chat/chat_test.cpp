/*
 * Checks where the history file is placed, how the process-wide chat state behaves, and the JSON
 * form of a session. The path tests hand ResolveHistoryPath a data-folder callback that once
 * succeeds and once fails. PackageTest then follows one session: initialise, append and rename
 * directly, send a task through the global pool, read back and stamp usage. Its later steps depend
 * on rows written by the earlier ones.
 */
#include "clients/agent/desktop/internal/chat/chat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "base/testing/temp_dir.h"
#include "clients/agent/desktop/internal/chat/message_store.h"

namespace desktop::chat {
namespace {

namespace stdfs = std::filesystem;

using TempDir = base::testing::ScopedTempDir;

TEST(ResolveHistoryPathTest, DataFolderWhenAvailable) {
  TempDir tmp;
  stdfs::path data = tmp.path() / "data";
  stdfs::create_directories(data);
  stdfs::path got =
      ResolveHistoryPath([&]() -> base::Result<stdfs::path> { return data; }, tmp.path() / "cwd");
  EXPECT_EQ(got, data / "history.db");
  EXPECT_FALSE(stdfs::exists(got)) << "nothing is opened";
}

TEST(ResolveHistoryPathTest, BrokenHomeFallsBackUnderTheCurrentDirectory) {
  TempDir tmp;
  stdfs::path got = ResolveHistoryPath(
      []() -> base::Result<stdfs::path> { return base::Fail("$HOME is not defined"); }, tmp.path());
  EXPECT_EQ(got, tmp.path() / "zendro-agent" / "history.db");
  EXPECT_TRUE(got.is_absolute());
  EXPECT_TRUE(stdfs::is_directory(tmp.path() / "zendro-agent"));
#ifndef _WIN32  // Windows folders have no mode bits; the profile keeps them private
  // Masking with perms::all leaves the nine access bits, which must equal 0700: nothing for group
  // or others.
  EXPECT_EQ(stdfs::status(tmp.path() / "zendro-agent").permissions() & stdfs::perms::all,
            stdfs::perms::owner_all);
#endif
}

// The process-wide package: initialised once, with a data folder of its own.
// Its state lives for the whole process, so this test runs once per process.
TEST(PackageTest, InitOnceThenOperationsAndThePool) {
  TempDir tmp;
  int calls = 0;
  auto data_dir = [&]() -> base::Result<stdfs::path> {
    ++calls;
    return tmp.path();
  };
  stdfs::path path = InitWith(data_dir);
  EXPECT_EQ(path, tmp.path() / "history.db");
  // Neither this call nor the Init below may ask for the data folder again, so calls must still be
  // 1 afterwards.
  EXPECT_EQ(InitWith(data_dir), path);
  EXPECT_EQ(Init(), path) << "a later Init keeps the first path";
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(&Default(), &Default());

  ASSERT_TRUE(AppendMessages("s", {types::Message{.role = "user", .content = "hi"}}));
  ASSERT_TRUE(Rename("s", "Greeting"));
  auto session = Load("s");
  ASSERT_TRUE(session.has_value()) << session.error().message();
  EXPECT_EQ(session->title, "Greeting");

  WorkerPool& pool = StartGlobalWorkerPool();
  EXPECT_EQ(&StartGlobalWorkerPool(), &pool);
  EXPECT_EQ(&GetMessageChannel(), &GetMessageChannel());
  // The task is moved into Send, so the test keeps its own handle to the channel. Waiting on it
  // makes sure the pool has written before Load counts the rows.
  auto done = MakeDoneChannel();
  StoreTask task{.agent_type = kAgentTypeMain, .id = "s", .done = done};
  task.messages.push_back(types::Message{.role = "assistant", .content = "hello"});
  ASSERT_TRUE(GetMessageChannel().Send(std::move(task)));
  auto [ctx, cancel] = base::Context::Background().WithTimeout(std::chrono::seconds(5));
  bool timed_out = false;
  auto outcome = done->Receive(ctx, &timed_out);
  cancel();
  ASSERT_FALSE(timed_out) << "the global pool did not write the task";
  // The outer value says that a result arrived, the inner one that the write succeeded.
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->has_value());
  EXPECT_EQ(Load("s")->messages.size(), 2u);
  // StampUsage needs an assistant row, and the only one is the message the pool wrote.
  ASSERT_TRUE(StampUsage("s", 3, 4));
  auto compaction = LoadCompaction("s");
  ASSERT_TRUE(compaction.has_value());
  EXPECT_FALSE(compaction->has_value());
  pool.Stop();
}

TEST(SessionJsonTest, Keys) {
  Session s{.id = "s1",
            .title = "T",
            .created_at = Time(std::chrono::seconds(0)),
            .updated_at = Time(std::chrono::seconds(1)),
            .messages = {types::Message{.role = "user", .content = "x"}}};
  base::json::Value v = ToJson(s);
  std::vector<std::string> keys;
  for (const auto& [k, value] : v.AsObject()) keys.push_back(k);
  // ElementsAre compares order too, so reordering the keys fails here.
  EXPECT_THAT(keys, ::testing::ElementsAre("id", "title", "created_at", "updated_at", "messages"));
  EXPECT_EQ(v.Find("messages")->AsArray().size(), 1u);
}

}  // namespace
}  // namespace desktop::chat
