#include "engine/config/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/config/test_folder.h"

namespace engine::config {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::kHasPermissionBits;
using ::testing::StartsWith;
using testing::TestFolder;

std::unique_ptr<Store> OpenOrDie(const std::filesystem::path& home) {
  auto store = Store::Open(home);
  EXPECT_TRUE(store) << store.error().message();
  return store ? std::move(*store) : nullptr;
}

TEST(StoreOpenTest, EmptyFolderHasNothingUntilTheFirstWrite) {
  TestFolder folder;
  auto store = OpenOrDie(folder.path());
  EXPECT_EQ(store->Settings(), std::make_pair(std::string(), std::string()));
  EXPECT_EQ(store->Key("openai"), "");
  EXPECT_TRUE(store->Custom().empty());
  EXPECT_EQ(store->Resolve().error().message(), "config: no default provider configured");
  EXPECT_TRUE(folder.Names().empty());

  ASSERT_TRUE(store->SetDefault("anthropic", ""));
  EXPECT_THAT(folder.Names(), ElementsAre("settings.json"));
  EXPECT_EQ(folder.Read("settings.json"),
            "{\n  \"defaultProvider\": \"anthropic\",\n  \"defaultModel\": \"\"\n}\n");
  if (kHasPermissionBits) {
    EXPECT_EQ(folder.Mode("settings.json"), 0600u);
  }
}

TEST(StoreOpenTest, ReadsWhatOthersWrote) {
  TestFolder folder;
  folder.Write("settings.json", R"({"defaultProvider":"local","defaultModel":"qwen","extra":[1]})");
  folder.Write("auth.json", R"({"openai":{"type":"api_key","key":"sk-1"}})");
  folder.Write("models.json", "");  // zero bytes: no entries
  auto store = OpenOrDie(folder.path());
  EXPECT_EQ(store->Settings(), std::make_pair(std::string("local"), std::string("qwen")));
  EXPECT_EQ(store->Key("openai"), "sk-1");
  EXPECT_TRUE(store->Custom().empty());
}

TEST(StoreOpenTest, Failures) {
  EXPECT_EQ(Store::Open("").error().message(), "config: empty home directory");

  TestFolder bad_json;
  bad_json.Write("auth.json", "{\"openai\":");
  EXPECT_THAT(Store::Open(bad_json.path()).error().message(),
              StartsWith("config: parse auth.json: "));

  TestFolder wrong_type;
  wrong_type.Write("models.json", R"({"providers":{"p":{"baseUrl":5}}})");
  EXPECT_THAT(Store::Open(wrong_type.path()).error().message(),
              StartsWith("config: parse models.json: "));

  TestFolder unreadable;
  std::filesystem::create_directory(unreadable.path() / "settings.json");
  auto e = Store::Open(unreadable.path());
  ASSERT_FALSE(e);
  EXPECT_THAT(e.error().message(), StartsWith("config: read settings.json: "));
  EXPECT_THAT(e.error().message(), ::testing::Not(HasSubstr(unreadable.path().string())));
}

TEST(StoreWriteTest, KeysAndProvidersByteForByte) {
  TestFolder folder;
  auto store = OpenOrDie(folder.path());
  ASSERT_TRUE(store->SetKey("openai", "sk-<1>"));
  ASSERT_TRUE(store->SetKey("anthropic", "sk-ant"));
  ASSERT_TRUE(store->UpsertCustomProvider("local", "http://127.0.0.1:1234/v1", "openai", "",
                                          std::vector<CustomModel>{{"qwen", true, 32768}}));
  ASSERT_TRUE(
      store->UpsertCustomProvider("gw", "https://gw.example.com", "anthropic", "k", std::nullopt));
  EXPECT_EQ(folder.Read("auth.json"),
            "{\n"
            "  \"anthropic\": {\n"
            "    \"type\": \"api_key\",\n"
            "    \"key\": \"sk-ant\"\n"
            "  },\n"
            "  \"openai\": {\n"
            "    \"type\": \"api_key\",\n"
            "    \"key\": \"sk-\\u003c1\\u003e\"\n"
            "  }\n"
            "}\n");
  EXPECT_EQ(folder.Read("models.json"),
            "{\n"
            "  \"providers\": {\n"
            "    \"gw\": {\n"
            "      \"baseUrl\": \"https://gw.example.com\",\n"
            "      \"api\": \"anthropic\",\n"
            "      \"apiKey\": \"k\",\n"
            "      \"models\": null\n"
            "    },\n"
            "    \"local\": {\n"
            "      \"baseUrl\": \"http://127.0.0.1:1234/v1\",\n"
            "      \"api\": \"openai\",\n"
            "      \"models\": [\n"
            "        {\n"
            "          \"id\": \"qwen\",\n"
            "          \"reasoning\": true,\n"
            "          \"contextWindow\": 32768\n"
            "        }\n"
            "      ]\n"
            "    }\n"
            "  }\n"
            "}\n");
  // Every write leaves exactly the three files, owner-only.
  ASSERT_TRUE(store->SetDefault("gw", ""));
  EXPECT_THAT(folder.Names(), ElementsAre("auth.json", "models.json", "settings.json"));
  for (const char* name : {"auth.json", "models.json", "settings.json"}) {
    if (kHasPermissionBits) {
      EXPECT_EQ(folder.Mode(name), 0600u) << name;
    }
  }

  // A fresh store reads the same.
  auto again = OpenOrDie(folder.path());
  EXPECT_EQ(again->Key("openai"), "sk-<1>");
  EXPECT_EQ(again->Custom(), store->Custom());
}

TEST(StoreWriteTest, RemovalsStillRewrite) {
  TestFolder folder;
  auto store = OpenOrDie(folder.path());
  ASSERT_TRUE(store->SetKey("openai", "sk-1"));
  ASSERT_TRUE(store->SetKey("openai", ""));
  EXPECT_EQ(store->Key("openai"), "");
  EXPECT_EQ(folder.Read("auth.json"), "{}\n");
  ASSERT_TRUE(store->DeleteCustomProvider("never-there"));
  EXPECT_EQ(folder.Read("models.json"), "{\n  \"providers\": {}\n}\n");
}

TEST(StoreWriteTest, EmptyProviderIdChangesNothing) {
  TestFolder folder;
  auto store = OpenOrDie(folder.path());
  EXPECT_EQ(store->SetKey("", "k").error().message(), "config: empty provider id");
  EXPECT_EQ(store->UpsertCustomProvider("", "u", "", "", std::nullopt).error().message(),
            "config: empty provider id");
  EXPECT_TRUE(folder.Names().empty());
  EXPECT_TRUE(store->Custom().empty());
}

TEST(StoreWriteTest, ModeIsOwnerOnlyAfterEveryWrite) {
  if (!kHasPermissionBits) GTEST_SKIP() << "no permission bits here";
  TestFolder folder;
  folder.Write("auth.json", "{}\n");
  std::filesystem::permissions(folder.path() / "auth.json", std::filesystem::perms(0644));
  ASSERT_EQ(folder.Mode("auth.json"), 0644u);
  auto store = OpenOrDie(folder.path());
  ASSERT_TRUE(store->SetKey("openai", "sk"));
  EXPECT_EQ(folder.Mode("auth.json"), 0600u);
}

TEST(StoreWriteTest, AFailedWriteKeepsTheChangeForTheNextWrite) {
  TestFolder parent;
  std::filesystem::path home = parent.path() / "data";
  std::filesystem::create_directory(home);
  auto store = OpenOrDie(home);
  std::filesystem::remove(home);

  auto failed = store->SetKey("openai", "sk-1");
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message(), StartsWith("config: write auth.json: "));
  EXPECT_EQ(store->Key("openai"), "sk-1");  // the change stays in the store
  EXPECT_THAT(store->SetDefault("openai", "").error().message(),
              StartsWith("config: write settings.json: "));

