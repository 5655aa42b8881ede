#include "clients/agent/desktop/services/settings/config_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/testing/owner_only.h"
#include "base/testing/temp_dir.h"
#include "clients/agent/desktop/internal/paths/paths.h"
#include "clients/agent/desktop/services/account/masked_token.h"
#include "clients/agent/desktop/services/bridge/dispatcher.h"
#include "clients/agent/desktop/services/testing/settings_env.h"
#include "pkg/apipath/rest_url.h"

namespace desktop::services {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kToken[] = "tok-3f9a1c-signed-in";
constexpr char kSecret[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A data folder with a settings file, a home folder for working folders and
// the service bound on a dispatcher, as the page reaches it.
class ConfigServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_cwd_ = fs::current_path(); }
  void TearDown() override { fs::current_path(saved_cwd_); }

  std::unique_ptr<ConfigService> Make() {
    ConfigServiceOptions options;
    options.env = testing::SettingsEnv(data_.path());
    paths::Environment home_env;
    home_env.home_dir = [this]() -> base::Result<fs::path> { return home_.path(); };
    home_env.user_config_dir = [this]() -> base::Result<fs::path> { return home_.Path(".config"); };
    home_env.warn = [](std::string_view) {};
    folders_ = std::make_shared<paths::Folders>(home_env);
    options.apply_working_dir = [folders = folders_](std::string_view setting) {
      return folders->ApplyWorkingDir(setting);
    };
    auto service = std::make_unique<ConfigService>(std::move(options));
    dispatcher_ = std::make_unique<Dispatcher>();
    RegisterConfigService(*dispatcher_, *service);
    return service;
  }

  std::string Call(std::string_view method, std::string_view args = "[]") {
    auto reply = dispatcher_->Dispatch("ConfigService", method, args);
    EXPECT_TRUE(reply.has_value()) << method << ": " << reply.error().message();
    return reply.value_or("");
  }

  std::string File() const { return data_.Read("config.json"); }
  base::json::Value FileJson() const { return base::json::Parse(File()).value(); }

  base::testing::ScopedTempDir data_;
  base::testing::ScopedTempDir home_;
  std::shared_ptr<paths::Folders> folders_;
  std::unique_ptr<Dispatcher> dispatcher_;
  fs::path saved_cwd_;
};

TEST_F(ConfigServiceTest, SecretsNeverReachThePageAndSurviveItsWriteBack) {
  data_.Write("config.json", fmt::format(R"({{"server_url":"https://p.example","auth_token":"{}",)"
                                         R"("secret_key":"{}","username":"ana"}})",
                                         kToken, kSecret));
  auto service = Make();
  std::string record = Call("GetConfig");
  EXPECT_THAT(record, Not(HasSubstr(kToken)));
  EXPECT_THAT(record, Not(HasSubstr(kSecret)));
  EXPECT_THAT(record, Not(HasSubstr("secret_key")));
  EXPECT_THAT(record, HasSubstr(fmt::format(R"("auth_token":"{}")", kMaskedToken)));

  // The page writes its record back whole, as it does after every change.
  auto parsed = base::json::Parse(record).value();
  parsed.AsObject().Set("username", "ana2");
  Call("SaveConfig", "[" + base::json::Write(parsed) + "]");
  EXPECT_EQ(FileJson()["auth_token"].AsString(), kToken);
  EXPECT_EQ(FileJson()["secret_key"].AsString(), kSecret);
  EXPECT_EQ(FileJson()["username"].AsString(), "ana2");

  // A secret sent by the page is not taken; a token it sends is.
  parsed.AsObject().Set("secret_key", "ff");
  parsed.AsObject().Set("auth_token", "tok-new");
  Call("SaveConfig", "[" + base::json::Write(parsed) + "]");
  EXPECT_EQ(FileJson()["secret_key"].AsString(), kSecret);
  EXPECT_EQ(FileJson()["auth_token"].AsString(), "tok-new");

  // Sign-out: an empty token clears the stored one.
  parsed.AsObject().Set("auth_token", "");
  Call("SaveConfig", "[" + base::json::Write(parsed) + "]");
  EXPECT_EQ(FileJson().Find("auth_token")->AsString(), "");
  EXPECT_EQ(FileJson()["secret_key"].AsString(), kSecret);
  EXPECT_THAT(Call("GetConfig"), HasSubstr(R"("auth_token":"")"));
  EXPECT_TRUE(base::testing::IsOwnerOnlyFile(data_.Path("config.json")));
}

