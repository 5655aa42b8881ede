#include "clients/agent/desktop/internal/config/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "base/fs/io.h"
#include "base/fs/open_file.h"
#include "base/fs/utf8_path.h"
#include "base/json/reader.h"
#include "base/testing/owner_only.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"
#include "pkg/apipath/rest_url.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace desktop::config {
namespace {

using ::base::testing::IsOk;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
namespace stdfs = std::filesystem;

// A data folder of its own, a fake environment and a counting random source.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_dir_.path();
    env_.data_dir = [this]() -> base::Result<stdfs::path> { return dir_; };
    env_.get_env = [this](const std::string& name) -> std::optional<std::string> {
      auto it = vars_.find(name);
      if (it == vars_.end()) return std::nullopt;
      return it->second;
    };
    env_.random_bytes = [this](std::span<unsigned char> out) -> base::Status {
      ++random_calls_;
      for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(0xA0 + i);
      return base::Ok();
    };
    env_.warn = [this](std::string_view line) { warnings_.emplace_back(line); };
  }

  stdfs::path file() const { return dir_ / "config.json"; }
  void WriteRaw(const std::string& text) { std::ofstream(file(), std::ios::binary) << text; }
  std::string ReadRaw() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Removed after the members below it, which may hold its files open.
  base::testing::ScopedTempDir temp_dir_{"zk-config"};

  stdfs::path dir_;
  Environment env_;
  std::map<std::string, std::string> vars_;
  std::vector<std::string> warnings_;
  int random_calls_ = 0;
};

// Every key written, in the file's order, with text that needs escaping.
constexpr char kGoldenFull[] = R"({
  "server_url": "https://p.example/api",
  "auth_token": "tok\u003c\u0026\u003e",
  "username": "李雷",
  "email": "l@example.com",
  "is_admin": true,
  "mcp_server_url": "http://127.0.0.1:9/mcp",
  "mcp_token": "m",
  "mcp_auto": false,
  "embedding_provider": "openai",
  "embedding_api_key": "ek",
  "embedding_model": "text-embedding-3-small",
  "embedding_base_url": "https://e.example/v1",
  "image_provider": "openai_compatible",
  "image_api_key": "ik",
  "image_model": "dall-e-3",
  "image_base_url": "https://api.openai.com/v1",
  "tts_provider": "openai_compatible",
  "tts_api_key": "",
  "tts_model": "tts-1",
  "tts_base_url": "https://api.openai.com/v1",
  "working_directory": "~/work",
  "custom_rules": "line one\nline \"two\"\t\u2028",
  "lang": "en",
  "disabled_tools": [
    "run",
    "write"
  ],
  "disabled_skills": [
    "docx"
  ],
  "secret_key": "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff",
  "nudge_enabled": false,
  "nudge_session_id": "sess_1-abc",
  "nudge_accepted": {
    "Z1": "sess_z",
    "a2": "sess_a",
    "b1": "sess_b"
  },
  "nudge_accepted_order": [
    "b1",
    "a2",
    "Z1"
  ],
  "nudge_last_id": "n3",
  "nudge_seen_id": "n2",
  "close_hint_shown": true,
  "future_setting": {
    "z": 1.50,
    "a": [
      12345678901234567890
    ]
  }
})";

