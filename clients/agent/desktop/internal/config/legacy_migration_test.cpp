#include "clients/agent/desktop/internal/config/legacy_migration.h"

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "base/fs/utf8_path.h"
#include "base/json/reader.h"
#include "base/testing/temp_dir.h"
#include "base/text/ascii.h"
#include "clients/agent/desktop/internal/config/config.h"
#include "clients/agent/desktop/internal/config/legacy_settings.h"

namespace desktop::config {
namespace {

using ::testing::AnyOf;
using ::testing::ElementsAreArray;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::Matcher;
using ::testing::Not;
using ::testing::StartsWith;
namespace stdfs = std::filesystem;

using Files = std::map<std::string, std::string>;  // file name -> bytes

// The settings file, the three provider files and whatever else the data
// folder holds, by name.
Files FolderFiles(const stdfs::path& dir) {
  Files files;
  for (const auto& entry : stdfs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    files[entry.path().filename().string()] = s.str();
  }
  return files;
}

// One data folder per case, an environment whose migration is the real one
// on that folder, and the warnings it printed.
class LegacyMigrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_dir_.path();
    env_.data_dir = [this]() -> base::Result<stdfs::path> { return dir_; };
    env_.get_env = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    env_.random_bytes = [](std::span<unsigned char>) -> base::Status { return base::Ok(); };
    env_.warn = [this](std::string_view line) { warnings_.emplace_back(line); };
    env_.migrate_legacy = [this](std::string_view bytes) { return MigrateLegacyLLM(bytes, env_); };
  }

  // A fresh data folder holding `files`.
  void NewFolder(const std::string& name, const Files& files) {
    dir_ = root_ / base::fs::PathFromUtf8(name);
    stdfs::create_directory(dir_);
    for (const auto& [file, bytes] : files)
      std::ofstream(dir_ / base::fs::PathFromUtf8(file), std::ios::binary) << bytes;
    warnings_.clear();
  }

  // Removed after the members below it, which may hold its files open.
  base::testing::ScopedTempDir temp_dir_{"zk-migrate"};

  stdfs::path root_;
  stdfs::path dir_;
  Environment env_;
  std::vector<std::string> warnings_;
};

constexpr char kNoLegacy[] = R"({"server_url": "s"})";