TEST_F(ConfigServiceTest, UnknownKeysPassThroughARoundTrip) {
  data_.Write("config.json", R"({"lang":"en","future_panel":{"width":3,"docked":true}})");
  auto service = Make();
  std::string record = Call("GetConfig");
  EXPECT_THAT(record, HasSubstr(R"("future_panel":{"width":3,"docked":true})"));
  Call("SaveConfig", "[" + record + "]");
  EXPECT_EQ(base::json::Write(FileJson()["future_panel"]), R"({"width":3,"docked":true})");
}

TEST_F(ConfigServiceTest, AnUnparsableFileGivesFirstRunSettingsUntilASaveReplacesIt) {
  data_.Write("config.json", "{ not json");
  auto service = Make();
  auto record = base::json::Parse(Call("GetConfig")).value();
  EXPECT_EQ(record["server_url"].AsString(), apipath::ProductionServerURL());
  EXPECT_TRUE(record["mcp_auto"].AsBool());
  EXPECT_EQ(record["tts_model"].AsString(), "tts-1");
  EXPECT_EQ(File(), "{ not json") << "reading changes nothing";

  record.AsObject().Set("lang", "en");
  Call("SaveConfig", "[" + base::json::Write(record) + "]");
  auto saved = FileJson();
  EXPECT_EQ(saved["lang"].AsString(), "en");
  EXPECT_EQ(saved["tts_model"].AsString(), "tts-1");
}

TEST_F(ConfigServiceTest, WorkingFolders) {
  data_.Write("config.json", R"({"lang":"zh"})");
  home_.Write("a-file", "x");
  auto service = Make();
  const std::string before = File();

  // A folder below a file cannot be made: refused, nothing written or entered.
  fs::path cwd = fs::current_path();
  auto refused = dispatcher_->Dispatch("ConfigService", "SaveConfig",
                                       R"([{"lang":"en","working_directory":"a-file/sub"}])");
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error().message(), StartsWith(std::string(kWorkingDirUnusable) + ": "));
  EXPECT_EQ(File(), before);
  EXPECT_EQ(fs::current_path(), cwd);
  EXPECT_THAT(Call("GetConfig"), HasSubstr(R"("lang":"zh")"));

  // Relative folders are taken inside the home folder and entered.
  Call("SaveConfig", R"([{"working_directory":"projects/maths"}])");
  EXPECT_EQ(Call("GetWorkingDir"),
            base::json::Quote(home_.Path("projects/maths").make_preferred().string()));
  // Blank means the data folder's workspace, below the home folder here.
  Call("SaveConfig", R"([{"working_directory":""}])");
  EXPECT_EQ(fs::current_path(), home_.Path(".zendro-agent/workspace"));
}

TEST_F(ConfigServiceTest, ArgumentsThatAreNoRecordAreRefused) {
  auto service = Make();
  EXPECT_FALSE(dispatcher_->Dispatch("ConfigService", "SaveConfig", R"(["text"])").has_value());
  EXPECT_FALSE(
      dispatcher_->Dispatch("ConfigService", "SaveConfig", R"([{"is_admin":"yes"}])").has_value());
  EXPECT_FALSE(fs::exists(data_.Path("config.json")));
}

}  // namespace
}  // namespace desktop::services