  std::filesystem::create_directory(home);
  ASSERT_TRUE(store->SetKey("deepseek", "sk-2"));
  auto reopened = OpenOrDie(home);
  EXPECT_EQ(reopened->Key("openai"), "sk-1");
  EXPECT_EQ(reopened->Key("deepseek"), "sk-2");
}

TEST(StoreWriteTest, AFailedRenameLeavesNoTemporaryFile) {
  TestFolder folder;
  auto store = OpenOrDie(folder.path());
  std::filesystem::create_directory(folder.path() / "settings.json");
  auto failed = store->SetDefault("openai", "gpt-4");
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message(), StartsWith("config: replace settings.json: "));
  // Neither the folder nor the temporary file's path reaches the message.
  EXPECT_EQ(failed.error().message(), "config: replace settings.json: rename: is a directory");
  EXPECT_THAT(folder.Names(), ElementsAre("settings.json"));
}

TEST(StoreWriteTest, SeparateStoresDoNotLoseEachOthersEntries) {
  TestFolder folder;
  auto first = OpenOrDie(folder.path());
  // The same folder named another way shares the lock and the files.
  auto second = OpenOrDie(folder.path() / "." / "");
  ASSERT_TRUE(first->SetKey("openai", "sk-1"));
  ASSERT_TRUE(second->SetKey("anthropic", "sk-2"));
  ASSERT_TRUE(first->UpsertCustomProvider("a", "http://a", "", "", std::nullopt));
  ASSERT_TRUE(second->UpsertCustomProvider("b", "http://b", "", "", std::nullopt));
  ASSERT_TRUE(first->DeleteCustomProvider("b"));
  auto check = OpenOrDie(folder.path());
  EXPECT_EQ(check->Key("openai"), "sk-1");
  EXPECT_EQ(check->Key("anthropic"), "sk-2");
  EXPECT_EQ(check->Custom().size(), 1u);
  EXPECT_TRUE(check->Custom().contains("a"));
  // A save refreshes the store's copy of the file it wrote.
  EXPECT_TRUE(second->Custom().contains("a"));
}

