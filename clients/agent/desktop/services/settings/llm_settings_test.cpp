// The model settings calls and the built-in provider entry over real provider
// settings files in a temporary data folder.
#include "clients/agent/desktop/services/settings/llm_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json/writer.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"
#include "clients/agent/desktop/services/settings/builtin_gateway.h"
#include "engine/catalog/catalog.h"
#include "engine/config/store.h"

namespace desktop::services {
namespace {

using base::testing::IsOk;
using ::testing::HasSubstr;
using ::testing::Not;

// EnsureBuiltinProvider copies this address and key into the "vorn" entry, so the golden JSON
// below repeats both texts and has to change with them.
const GatewaySettings kGateway{"http://127.0.0.1:9/v1", "gw-0123456789abcdefghijkl"};

// Taking the vendor from the catalog keeps these tests independent of any vendor's name. The
// catalog must not be empty, since front() needs an element.
std::string FirstVendor() { return engine::catalog::Vendors().front().name; }

// Fixture whose provider files live in a temporary folder. Tests write files or call the settings,
// then look at the result through a newly opened store or the raw file text.
class ProviderFilesTest : public ::testing::Test {
 protected:
  // The lambda holds the fixture's `this` and asks dir_ for its path only when it is called, so
  // copies of options_ may not be used after the fixture is gone.
  ProviderFilesTest() {
    options_.data_dir = [this]() -> base::Result<std::filesystem::path> { return dir_.path(); };
  }

  // Opens a new store on each call, so the checks see what reached the files and not the state of
  // an object held since before the save.
  std::unique_ptr<engine::config::Store> Open() {
    auto store = OpenLLMConfig(options_);
    EXPECT_THAT(store, IsOk());
    return std::move(store).value();
  }
  // Joins the raw text of the three provider files, so that one comparison of before and after
  // shows whether a call touched any of them. A file not yet written reads as empty text.
  std::string Files() const {
    return dir_.Read("settings.json") + "|" + dir_.Read("auth.json") + "|" +
           dir_.Read("models.json");
  }
  LLMSettings Settings() {
    return LLMSettings(options_, [this]() -> base::Status {
      ++bootstraps_;
      return base::Ok();
    });
  }

  base::testing::ScopedTempDir dir_{"zk-llm"};
  ProviderBundleOptions options_;
  int bootstraps_ = 0;
};

// Compares the files byte for byte: member order, two-space indent and the final newline all
// count. A change of the JSON writer's layout fails here even when the data is the same.
TEST_F(ProviderFilesTest, FirstBuiltinEntryOnEmptyFilesIsTheGoldenOne) {
  ASSERT_THAT(EnsureBuiltinProvider(options_, kGateway), IsOk());
  EXPECT_EQ(dir_.Read("models.json"), R"({
  "providers": {
    "vorn": {
      "baseUrl": "http://127.0.0.1:9/v1",
      "api": "openai-completions",
      "apiKey": "gw-0123456789abcdefghijkl",
      "models": [
        {
          "id": "llm-ultra",
          "contextWindow": 1048576
        }
      ]
    }
  }
}
)");
  // No default was stored, so the built-in provider and its model also become the default.
  EXPECT_EQ(dir_.Read("settings.json"), R"({
  "defaultProvider": "vorn",
  "defaultModel": "llm-ultra"
}
)");
}