Config FullRecord() {
  Config c;
  c.server_url = "https://p.example/api";
  c.auth_token = "tok<&>";
  c.username = "李雷";
  c.email = "l@example.com";
  c.is_admin = true;
  c.mcp_server_url = "http://127.0.0.1:9/mcp";
  c.mcp_token = "m";
  c.embedding_provider = "openai";
  c.embedding_api_key = "ek";
  c.embedding_model = "text-embedding-3-small";
  c.embedding_base_url = "https://e.example/v1";
  c.image_provider = "openai_compatible";
  c.image_api_key = "ik";
  c.image_model = "dall-e-3";
  c.image_base_url = "https://api.openai.com/v1";
  c.tts_provider = "openai_compatible";
  c.tts_model = "tts-1";
  c.tts_base_url = "https://api.openai.com/v1";
  c.working_directory = "~/work";
  c.custom_rules = "line one\nline \"two\"\t\u2028";
  c.lang = "en";
  c.disabled_tools = {"run", "write"};
  c.disabled_skills = {"docx"};
  c.secret_key = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  c.nudge_enabled = false;
  c.nudge_session_id = "sess_1-abc";
  c.nudge_accepted = {{"b1", "sess_b"}, {"a2", "sess_a"}, {"Z1", "sess_z"}};
  c.nudge_accepted_order = {"b1", "a2", "Z1"};
  c.nudge_last_id = "n3";
  c.nudge_seen_id = "n2";
  c.close_hint_shown = true;
  c.other_keys.Set("future_setting",
                   base::json::Parse(R"({"z": 1.50, "a": [12345678901234567890]})").value());
  return c;
}

TEST_F(ConfigTest, SavedFileIsByteExactAndOwnerOnly) {
  ASSERT_TRUE(FullRecord().Save(env_));
  EXPECT_EQ(ReadRaw(), kGoldenFull);
  EXPECT_TRUE(base::testing::IsOwnerOnlyFile(file()));
  base::Result<Config> loaded = Load(env_);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(*loaded, FullRecord());
}

TEST_F(ConfigTest, FirstRunDefaultsWriteOnlyTheTwentyFixedKeys) {
  Config defaults = Defaults();
  defaults.server_url = "https://p.example";  // the built-in address is a build setting
  ASSERT_TRUE(defaults.Save(env_));
  EXPECT_EQ(ReadRaw(), R"({
  "server_url": "https://p.example",
  "auth_token": "",
  "username": "",
  "email": "",
  "is_admin": false,
  "mcp_server_url": "",
  "mcp_token": "",
  "mcp_auto": true,
  "embedding_provider": "",
  "embedding_api_key": "",
  "embedding_model": "",
  "embedding_base_url": "",
  "image_provider": "openai_compatible",
  "image_api_key": "",
  "image_model": "dall-e-3",
  "image_base_url": "https://api.openai.com/v1",
  "tts_provider": "openai_compatible",
  "tts_api_key": "",
  "tts_model": "tts-1",
  "tts_base_url": "https://api.openai.com/v1"
})");
}

TEST_F(ConfigTest, MissingFileGivesDefaultsAndWritesNothing) {
  base::Result<Config> loaded = Load(env_);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->server_url, apipath::ProductionServerURL());
  EXPECT_TRUE(loaded->mcp_auto);
  EXPECT_EQ(loaded->image_provider, "openai_compatible");
  EXPECT_EQ(loaded->tts_provider, "openai_compatible");
  EXPECT_EQ(loaded->image_model, "dall-e-3");
  EXPECT_EQ(loaded->tts_model, "tts-1");
  EXPECT_EQ(loaded->image_base_url, "https://api.openai.com/v1");
  EXPECT_FALSE(loaded->nudge_enabled.has_value());
  EXPECT_FALSE(stdfs::exists(file()));
}

TEST_F(ConfigTest, ExistingFileGetsNoDefaults) {
  WriteRaw("{}");
  base::Result<Config> loaded = Load(env_);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, Config());
  EXPECT_FALSE(loaded->mcp_auto);
  EXPECT_EQ(loaded->image_provider, "");
}