// Temporaries of earlier saves cut short hold keys: opening a store removes
// those of its three files, and each save those of the file it writes. Only
// regular files of the store's own naming go; links are never followed.
TEST(StoreWriteTest, LeftoverTemporariesAreRemovedOnOpenAndBeforeEachSave) {
  TestFolder folder;
  base::testing::ScopedTempDir outside("zk-config-outside");
  std::filesystem::path target = outside.Write("target", "sk-elsewhere");
  for (const char* name :
       {"auth.json.AbC123.tmp", "models.json.zzzzzz.tmp", "settings.json.000000.tmp",
        "notes.json.AbC123.tmp", "auth.json.AbC12.tmp", "auth.json.AbC123.tmp.bak"}) {
    folder.Write(name, R"({"openai":{"type":"api_key","key":"sk-stale"}})");
  }
  // Windows lets few users make links (and Wine none): the link's part of
  // the test runs where one can be made.
  std::error_code link_error;
  std::filesystem::create_symlink(target, folder.path() / "auth.json.LiNk00.tmp", link_error);
  const bool linked = !link_error;
  std::vector<std::string> others = {"auth.json.AbC12.tmp", "auth.json.AbC123.tmp.bak",
                                     "notes.json.AbC123.tmp"};
  if (linked) others.insert(others.begin() + 2, "auth.json.LiNk00.tmp");

  auto store = OpenOrDie(folder.path());
  EXPECT_EQ(folder.Names(), others);

  folder.Write("auth.json.Again1.tmp", "sk-stale");
  folder.Write("models.json.Again2.tmp", "sk-stale");
  ASSERT_TRUE(store->SetKey("openai", "sk-1"));
  std::vector<std::string> after_auth = others;
  after_auth.push_back("auth.json");
  after_auth.push_back("models.json.Again2.tmp");  // another file's, left to its own save
  std::sort(after_auth.begin(), after_auth.end());
  EXPECT_EQ(folder.Names(), after_auth);
  ASSERT_TRUE(store->DeleteCustomProvider("none"));
  EXPECT_FALSE(folder.Exists("models.json.Again2.tmp"));
  EXPECT_EQ(outside.Read("target"), "sk-elsewhere");
  if (linked) {
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path() / "auth.json.LiNk00.tmp"));
  }
}

TEST(StoreWriteTest, ConcurrentSavesKeepEveryKey) {
  TestFolder folder;
  constexpr int kThreads = 4;
  constexpr int kKeysEach = 10;
  auto shared = OpenOrDie(folder.path());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Half the threads open a store per save, as the desktop does; the
      // others share one store.
      for (int i = 0; i < kKeysEach; ++i) {
        std::string id = "p" + std::to_string(t) + "-" + std::to_string(i);
        if (t % 2 == 0) {
          auto own = Store::Open(folder.path());
          ASSERT_TRUE(own);
          ASSERT_TRUE((*own)->SetKey(id, "k" + id));
        } else {
          ASSERT_TRUE(shared->SetKey(id, "k" + id));
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  auto check = OpenOrDie(folder.path());
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kKeysEach; ++i) {
      std::string id = "p" + std::to_string(t) + "-" + std::to_string(i);
      EXPECT_EQ(check->Key(id), "k" + id);
    }
  }
  EXPECT_THAT(folder.Names(), ElementsAre("auth.json"));
}

TEST(ProtocolForAPITest, AliasTable) {
  struct Case {
    const char* api;
    const char* protocol;
  };
  const Case cases[] = {
      {"", "openai"},
      {"openai", "openai"},
      {"openai-completions", "openai"},
      {"openai-compatible", "openai"},
      {"anthropic", "anthropic"},
      {"anthropic-messages", "anthropic"},
      {"openai_compatible", "openai_compatible"},
      {"Anthropic", "Anthropic"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProtocolForAPI(c.api), c.protocol) << c.api;
}

}  // namespace
}  // namespace engine::config
