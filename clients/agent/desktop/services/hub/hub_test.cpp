#include "clients/agent/desktop/services/hub/hub.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/json/reader.h"
#include "base/testing/temp_dir.h"
#include "base/window/fake_window.h"
#include "clients/agent/desktop/internal/config/config.h"
#include "clients/agent/desktop/services/app/shell/page_methods.h"

namespace desktop::services::hub {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class HubTest : public ::testing::Test {
 protected:
  HubOptions Options() {
    HubOptions options;
    auto dir = [this]() -> base::Result<fs::path> { return temp_.path(); };
    options.agents.data_dir = dir;
    options.update.data_dir = dir;
    options.env.data_dir = dir;
    return options;
  }
  base::testing::ScopedTempDir temp_{"zk-hub"};
};

// Every bound method the page may reach takes the page's number of arguments,
// so no page call reaches a method with other arguments than it expects.
TEST_F(HubTest, BoundMethodsMatchThePageTable) {
  Hub hub(Options());
  std::map<std::string, int> page;
  for (const shell::PageMethod& m : shell::PageMethods())
    page[std::string(m.service) + "." + std::string(m.method)] = m.arity;
  for (const std::string& name : hub.dispatcher().Methods()) {
    SCOPED_TRACE(name);
    if (!page.contains(name)) continue;  // bound for the host, not the page
    const auto dot = name.find('.');
    std::string args = "[";
    for (int i = 0; i < page[name] + 1; ++i) args += i == 0 ? "null" : ",null";
    args += "]";
    auto reply = hub.Dispatch(name.substr(0, dot), name.substr(dot + 1), args);
    ASSERT_FALSE(reply.has_value());
    EXPECT_THAT(reply.error().message(), HasSubstr("expected " + std::to_string(page[name])));
  }
}

// Every method the page may call is bound.
TEST_F(HubTest, EveryPageMethodIsBound) {
  Hub hub(Options());
  std::vector<std::string> bound = hub.dispatcher().Methods();
  for (const shell::PageMethod& m : shell::PageMethods()) {
    std::string name = std::string(m.service) + "." + std::string(m.method);
    EXPECT_NE(std::find(bound.begin(), bound.end(), name), bound.end()) << name;
  }
}

TEST_F(HubTest, SessionsRoundTripThroughTheDispatcher) {
  Hub hub(Options());
  auto created = hub.Dispatch("ChatHistoryService", "CreateSession", R"(["Algebra"])");
  ASSERT_TRUE(created.has_value()) << created.error().message();
  auto item = base::json::Parse(*created);
  ASSERT_TRUE(item.has_value());
  const base::json::Value* id = item->Find("id");
  ASSERT_TRUE(id != nullptr && id->is_string());
  auto loaded =
      hub.Dispatch("ChatHistoryService", "LoadSession", "[\"" + id->AsString() + "\", 0, 0]");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  EXPECT_THAT(*loaded, HasSubstr("\"Algebra\""));
}

TEST_F(HubTest, SettingsKeepTheSecretFromThePage) {
  Hub hub(Options());
  config::Config stored = config::Defaults();
  stored.secret_key = std::string(64, 'a');
  stored.lang = "en";
  ASSERT_TRUE(stored.Save(Options().env).has_value());

  auto got = hub.Dispatch("ConfigService", "GetConfig", "[]");
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_THAT(*got, ::testing::Not(HasSubstr(stored.secret_key)));

  auto saved = hub.Dispatch("ConfigService", "SaveConfig",
                            "[" + std::string(R"({"lang":"zh","secret_key":""})") + "]");
  ASSERT_TRUE(saved.has_value()) << saved.error().message();
  auto loaded = config::Load(Options().env);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->lang, "zh");
  EXPECT_EQ(loaded->secret_key, stored.secret_key);
}

TEST_F(HubTest, EventsReachTheWindowLayerOnceAnAppIsSet) {
  Hub hub(Options());
  base::window::FakeApplication app;
  hub.agents().Emit("before", base::json::Value(nullptr));
  hub.SetApp(&app, &app.Events());
  hub.agents().Emit("after", base::json::Value(1));
  auto events = app.emitter().Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "after");
  EXPECT_EQ(events[0].second, "1");
}

// Quitting closes the stores: the process ends right after without running
// destructors, and a store left open keeps its changes in the write-ahead
// file, where only the next start would merge them.
TEST_F(HubTest, ShutdownLeavesNoUnmergedWriteAheadFile) {
  Hub hub(Options());
  auto created = hub.Dispatch("ChatHistoryService", "CreateSession", R"(["Algebra"])");
  ASSERT_TRUE(created.has_value()) << created.error().message();
  std::vector<fs::path> written;
  for (const auto& entry : fs::recursive_directory_iterator(temp_.path()))
    if (entry.path().extension() == ".db") written.push_back(entry.path());
  ASSERT_FALSE(written.empty());

  hub.Shutdown();
  for (const auto& entry : fs::recursive_directory_iterator(temp_.path())) {
    std::string name = entry.path().filename().string();
    if (!name.ends_with("-wal")) continue;
    EXPECT_EQ(fs::file_size(entry.path()), 0u) << entry.path() << " holds unmerged changes";
  }
}

}  // namespace
}  // namespace desktop::services::hub