TEST_F(ConfigTest, UnreadableOrMalformedFilesFailNamingTheStep) {
  struct Case {
    std::string text;
    std::string prefix;
  } cases[] = {
      {"", "failed to parse config: "},
      {"{\"server_url\": ", "failed to parse config: "},
      {"[1]", "failed to parse config: "},
      {R"({"is_admin": "yes"})", "failed to parse config: "},
      {R"({"disabled_tools": ["a", 1]})", "failed to parse config: "},
      {R"({"nudge_accepted": {"n": 5}})", "failed to parse config: "},
      {R"({"server_url": 8080})", "failed to parse config: "},
  };
  for (const Case& c : cases) {
    WriteRaw(c.text);
    base::Result<Config> loaded = Load(env_);
    ASSERT_FALSE(loaded) << c.text;
    EXPECT_THAT(loaded.error().message(), StartsWith(c.prefix)) << c.text;
  }
  stdfs::remove(file());
  stdfs::create_directory(file());
  base::Result<Config> dir = Load(env_);
  ASSERT_FALSE(dir);
  EXPECT_THAT(dir.error().message(), StartsWith("failed to read config: "));
}

TEST_F(ConfigTest, ReadingMatchesKeysLikeTheStandardDecoder) {
  WriteRaw(R"({"SERVER_URL": "a", "Lang": "zh", "nudge_enabled": null, "mcp_auto": null,
               "disabled_skills": null, "username": "u", "username": "v"})");
  base::Result<Config> loaded = Load(env_);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->server_url, "a");
  EXPECT_EQ(loaded->lang, "zh");
  EXPECT_EQ(loaded->username, "v");
  EXPECT_FALSE(loaded->nudge_enabled.has_value());
  EXPECT_TRUE(loaded->other_keys.empty());
}

TEST_F(ConfigTest, UnknownKeysSurviveLoadAndSave) {
  WriteRaw(R"({"newer_feature": {"b": 1.50, "a": "<x>"}, "server_url": "s",
               "llm_api_key": "k", "nudge_enabled": true})");
  base::Result<Config> loaded = Load(env_);
  ASSERT_TRUE(loaded);
  loaded->lang = "en";
  ASSERT_TRUE(loaded->Save(env_));
  base::json::Value saved = base::json::Parse(ReadRaw()).value();
  ASSERT_NE(saved.Find("newer_feature"), nullptr);
  EXPECT_EQ(*saved.Find("newer_feature"), base::json::Parse(R"({"b": 1.50, "a": "<x>"})").value());
  EXPECT_EQ(saved.Find("llm_api_key")->AsString(), "k");  // kept until migrated
  EXPECT_EQ(saved.Find("lang")->AsString(), "en");
  EXPECT_THAT(ReadRaw(), HasSubstr("\"b\": 1.50"));
  EXPECT_THAT(ReadRaw(), HasSubstr("\"a\": \"\\u003cx\\u003e\""));
}

TEST_F(ConfigTest, NudgeEnabledHasThreeStates) {
  struct Case {
    std::optional<bool> value;
    const char* line;  // nullptr: the key is left out
  } cases[] = {{std::nullopt, nullptr},
               {false, "\"nudge_enabled\": false"},
               {true, "\"nudge_enabled\": true"}};
  for (const Case& c : cases) {
    Config config;
    config.nudge_enabled = c.value;
    ASSERT_TRUE(config.Save(env_));
    if (c.line == nullptr) {
      EXPECT_THAT(ReadRaw(), ::testing::Not(HasSubstr("nudge_enabled")));
    } else {
      EXPECT_THAT(ReadRaw(), HasSubstr(c.line));
    }
    EXPECT_EQ(Load(env_).value().nudge_enabled, c.value);
  }
}

TEST_F(ConfigTest, SaveMakesAnExistingFileOwnerOnly) {
  WriteRaw("{}");
#ifndef _WIN32
  ::chmod(file().c_str(), 0644);
#endif
  if (base::testing::AccessListsAreKept()) {
    ASSERT_FALSE(base::testing::IsOwnerOnlyFile(file()));
  }
  ASSERT_TRUE(Config().Save(env_));
  EXPECT_TRUE(base::testing::IsOwnerOnlyFile(file()));
}

