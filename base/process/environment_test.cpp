#include "base/process/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace base::process {
namespace {

void Unset(const char* name) {
#ifdef _WIN32
  SetEnvironmentVariableA(name, nullptr);
#else
  ::unsetenv(name);
#endif
}

TEST(EnvironmentTest, SetReplacesInPlaceGetAndUnset) {
  Environment env({"A=1", "B=two=2", "EMPTY="});
  EXPECT_EQ(env.Get("B"), "two=2");
  EXPECT_EQ(env.Get("EMPTY"), "");
  EXPECT_EQ(env.Get("MISSING"), std::nullopt);
  env.Set("A", "x");
  env.Set("C", "3");
  EXPECT_EQ(env.entries(), (std::vector<std::string>{"A=x", "B=two=2", "EMPTY=", "C=3"}));
  env.Unset("B");
  EXPECT_EQ(env.Get("B"), std::nullopt);
  EXPECT_EQ(env.entries().size(), 3u);
}

TEST(EnvironmentTest, SecretVariables) {
  struct Case {
    const char* name;
    bool secret;
  } cases[] = {
      {"ZENDRO_AGENT_SECRET_KEY", true},
      {"ANTHROPIC_API_KEY", true},
      {"OPENAI_API_KEY", true},
      {"ORVANE_TAVILY_API_KEY", true},
      {"TAVILY_API_KEY", true},
      {"DEEPSEEK_API_KEY", true},
      {"openai_api_key", true},  // Windows names ignore case
      {"ANTHROPIC_AUTH_TOKEN", true},
      {"ZENDRO_AGENT_TOKEN", true},
      {"ORVANE_WEB_TIMEOUT", false},
      {"ORVANE_WEB_PROVIDER", false},
      {"PATH", false},
      {"HOME", false},
      {"KEYBOARD_LAYOUT", false},
      {"GITHUB_TOKEN", false},  // the user's own tools may need it
  };
  for (const Case& c : cases) EXPECT_EQ(IsSecretVariable(c.name), c.secret) << c.name;
}

TEST(EnvironmentTest, ChildEnvironmentDropsSecretsButKeepsTheRest) {
  SetEnv("ZK_ENV_TEST_PLAIN", "visible");
  SetEnv("ZK_ENV_TEST_API_KEY", "sk-hidden");
  SetEnv("ZENDRO_AGENT_SECRET_KEY", "hidden");
  Environment env = ChildEnvironment();
  EXPECT_EQ(env.Get("ZK_ENV_TEST_PLAIN"), "visible");
  EXPECT_EQ(env.Get("ZK_ENV_TEST_API_KEY"), std::nullopt);
  EXPECT_EQ(env.Get("ZENDRO_AGENT_SECRET_KEY"), std::nullopt);
  EXPECT_EQ(Environment::Current().Get("ZK_ENV_TEST_API_KEY"), "sk-hidden");
  Unset("ZK_ENV_TEST_PLAIN");
  Unset("ZK_ENV_TEST_API_KEY");
  Unset("ZENDRO_AGENT_SECRET_KEY");
}

TEST(EnvironmentTest, SetEnvIsSeenByGetEnvAndSnapshots) {
  SetEnv("ZK_ENV_TEST_SET", "v1");
  EXPECT_EQ(GetEnv("ZK_ENV_TEST_SET"), "v1");
  EXPECT_EQ(Environment::Current().Get("ZK_ENV_TEST_SET"), "v1");
  Unset("ZK_ENV_TEST_SET");
  EXPECT_EQ(GetEnv("ZK_ENV_TEST_SET"), std::nullopt);
}

}  // namespace
}  // namespace base::process
