#include "clients/agent/desktop/services/knowledge/memory_maintenance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "base/json/reader.h"
#include "base/testing/temp_dir.h"
#include "clients/agent/desktop/services/bridge/dispatcher.h"

namespace desktop::services {
namespace {

using namespace std::chrono_literals;

// The number of items in one list of an export; null counts as none.
size_t Count(const std::string& exported, const char* list) {
  auto parsed = base::json::Parse(exported);
  EXPECT_TRUE(parsed.has_value()) << exported;
  if (!parsed.has_value()) return 0;
  const base::json::Value* v = parsed->Find(list);
  return v != nullptr && v->is_array() ? v->AsArray().size() : 0;
}

TEST(MemoryMaintenanceTest, EveryCallNeedsTheEngine) {
  MemoryMaintenance memory([] { return std::shared_ptr<memory::Engine>(); });
  EXPECT_EQ(memory.ExportMemories().error().message(), "memory engine not initialized");
  EXPECT_EQ(memory.ResetMemories().error().message(), "memory engine not initialized");
  EXPECT_EQ(memory.PurgeExpiredMemories().error().message(), "memory engine not initialized");
  Dispatcher dispatcher;
  RegisterMemoryMaintenance(dispatcher, memory);
  for (const char* method : {"ExportMemories", "ResetMemories", "PurgeExpiredMemories"}) {
    auto reply = dispatcher.Dispatch("AgentService", method, "[]");
    ASSERT_FALSE(reply.has_value()) << method;
    EXPECT_EQ(reply.error().message(), "memory engine not initialized");
  }
}

TEST(MemoryMaintenanceTest, ExportPurgeAndResetOnARealEngine) {
  base::testing::ScopedTempDir dir("zk-memory-calls");
  std::atomic<int64_t> now_s{1'700'000'000};
  memory::EngineOptions options;
  options.store.now = [&] { return memory::Time(std::chrono::seconds(now_s.load())); };
  auto opened = memory::NewEngineAt(dir.path() / "memory", options);
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  std::shared_ptr<memory::Engine> engine = *opened;
  base::Context ctx = base::Context::Background();

  // Two facts and an episode that expire tomorrow, one fact that never does.
  ASSERT_TRUE(engine
                  ->NoteWithOptions(ctx, "goal", "User", "wants", "an A", "chat",
                                    {.privacy = "", .expires_in_days = 1})
                  .has_value());
  ASSERT_TRUE(engine
                  ->NoteWithOptions(ctx, "goal", "User", "revises", "osmosis", "chat",
                                    {.privacy = "", .expires_in_days = 1})
                  .has_value());
  ASSERT_TRUE(engine->Note(ctx, "preference", "User", "likes", "diagrams", "chat").has_value());
  {
    auto stores = engine->LockStores();
    memory::Episode e;
    e.title = "revision";
    e.content = "went through osmosis";
    e.privacy = "personal";
    e.expires_at = engine->Now() + 24h;
    ASSERT_TRUE(stores.episodes()->Record(ctx, e).has_value());
  }

  MemoryMaintenance memory([engine] { return engine; });
  Dispatcher dispatcher;
  RegisterMemoryMaintenance(dispatcher, memory);

  auto exported = dispatcher.Dispatch("AgentService", "ExportMemories", "[]");
  ASSERT_TRUE(exported.has_value()) << exported.error().message();
  auto text = base::json::Parse(*exported);  // the reply is the export as a JSON text
  ASSERT_TRUE(text.has_value() && text->is_string());
  EXPECT_EQ(Count(text->AsString(), "facts"), 3u);
  EXPECT_EQ(Count(text->AsString(), "episodes"), 1u);

  now_s += 2 * 24 * 3600;  // the two facts and the episode have expired

  auto purged = dispatcher.Dispatch("AgentService", "PurgeExpiredMemories", "[]");
  ASSERT_TRUE(purged.has_value()) << purged.error().message();
  EXPECT_EQ(*purged, "[2,1]");
  EXPECT_EQ(Count(*memory.ExportMemories(), "facts"), 1u);
  EXPECT_EQ(Count(*memory.ExportMemories(), "episodes"), 0u);

  ASSERT_EQ(dispatcher.Dispatch("AgentService", "ResetMemories", "[]").value_or(""), "null");
  EXPECT_EQ(Count(*memory.ExportMemories(), "facts"), 0u);
  ASSERT_TRUE(engine->Close().has_value());
}

}  // namespace
}  // namespace desktop::services