// The data folder below a user folder named in any script.
TEST_F(ConfigTest, NonAsciiDataFolder) {
  const stdfs::path folder = dir_ / base::fs::PathFromUtf8("Zoë 李雷") / "zendro-agent";
  env_.data_dir = [&]() -> base::Result<stdfs::path> { return folder; };
  Config config;
  config.username = "李雷";
  ASSERT_THAT(config.Save(env_), IsOk());
  EXPECT_TRUE(stdfs::exists(folder / "config.json"));
  EXPECT_TRUE(base::testing::IsOwnerOnlyFile(folder / "config.json"));
  base::Result<Config> loaded = Load(env_);
  ASSERT_THAT(loaded, IsOk());
  EXPECT_EQ(loaded->username, "李雷");
}

// A save while another handle holds the file (a reader of another copy of
// the program, a backup tool) replaces it whole or not at all: POSIX and
// Windows with POSIX rename semantics replace it, older Windows (and Wine)
// refuse, and then the error names the step and the old file stays, with no
// temporary left. The reader keeps the bytes it opened; once it is gone the
// save goes through.
TEST_F(ConfigTest, SaveWhileAnotherHandleHoldsTheFileIsWholeOrNothing) {
  Config config;
  config.lang = "en";
  ASSERT_THAT(config.Save(env_), IsOk());
  const std::string before = ReadRaw();
  auto set_lang = [&](const char* lang) {
    return Update(
        [lang](Config& c) {
          c.lang = lang;
          return base::Ok();
        },
        env_);
  };
  base::Result<base::fs::ScopedFd> reader = base::fs::OpenForReading(file());
  ASSERT_THAT(reader, IsOk());
  base::Result<Config> held = set_lang("zh");
#ifndef _WIN32
  ASSERT_THAT(held, IsOk());
#endif
  EXPECT_EQ(base::fs::ReadAll(reader->get()), before);
  if (held) {
    EXPECT_EQ(Load(env_).value().lang, "zh");
  } else {
    EXPECT_THAT(held.error().message(), StartsWith("failed to write config: "));
    EXPECT_EQ(ReadRaw(), before);
  }
  *reader = base::fs::ScopedFd();
  ASSERT_THAT(set_lang("fr"), IsOk());
  EXPECT_EQ(Load(env_).value().lang, "fr");
  EXPECT_TRUE(base::testing::IsOwnerOnlyFile(file()));
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(dir_)) {
    names.push_back(base::fs::Utf8FromPath(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre(".config.json.lock", "config.json"));
}

TEST_F(ConfigTest, SaveCreatesAMissingFolder) {
  stdfs::path nested = dir_ / "a" / "b";
  env_.data_dir = [&]() -> base::Result<stdfs::path> { return nested; };
  ASSERT_TRUE(Config().Save(env_));
  EXPECT_TRUE(stdfs::exists(nested / "config.json"));
}

TEST_F(ConfigTest, SaveIntoAFileInTheWayFailsNamingTheStep) {
  WriteRaw("not a folder");
  env_.data_dir = [&]() -> base::Result<stdfs::path> { return file(); };
  base::Status saved = Config().Save(env_);
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error().message(), StartsWith("failed to create config dir: "));
}

TEST_F(ConfigTest, WithoutADataFolderTheFileLivesBelowTheCurrentDirectory) {
  stdfs::path start = stdfs::current_path();
  stdfs::current_path(dir_);
  env_.data_dir = []() -> base::Result<stdfs::path> { return base::Fail("no home"); };
  EXPECT_EQ(FilePath(env_), stdfs::path("zendro-agent") / "config.json");
  base::Status saved = Config().Save(env_);
  stdfs::current_path(start);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(stdfs::exists(dir_ / "zendro-agent" / "config.json"));
}

TEST_F(ConfigTest, MemorySecretPrefersTheFileThenTheVariable) {
  Config config;
  EXPECT_EQ(config.MemorySecret(env_), "");
  vars_[kSecretKeyVariable] = "from-env";
  EXPECT_EQ(config.MemorySecret(env_), "from-env");
  config.secret_key = "from-file";
  EXPECT_EQ(config.MemorySecret(env_), "from-file");
}