// Runs the same call over different stored states. The "vorn" entry must end up equal to the
// built-in one in each case, while the default changes only when its provider is neither a catalog
// vendor nor a stored custom provider, or when there is none.
TEST_F(ProviderFilesTest, BuiltinEntryAndDefaultFollowTheStoredState) {
  struct Case {
    std::string name;
    std::string models_json;  // "" for no file
    std::string settings_json;
    GatewaySettings gateway;
    std::string want_provider;
    std::string want_model;
  };
  const std::string vendor = FirstVendor();
  // In the first case the edited address, key and model list are overwritten, yet the default
  // model stays "other": the entry and the default are handled separately. The vendor case stores
  // no key, which shows that being in the catalog is enough to keep a default.
  const std::vector<Case> cases = {
      {"hand-edited entry is written back",
       R"({"providers":{"vorn":{"baseUrl":"http://x","api":"openai","apiKey":"mine","models":[{"id":"other"}]}}})",
       R"({"defaultProvider":"vorn","defaultModel":"other"})", kGateway, "vorn", "other"},
      {"deleted custom default falls back to vorn", "",
       R"({"defaultProvider":"gone","defaultModel":"m"})", kGateway, "vorn", "llm-ultra"},
      {"vendor default without key is kept", "",
       R"({"defaultProvider":")" + vendor + R"(","defaultModel":"x"})", kGateway, vendor, "x"},
      {"stored custom default is kept",
       R"({"providers":{"mine":{"baseUrl":"http://m","api":"openai","models":[{"id":"a"}]}}})",
       R"({"defaultProvider":"mine","defaultModel":"a"})", kGateway, "mine", "a"},
      {"no gateway key", "", "", GatewaySettings{"http://127.0.0.1:9/v1", ""}, "vorn", "llm-ultra"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder of its own for each case, in place of the fixture's dir_, so the files of one case
    // cannot decide the next.
    base::testing::ScopedTempDir dir("zk-llm-case");
    ProviderBundleOptions options;
    options.data_dir = [&dir]() -> base::Result<std::filesystem::path> { return dir.path(); };
    // Empty text means the file is not created, so those cases start from a missing file and not
    // from one with no content.
    if (!c.models_json.empty()) dir.Write("models.json", c.models_json);
    if (!c.settings_json.empty()) dir.Write("settings.json", c.settings_json);

    ASSERT_THAT(EnsureBuiltinProvider(options, c.gateway), IsOk());
    auto store = OpenLLMConfig(options);
    ASSERT_THAT(store, IsOk());
    EXPECT_EQ((*store)->Settings(), std::make_pair(c.want_provider, c.want_model));
    EXPECT_EQ((*store)->Custom().at(kBuiltinProviderID), BuiltinProviderEntry(c.gateway));
    // Without a gateway key the member is left out of the entry altogether; it is not written as
    // an empty string.
    if (c.gateway.api_key.empty()) {
      EXPECT_THAT(dir.Read("models.json"), Not(HasSubstr("apiKey")));
    }
  }
}

// The first call stores the default, so the second has no reason to touch settings.json either.
// The entry written in between is on a single line, unlike the indented layout the golden test
// expects, so even a rewrite with equal data would change the text and be noticed.
TEST_F(ProviderFilesTest, UnchangedBuiltinEntryIsNotRewritten) {
  ASSERT_THAT(EnsureBuiltinProvider(options_, kGateway), IsOk());
  // A reasoning flag the user set does not make the entry differ.
  dir_.Write(
      "models.json",
      R"({"providers":{"vorn":{"baseUrl":"http://127.0.0.1:9/v1","api":"openai-completions","apiKey":"gw-0123456789abcdefghijkl","models":[{"id":"llm-ultra","reasoning":true,"contextWindow":1048576}]}}})");
  const std::string before = Files();
  ASSERT_THAT(EnsureBuiltinProvider(options_, kGateway), IsOk());
  EXPECT_EQ(Files(), before);
}

// Follows one key into each place: a vendor's key is read back with Key(), a custom provider's
// from its own entry. The final save with an empty key must disturb neither.
TEST_F(ProviderFilesTest, SaveLLMSelectionStoresKeysWhereTheyBelong) {
  dir_.Write(
      "models.json",
      R"({"providers":{"mine":{"baseUrl":"http://m","api":"openai","apiKey":"old","models":[{"id":"a","contextWindow":5}]}}})");
  LLMSettings settings = Settings();
  const std::string vendor = FirstVendor();

  // The blanks around the id are trimmed before it is used, so both the key and the default are
  // found under the plain vendor name.
  ASSERT_THAT(settings.SaveLLMSelection(" " + vendor + " ", "v-model", "vendor-key"), IsOk());
  EXPECT_EQ(Open()->Key(vendor), "vendor-key");
  EXPECT_EQ(Open()->Settings(), std::make_pair(vendor, std::string("v-model")));

  ASSERT_THAT(settings.SaveLLMSelection("mine", "a", "new"), IsOk());
  engine::config::CustomProvider mine = Open()->Custom().at("mine");
  EXPECT_EQ(mine.api_key, "new");
  // Only the key of the entry may change. The address and the model's window of 5 came from the
  // file written above and must survive the save.
  EXPECT_EQ(mine.base_url, "http://m");
  ASSERT_TRUE(mine.models.has_value());
  EXPECT_EQ(mine.models->at(0).context_window, 5);

  // The page sends back the empty key it was shown: the stored one stays.
  ASSERT_THAT(settings.SaveLLMSelection("mine", "a", ""), IsOk());
  EXPECT_EQ(Open()->Custom().at("mine").api_key, "new");
  EXPECT_EQ(Open()->Key(vendor), "vendor-key");
  // Three successful saves give three bootstraps, the one with an empty key included.
  EXPECT_EQ(bootstraps_, 3);
}

TEST_F(ProviderFilesTest, SaveLLMSelectionRefusals) {
  LLMSettings settings = Settings();
  const std::string before = Files();
  // A non-empty key for an unknown provider has no entry to go into. The refusal comes before the
  // default is set, which the comparison of all three files confirms.
  auto unknown = settings.SaveLLMSelection("nobody", "m", "k");
  ASSERT_THAT(unknown, Not(IsOk()));
  EXPECT_EQ(unknown.error().message(), R"(custom provider "nobody" is not in models.json)");
  EXPECT_EQ(Files(), before);

  // An id of blanks only is empty once trimmed, and is refused before the bootstrap can run.
  auto blank = settings.SaveLLMSelection("  ", "m", "k");
  ASSERT_THAT(blank, Not(IsOk()));
  EXPECT_EQ(blank.error().message(), "provider is required");
  EXPECT_EQ(bootstraps_, 0);

  // Without a key nothing is checked; the bootstrap puts "vorn" back later.
  ASSERT_THAT(settings.SaveLLMSelection("nobody", "m", ""), IsOk());
  EXPECT_EQ(Open()->Settings(), std::make_pair(std::string("nobody"), std::string("m")));
  EXPECT_EQ(bootstraps_, 1);
}

// The first two inputs also lack an address and models, so their messages prove that the id is
// checked before the other fields. The third has a valid model and a blank address; the fourth has
// an address, but both of its model ids are blank and do not count.
TEST_F(ProviderFilesTest, SaveCustomProviderChecksInOrder) {
  const std::string vendor = FirstVendor();
  const std::vector<CustomModelInput> one = {{"m", 100}};
  struct Case {
    std::string id;
    CustomProviderInput input;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"  ", {"", "", "", {}}, "provider id is required"},
      {vendor,
       {"", "", "", {}},
       "\"" + vendor + "\" is a built-in vendor — edit it via its key instead"},
      {"x", {"  ", "openai", "", one}, "baseUrl is required for a custom provider"},
      {"x", {"http://x", "openai", "", {{" ", 1}, {"", 2}}}, "at least one model id is required"},
  };
  LLMSettings settings = Settings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    auto saved = settings.SaveCustomProvider(c.id, c.input);
    ASSERT_THAT(saved, Not(IsOk()));
    EXPECT_EQ(saved.error().message(), c.want);
  }
  // None of the four refusals may have created the file.
  EXPECT_EQ(dir_.Read("models.json"), "");

  // The id is trimmed to "x" and the model with an empty id is dropped without an error, so two
  // models go in and only "m" with its window of 7 is stored.
  ASSERT_THAT(settings.SaveCustomProvider(" x ", {"http://x", "openai", "k1", {{"", 1}, {"m", 7}}}),
              IsOk());
  engine::config::CustomProvider x = Open()->Custom().at("x");
  EXPECT_EQ(x.api_key, "k1");
  ASSERT_TRUE(x.models.has_value());
  ASSERT_EQ(x.models->size(), 1u);
  EXPECT_EQ(x.models->at(0), (engine::config::CustomModel{"m", false, 7}));

  // An empty key keeps the stored one; other fields are replaced.
  ASSERT_THAT(settings.SaveCustomProvider("x", {"http://y", "anthropic", "", one}), IsOk());
  x = Open()->Custom().at("x");
  EXPECT_EQ(x.api_key, "k1");
  EXPECT_EQ(x.base_url, "http://y");
  // Neither the refused nor the successful saves of a custom provider run the bootstrap.
  EXPECT_EQ(bootstraps_, 0);
}

TEST_F(ProviderFilesTest, DeleteCustomProvider) {
  LLMSettings settings = Settings();
  ASSERT_THAT(settings.SaveCustomProvider("x", {"http://x", "openai", "", {{"m", 0}}}), IsOk());
  // Saving a custom provider does not select it, so the default is set directly on the store to
  // have something for the delete to clear.
  ASSERT_THAT(Open()->SetDefault("x", "m"), IsOk());

  auto builtin = settings.DeleteCustomProvider("vorn");
  ASSERT_THAT(builtin, Not(IsOk()));
  EXPECT_EQ(builtin.error().message(),
            R"("vorn" is the built-in provider of this build and cannot be deleted)");
  // The refusal compares the id exactly.
  EXPECT_THAT(settings.DeleteCustomProvider("vorn "), IsOk());

  ASSERT_THAT(settings.DeleteCustomProvider("x"), IsOk());
  // Provider and model are cleared together, so no model id is left behind without its provider.
  EXPECT_EQ(Open()->Settings(), std::make_pair(std::string(), std::string()));
  EXPECT_FALSE(Open()->Custom().contains("x"));
}

// Keys are stored for a vendor and for "x" but not for "y", so that both values of the key flag
// appear. The distinctive key texts are then searched for in the JSON.
TEST_F(ProviderFilesTest, GetLLMConfigPreselectsAndNeverSendsKeys) {
  const std::string vendor = FirstVendor();
  LLMSettings settings = Settings();
  ASSERT_THAT(settings.SaveCustomProvider(
                  "x", {"http://x", "openai", "custom-secret-1", {{"m1", 10}, {"m2", 20}}}),
              IsOk());
  ASSERT_THAT(settings.SaveCustomProvider("y", {"http://y", "openai", "", {{"n1", 0}}}), IsOk());
  ASSERT_THAT(Open()->SetKey(vendor, "vendor-secret-2"), IsOk());
  ASSERT_THAT(Open()->SetDefault("x", ""), IsOk());

  auto view = settings.GetLLMConfig();
  ASSERT_THAT(view, IsOk());
  EXPECT_EQ(view->default_provider, "x");
  std::map<std::string, LLMProviderView> by_id;
  for (const auto& p : view->providers) by_id[p.id] = p;
  // The two extra views are "x" and "y". The built-in provider is not among them because
  // EnsureBuiltinProvider was not called here.
  ASSERT_EQ(view->providers.size(), engine::catalog::Vendors().size() + 2);
  EXPECT_EQ(view->providers.front().id, vendor);
  EXPECT_TRUE(by_id[vendor].vendor);
  EXPECT_TRUE(by_id[vendor].api_key_set);
  EXPECT_EQ(by_id["x"].model, "m1");  // empty default model: the first one
  EXPECT_TRUE(by_id["x"].api_key_set);
  EXPECT_FALSE(by_id["y"].api_key_set);
  EXPECT_FALSE(by_id["y"].vendor);

  // With a default model stored, the preselected model of "x" must move from its first model,
  // "m1", to "m2".
  ASSERT_THAT(Open()->SetDefault("x", "m2"), IsOk());
  view = settings.GetLLMConfig();
  ASSERT_THAT(view, IsOk());
  for (const auto& p : view->providers) {
    if (p.id == "x") {
      EXPECT_EQ(p.model, "m2");
    }
  }
  const std::string json = base::json::Write(ToJson(*view));
  EXPECT_THAT(json, Not(HasSubstr("custom-secret-1")));
  EXPECT_THAT(json, Not(HasSubstr("vendor-secret-2")));
  EXPECT_THAT(json, HasSubstr(R"("apiKey":"","apiKeySet":true)"));
}

TEST(GatewaySettingsTest, RunTimeVariablesReplaceTheBuildSettings) {
  std::map<std::string, std::string> vars;
  // The lambda refers to vars, so the later assignments are seen through the same get_env. It
  // returns nullopt for a missing name and empty text for an empty variable, which keeps the two
  // cases apart for the last part of the test.
  GetEnv get_env = [&vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  // Taken while vars is empty, this is the baseline that the empty variables must lead back to.
  const GatewaySettings built = GatewayFromBuild(get_env);
  EXPECT_THAT(built.base_url, ::testing::StartsWith("https://"));

  vars[kGatewayBaseUrlVariable] = "http://127.0.0.1:1/v1";
  vars[kGatewayApiKeyVariable] = "run-time-key";
  GatewaySettings set = GatewayFromBuild(get_env);
  EXPECT_EQ(set.base_url, "http://127.0.0.1:1/v1");
  EXPECT_EQ(set.api_key, "run-time-key");

  // An empty variable counts as unset.
  vars[kGatewayBaseUrlVariable] = "";
  vars[kGatewayApiKeyVariable] = "";
  GatewaySettings empty = GatewayFromBuild(get_env);
  EXPECT_EQ(empty.base_url, built.base_url);
  EXPECT_EQ(empty.api_key, built.api_key);
}

// Covers a full record and a model without a window, which decodes to 0. Members of the wrong type
// are errors and are not treated as absent.
TEST(CustomProviderInputTest, DecodesThePagesRecord) {
  auto parsed = base::json::Value::MakeObject(
      {{"baseUrl", "http://x"},
       {"api", "openai"},
       {"apiKey", ""},
       {"models", base::json::Value::MakeArray(
                      {base::json::Value::MakeObject({{"id", "m"}, {"contextWindow", 9}}),
                       base::json::Value::MakeObject({{"id", "n"}})})}});
  auto in = CustomProviderInputFromJson(parsed);
  ASSERT_THAT(in, IsOk());
  EXPECT_EQ(in->base_url, "http://x");
  ASSERT_EQ(in->models.size(), 2u);
  EXPECT_EQ(in->models[0].context_window, 9);
  EXPECT_EQ(in->models[1].context_window, 0);
  EXPECT_THAT(CustomProviderInputFromJson(base::json::Value("x")), Not(IsOk()));
  EXPECT_THAT(CustomProviderInputFromJson(base::json::Value::MakeObject({{"models", 3}})),
              Not(IsOk()));
}

}  // namespace
}  // namespace desktop::services