TEST_F(LegacyMigrationTest, LoadMovesEachLegacyShapeIntoTheProviderFiles) {
  struct Case {
    const char* name;
    Files before;  // the folder's files, "config.json" included
    // The three provider files after the first Load; absent: no such file.
    std::optional<std::string> settings;
    std::optional<std::string> auth;
    std::optional<std::string> models;
    std::vector<Matcher<const std::string&>> warnings;
    bool migrated;  // the legacy keys left "config.json"
  } cases[] = {
      {"catalog vendor adopted by base address",
       {{"config.json", R"({"server_url": "s", "llm_active_provider": "work", "llm_providers": [
            {"name": "personal", "vendor": "openai", "api_key": "sk-o", "model": "gpt-5"},
            {"name": "work", "base_url": "https://api.deepseek.com/v1//", "api_key": "sk-d",
             "model": "deepseek-flash", "kind": "openai"}]})"}},
       "{\n  \"defaultProvider\": \"deepseek\",\n  \"defaultModel\": \"deepseek-flash\"\n}\n",
       R"({
  "deepseek": {
    "type": "api_key",
    "key": "sk-d"
  },
  "openai": {
    "type": "api_key",
    "key": "sk-o"
  }
}
)",
       std::nullopt,
       {Eq("warning: proxy override for vendor \"deepseek\" dropped during LLM split (catalog "
           "endpoint wins): https://api.deepseek.com/v1//\n")},
       true},
      {"flat keys adopted next to an existing key",
       {{"config.json", R"({"llm_provider": "router", "llm_api_key": "sk-or",
            "llm_base_url": "https://openrouter.ai/api/v1", "llm_model": "auto",
            "llm_max_tokens": 4096})"},
        {"auth.json", "{\"anthropic\": {\"type\": \"api_key\", \"key\": \"sk-a\"}}"}},
       "{\n  \"defaultProvider\": \"openrouter\",\n  \"defaultModel\": \"auto\"\n}\n",
       R"({
  "anthropic": {
    "type": "api_key",
    "key": "sk-a"
  },
  "openrouter": {
    "type": "api_key",
    "key": "sk-or"
  }
}
)",
       std::nullopt,
       {StartsWith("warning: proxy override for vendor \"openrouter\" dropped")},
       true},
      {"custom provider from the flat keys",
       {{"config.json", R"({"server_url": "s", "llm_api_key": "sk-<local>",
            "llm_base_url": "http://127.0.0.1:11434/v1", "llm_model": "qwen3", "keep": true})"}},
       "{\n  \"defaultProvider\": \"openai_compatible\",\n  \"defaultModel\": \"qwen3\"\n}\n",
       std::nullopt,
       R"({
  "providers": {
    "openai_compatible": {
      "baseUrl": "http://127.0.0.1:11434/v1",
      "api": "openai-completions",
      "apiKey": "sk-\u003clocal\u003e",
      "models": [
        {
          "id": "qwen3"
        }
      ]
    }
  }
}
)",
       {},
       true},
      {"provider list: vendor behind a proxy, custom kinds, the last active name wins",
       {{"config.json", R"({"llm_active_provider": "gw", "llm_providers": [
            {"name": "ds", "vendor": "deepseek", "api_key": "sk-d", "model": "deepseek-v4-pro",
             "base_url": "https://me:pa55@proxy.example:8443/v1?token=t"},
            {"name": "claude", "kind": "anthropic", "base_url": "https://gw.example/a",
             "api_key": "sk-g", "model": "claude-x", "context_window": 200000,
             "headers": {"X-Team": "t", "X-Null": null}},
            {"name": "bare", "model": "m"},
            {"name": "gw", "kind": "ollama", "base_url": "http://10.0.0.1/v1", "model": "a"},
            {"name": "gw", "kind": "vllm", "base_url": "http://10.0.0.2/v1", "model": "b",
             "context_window": null}]})"}},
       "{\n  \"defaultProvider\": \"gw\",\n  \"defaultModel\": \"b\"\n}\n",
       R"({
  "deepseek": {
    "type": "api_key",
    "key": "sk-d"
  }
}
)",
       R"({
  "providers": {
    "claude": {
      "baseUrl": "https://gw.example/a",
      "api": "anthropic-messages",
      "apiKey": "sk-g",
      "models": [
        {
          "id": "claude-x",
          "contextWindow": 200000
        }
      ]
    },
    "gw": {
      "baseUrl": "http://10.0.0.2/v1",
      "api": "vllm",
      "models": [
        {
          "id": "b"
        }
      ]
    }
  }
}
)",
       // The user name and password of the address never reach the output.
       {Eq("warning: proxy override for vendor \"deepseek\" dropped during LLM split (catalog "
           "endpoint wins): https://proxy.example:8443/v1\n")},
       true},
      {"no entry named active: the first is the default",
       {{"config.json", R"({"llm_active_provider": "gone", "llm_providers": [
            {"name": "k", "vendor": "moonshot", "api_key": "sk-m", "model": "kimi-k3"},
            {"name": "n", "vendor": "xai", "api_key": "sk-x"}]})"}},
       "{\n  \"defaultProvider\": \"moonshot\",\n  \"defaultModel\": \"kimi-k3\"\n}\n",
       R"({
  "moonshot": {
    "type": "api_key",
    "key": "sk-m"
  },
  "xai": {
    "type": "api_key",
    "key": "sk-x"
  }
}
)",
       std::nullopt,
       {},
       true},
      {"key only, key name in another letter case",
       {{"config.json", R"({"LLM_API_KEY": "sk-only"})"}},
       "{\n  \"defaultProvider\": \"openai_compatible\",\n  \"defaultModel\": \"\"\n}\n",
       std::nullopt,
       R"({
  "providers": {
    "openai_compatible": {
      "baseUrl": "",
      "api": "openai-completions",
      "apiKey": "sk-only",
      "models": [
        {
          "id": ""
        }
      ]
    }
  }
}
)",
       {},
       true},
      {"flat keys named after a catalog vendor, no address: the vendor's key",
       {{"config.json", R"({"llm_provider": "deepseek", "llm_api_key": "sk-ds"})"}},
       "{\n  \"defaultProvider\": \"deepseek\",\n  \"defaultModel\": \"\"\n}\n",
       R"({
  "deepseek": {
    "type": "api_key",
    "key": "sk-ds"
  }
}
)",
       std::nullopt,
       {},
       true},
      {"model name only: nothing to write, the keys still go",
       {{"config.json", R"({"llm_provider": "openai", "llm_model": "gpt-4o"})"}},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {},
       true},
      {"nothing to migrate",
       {{"config.json", R"({"server_url": "s", "llm_max_tokens": 4096, "llm_providers": []})"}},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {},
       false},
      {"already migrated",
       {{"config.json", kNoLegacy},
        {"settings.json", "{\"defaultProvider\": \"anthropic\", \"defaultModel\": \"m\"}"},
        {"auth.json", "{\"anthropic\": {\"type\": \"api_key\", \"key\": \"sk-a\"}}"}},
       "{\"defaultProvider\": \"anthropic\", \"defaultModel\": \"m\"}",
       "{\"anthropic\": {\"type\": \"api_key\", \"key\": \"sk-a\"}}",
       std::nullopt,
       {},
       false},
      {"legacy value of the wrong type: treated as nothing to migrate",
       {{"config.json", R"({"llm_api_key": "k", "llm_providers": [
            {"name": "x", "api_key": "k", "context_window": 1.5}]})"}},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {},
       false},
      {"entry without a name fails and keeps the legacy keys",
       {{"config.json", R"({"llm_providers": [{"base_url": "http://h/v1", "api_key": "k"}]})"}},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {Eq("warning: LLM three-file migration failed: config: empty provider id\n")},
       false},
      {"unreadable provider file fails and keeps the legacy keys",
       {{"config.json", R"({"llm_api_key": "k", "llm_base_url": "http://h/v1"})"},
        {"auth.json", "{"}},
       std::nullopt,
       "{",
       std::nullopt,
       {StartsWith("warning: LLM three-file migration failed: config: parse auth.json: ")},
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewFolder("case" + std::to_string(n++), c.before);
    base::Result<Config> loaded = Load(env_);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_THAT(warnings_, ElementsAreArray(c.warnings));

    Files after = FolderFiles(dir_);
    auto file = [&](const char* name) -> std::optional<std::string> {
      auto it = after.find(name);
      if (it == after.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(file("settings.json"), c.settings);
    EXPECT_EQ(file("auth.json"), c.auth);
    EXPECT_EQ(file("models.json"), c.models);

    std::string config_text = after.at("config.json");
    if (c.migrated) {
      EXPECT_THAT(config_text, Not(HasSubstr("llm_")));
      EXPECT_THAT(config_text, Not(HasSubstr("LLM_")));
      // Every other key stays.
      base::json::Value before = base::json::Parse(c.before.at("config.json")).value();
      for (const auto& [key, value] : before.AsObject()) {
        if (!base::text::HasPrefixFoldAscii(key, "llm_")) {
          EXPECT_THAT(config_text, HasSubstr("\"" + key + "\""));
        }
      }
    } else {
      EXPECT_EQ(config_text, c.before.at("config.json")) << "rewritten without a migration";
    }

    // Once migrated, later loads leave every file alone; a failed migration
    // is tried again and fails the same way.
    warnings_.clear();
    ASSERT_TRUE(Load(env_));
    EXPECT_EQ(FolderFiles(dir_), after);
    if (c.migrated) {
      EXPECT_THAT(warnings_, ::testing::IsEmpty());
    } else {
      EXPECT_THAT(warnings_, ElementsAreArray(c.warnings));
    }
  }
}

TEST_F(LegacyMigrationTest, ChangesMadeAfterTheMigrationAreNotOverwritten) {
  NewFolder("edit", {{"config.json", R"({"llm_api_key": "k", "llm_base_url": "http://h/v1"})"}});
  ASSERT_TRUE(Load(env_));
  std::string settings = FolderFiles(dir_).at("settings.json");
  ASSERT_THAT(settings, HasSubstr("openai_compatible"));

  std::ofstream(dir_ / "settings.json", std::ios::binary)
      << "{\"defaultProvider\": \"anthropic\", \"defaultModel\": \"\"}";
  ASSERT_TRUE(Load(env_));
  EXPECT_EQ(FolderFiles(dir_).at("settings.json"),
            "{\"defaultProvider\": \"anthropic\", \"defaultModel\": \"\"}");
}

TEST_F(LegacyMigrationTest, WithoutADataFolderTheMigrationFails) {
  std::string text = R"({"llm_api_key": "k"})";
  env_.data_dir = []() -> base::Result<stdfs::path> { return base::Fail("no home folder"); };
  base::Result<bool> migrated = MigrateLegacyLLM(text, env_);
  ASSERT_FALSE(migrated.has_value());
  EXPECT_EQ(migrated.error().message(), "no home folder");
}

TEST_F(LegacyMigrationTest, WarningsNeverShowTheUserInformationOfAnAddress) {
  const char* addresses[] = {
      "https://user:secret@proxy.example/v1",
      "http://user:secret@[::1]:8080/v1?key=secret#secret",
      "user:secret@proxy.example:3128/v1",  // no scheme
      "https://api.openai.com/v1?api_key=secret",
  };
  int n = 0;
  for (const char* address : addresses) {
    SCOPED_TRACE(address);
    NewFolder("redact" + std::to_string(n++), {});
    std::string text = fmt::format(
        R"({{"llm_providers": [{{"name": "p", "vendor": "openai", "base_url": "{}"}}]}})", address);
    ASSERT_TRUE(MigrateLegacyLLM(text, env_).value());
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_THAT(warnings_[0], Not(HasSubstr("secret")));
    EXPECT_THAT(warnings_[0], AnyOf(HasSubstr("proxy.example"), HasSubstr("[::1]:8080/v1\n"),
                                    HasSubstr("api.openai.com/v1\n")));
  }
}

TEST(LegacySettingsTest, DecodesLikeTheOriginalFormat) {
  using internal::DecodeLegacySettings;
  using internal::LegacyProvider;
  using internal::LegacySettings;

  std::optional<LegacySettings> read = DecodeLegacySettings(R"({
      "llm_provider": "a", "LLM_PROVIDER": "b", "llm_model": null, "Llm_Base_Url": "u",
      "llm_max_tokens": -1, "other": [1],
      "llm_providers": [null, {"NAME": "n", "context_window": 8192, "headers": null,
                               "unknown": {}}]})");
  ASSERT_TRUE(read);
  LegacySettings want;
  want.provider = "b";
  want.base_url = "u";
  want.providers = {LegacyProvider{}, LegacyProvider{.name = "n", .context_window = 8192}};
  EXPECT_EQ(*read, want);
  EXPECT_FALSE(read->Empty());

  EXPECT_TRUE(DecodeLegacySettings("null").value().Empty());
  EXPECT_TRUE(DecodeLegacySettings(R"({"llm_max_tokens": 5, "llm_providers": null})")->Empty());

  const char* unreadable[] = {
      "",
      "[]",
      R"({"llm_api_key": 5})",
      R"({"llm_max_tokens": 1.0})",
      R"({"llm_max_tokens": "4096"})",
      R"({"llm_providers": {}})",
      R"({"llm_providers": ["x"]})",
      R"({"llm_providers": [{"context_window": 99999999999999999999}]})",
      R"({"llm_providers": [{"headers": {"a": 1}}]})",
      R"({"llm_providers": [{"headers": []}]})",
  };
  for (const char* text : unreadable) {
    EXPECT_FALSE(DecodeLegacySettings(text)) << text;
  }
}

TEST(LegacyMigrationEnvironmentTest, TheSystemEnvironmentMigrates) {
  EXPECT_TRUE(Environment::System().migrate_legacy != nullptr);
}

}  // namespace
}  // namespace desktop::config