TEST_F(ConfigTest, EnsureSecretKeyGeneratesOnlyWithoutAnySecret) {
  vars_[kSecretKeyVariable] = "from-env";
  Config with_variable;
  ASSERT_TRUE(with_variable.EnsureSecretKey(env_));
  EXPECT_EQ(with_variable.secret_key, "");
  EXPECT_FALSE(stdfs::exists(file()));
  EXPECT_EQ(random_calls_, 0);

  vars_[kSecretKeyVariable] = "";  // set but empty counts as unset
  Config fresh;
  ASSERT_TRUE(fresh.EnsureSecretKey(env_));
  EXPECT_EQ(fresh.secret_key, "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf");
  EXPECT_EQ(Load(env_).value().secret_key, fresh.secret_key);
  EXPECT_TRUE(base::testing::IsOwnerOnlyFile(file()));

  ASSERT_TRUE(fresh.EnsureSecretKey(env_));
  EXPECT_EQ(random_calls_, 1);
}

TEST_F(ConfigTest, EnsureSecretKeyFailures) {
  env_.random_bytes = [](std::span<unsigned char>) -> base::Status {
    return base::Fail("entropy gone");
  };
  Config config;
  base::Status ensured = config.EnsureSecretKey(env_);
  ASSERT_FALSE(ensured);
  EXPECT_EQ(ensured.error().message(), "generate secret: entropy gone");

  env_.random_bytes = [](std::span<unsigned char> out) -> base::Status {
    for (unsigned char& b : out) b = 1;
    return base::Ok();
  };
  WriteRaw("x");
  env_.data_dir = [&]() -> base::Result<stdfs::path> { return file(); };  // cannot be a folder
  base::Status unsaved = config.EnsureSecretKey(env_);
  ASSERT_FALSE(unsaved);
  EXPECT_THAT(unsaved.error().message(), StartsWith("failed to create config dir: "));
  // Nothing may be encrypted with a secret that was never stored.
  EXPECT_EQ(config.secret_key, "");
}

TEST_F(ConfigTest, CopyLoadedBeforeTheSecretExistedNeverLosesIt) {
  Config page_copy = Load(env_).value();  // loaded at start-up, before the secret
  Config bootstrap = Load(env_).value();
  ASSERT_TRUE(bootstrap.EnsureSecretKey(env_));
  ASSERT_FALSE(bootstrap.secret_key.empty());

  page_copy.lang = "en";
  ASSERT_TRUE(page_copy.Save(env_));
  Config reread = Load(env_).value();
  EXPECT_EQ(reread.secret_key, bootstrap.secret_key);
  EXPECT_EQ(reread.lang, "en");

  // Ensuring on the old copy adopts the stored secret instead of replacing it.
  ASSERT_TRUE(page_copy.EnsureSecretKey(env_));
  EXPECT_EQ(page_copy.secret_key, bootstrap.secret_key);
  EXPECT_EQ(random_calls_, 1);
}

TEST_F(ConfigTest, LegacyMigrationHookDecidesWhetherTheLegacyKeysGo) {
  const std::string file_text =
      R"({"server_url": "s", "llm_api_key": "k", "llm_providers": [], "keep": 1})";
  struct Case {
    const char* name;
    base::Result<bool> outcome;
    bool legacy_kept;
    bool rewritten;
    std::vector<std::string> warnings;
  } cases[] = {
      {"migrated", true, false, true, {}},
      {"nothing to migrate", false, true, false, {}},
      {"failed",
       base::Result<bool>(base::Fail("disk full")),
       true,
       false,
       {"warning: LLM three-file migration failed: disk full\n"}},
  };
  for (const Case& c : cases) {
    WriteRaw(file_text);
    warnings_.clear();
    std::string seen;
    env_.migrate_legacy = [&](std::string_view bytes) {
      seen = std::string(bytes);
      return c.outcome;
    };
    base::Result<Config> loaded = Load(env_);
    ASSERT_TRUE(loaded) << c.name;
    EXPECT_EQ(seen, file_text) << c.name;
    EXPECT_EQ(loaded->other_keys.Contains("llm_api_key"), c.legacy_kept) << c.name;
    EXPECT_TRUE(loaded->other_keys.Contains("keep")) << c.name;
    EXPECT_EQ(ReadRaw() != file_text, c.rewritten) << c.name;
    if (c.rewritten) {
      EXPECT_THAT(ReadRaw(), ::testing::Not(HasSubstr("llm_"))) << c.name;
      EXPECT_THAT(ReadRaw(), HasSubstr("\"keep\": 1")) << c.name;
    }
    EXPECT_EQ(warnings_, c.warnings) << c.name;
  }
}

TEST_F(ConfigTest, LegacyRewriteFailureIsOnlyAWarning) {
  WriteRaw(R"({"llm_api_key": "k"})");
  env_.migrate_legacy = [&](std::string_view) -> base::Result<bool> {
    // A folder where the file was cannot be replaced by the rewrite.
    stdfs::remove(file());
    stdfs::create_directory(file());
    return true;
  };
  base::Result<Config> loaded = Load(env_);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_THAT(warnings_[0], StartsWith("warning: LLM migrated but config rewrite failed: "
                                       "failed to write config: "));
}

// Readers load the file while writers replace it, as the hub's services do:
// on Windows a reader's handle refuses the replace for a moment, which must
// neither fail an update nor lose one.
TEST_F(ConfigTest, ConcurrentUpdatesAndLoadsKeepEveryWritersChange) {
  ASSERT_THAT(Config{}.Save(env_), IsOk());
  constexpr int kWriters = 16;
  constexpr int kUpdatesEach = 4;
  std::atomic<int> writers_left{kWriters};
  std::vector<std::thread> threads;
  for (int r = 0; r < 4; ++r) {
    threads.emplace_back([&] {
      // At least one load, however fast the writers are.
      do {
        EXPECT_THAT(Load(env_), IsOk());
      } while (writers_left.load() > 0);
    });
  }
  for (int i = 0; i < kWriters; ++i) {
    threads.emplace_back([&, i] {
      for (int n = 0; n < kUpdatesEach; ++n) {
        std::string tool = "tool" + std::to_string(i) + "." + std::to_string(n);
        base::Result<Config> saved = Update(
            [&](Config& config) {
              config.disabled_tools.push_back(tool);
              return base::Ok();
            },
            env_);
        EXPECT_THAT(saved, IsOk()) << tool;
      }
      --writers_left;
    });
  }
  for (std::thread& thread : threads) thread.join();
  base::Result<Config> loaded = Load(env_);
  ASSERT_THAT(loaded, IsOk());
  EXPECT_EQ(loaded->disabled_tools.size(), size_t{kWriters * kUpdatesEach});
  EXPECT_TRUE(base::testing::IsOwnerOnlyFile(file()));
}

// Temporaries of writes cut short may hold the memory secret or keys: loading
// and each save remove those of the settings file (regular files of its own
// naming only; links are never followed), so at most one write's temporary
// exists at a time.
TEST_F(ConfigTest, LeftoverTemporariesAreRemovedOnLoadAndBeforeEachSave) {
  base::testing::ScopedTempDir outside("zk-config-outside");
  stdfs::path target = outside.Write("target", "secret elsewhere");
  WriteRaw("{}");
  auto plant = [&] {
    for (const char* name : {".config.json.tmp-AbC123", ".config.json.tmp-zzzzzz"}) {
      std::ofstream(dir_ / base::fs::PathFromUtf8(name)) << R"({"secret_key":"stale"})";
    }
  };
  plant();
  std::ofstream(dir_ / ".config.json.tmp-short") << "kept";
  std::ofstream(dir_ / ".other.json.tmp-AbC123") << "kept";
  // Windows lets few users make links (and Wine none): the link's part of
  // the test runs where one can be made.
  std::error_code link_error;
  stdfs::create_symlink(target, dir_ / ".config.json.tmp-LiNk00", link_error);
  const bool linked = !link_error;
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : stdfs::directory_iterator(dir_)) {
      std::string name = e.path().filename().string();
      if (name.find(".tmp-") != std::string::npos) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  std::vector<std::string> kept = {".config.json.tmp-short", ".other.json.tmp-AbC123"};
  if (linked) kept.insert(kept.begin(), ".config.json.tmp-LiNk00");

  ASSERT_THAT(Load(env_), IsOk());
  EXPECT_EQ(names(), kept);
  plant();
  ASSERT_TRUE(Config().Save(env_));
  EXPECT_EQ(names(), kept);
  plant();
  ASSERT_THAT(Update([](Config&) { return base::Ok(); }, env_), IsOk());
  EXPECT_EQ(names(), kept);
  EXPECT_EQ(outside.Read("target"), "secret elsewhere");
  if (linked) {
    EXPECT_TRUE(stdfs::is_symlink(dir_ / ".config.json.tmp-LiNk00"));
  }
}

#ifndef _WIN32
constexpr char kChildFolderVariable[] = "ZK_DESKTOP_CONFIG_CHILD_FOLDER";

// Run as a child process by the test below: saves a new memory secret into
// the folder until it is killed.
TEST(ConfigChildProcess, SavesForever) {
  const char* folder = std::getenv(kChildFolderVariable);
  if (folder == nullptr) GTEST_SKIP() << "runs only as a child of the test below";
  Environment env;
  env.data_dir = [folder]() -> base::Result<stdfs::path> { return base::fs::PathFromUtf8(folder); };
  Config config;
  for (int i = 0;; ++i) {
    config.secret_key = std::to_string(i) + std::string(60, 'f');
    ASSERT_THAT(config.Save(env), IsOk());
  }
}

TEST_F(ConfigTest, KilledSaveLeavesNoTemporaryForTheNextLoad) {
  std::string self = stdfs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=ConfigChildProcess.SavesForever";
  std::string folder_var = std::string(kChildFolderVariable) + "=" + dir_.string();
  std::vector<char*> env = {folder_var.data()};
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  env.push_back(nullptr);
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = -1;
  ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, env.data()), 0);
  auto temporaries = [&] {
    size_t n = 0;
    for (const auto& e : stdfs::directory_iterator(dir_)) {
      n += e.path().filename().string().starts_with(".config.json.tmp-");
    }
    return n;
  };
  // Stops the child whenever a temporary is seen, and kills it when the
  // temporary is still there once it stands still.
  bool caught = false;
  for (int look = 0; look < 1'000'000 && !caught; ++look) {
    if (temporaries() == 0) {
      std::this_thread::yield();
      continue;
    }
    ::kill(child, SIGSTOP);
    int status = 0;
    ::waitpid(child, &status, WUNTRACED);
    if (temporaries() > 0) {
      caught = true;
    } else {
      ::kill(child, SIGCONT);
    }
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(caught) << "no save was caught with its temporary file";
  ASSERT_EQ(temporaries(), 1u);

  ASSERT_THAT(Load(env_), IsOk());
  EXPECT_EQ(temporaries(), 0u);
}
#endif

TEST_F(ConfigTest, FailedUpdateWritesNothing) {
  WriteRaw("{\"lang\": \"en\"}");
  const std::string before = ReadRaw();
  base::Result<Config> saved = Update(
      [](Config& config) -> base::Status {
        config.lang = "zh";
        return base::Fail(base::Error("refused"));
      },
      env_);
  ASSERT_THAT(saved, Not(IsOk()));
  EXPECT_EQ(saved.error().message(), "refused");
  EXPECT_EQ(ReadRaw(), before);
}

}  // namespace
}  // namespace desktop::config
