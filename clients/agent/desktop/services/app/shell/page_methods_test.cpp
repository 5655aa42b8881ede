#include "clients/agent/desktop/services/app/shell/page_methods.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "base/json/reader.h"
#include "base/window/bridge_protocol.h"

namespace desktop::services::shell {
namespace {

class Recorder : public Dispatcher {
 public:
  base::Result<std::string> Dispatch(std::string_view service, std::string_view method,
                                     std::string_view args_json) override {
    calls.push_back(std::string(service) + "." + std::string(method) + std::string(args_json));
    return std::string("true");
  }
  std::vector<std::string> calls;
};

uint32_t Id(std::string_view service, std::string_view method) {
  return base::window::MethodId("services." + std::string(service), method);
}

TEST(GateCalls, PassesOnlyPageMethodsWithTheirIdAndArity) {
  Recorder recorder;
  auto gate = GateCalls(recorder);
  auto ok = gate(Id("ConfigService", "GetConfig"), "ConfigService.GetConfig", "[]");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, "true");

  struct Case {
    std::string_view method;
    uint32_t id;
    std::string_view args;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"AgentService.SetApp", Id("AgentService", "SetApp"), "[null]"},
           {"AgentService.SetUiVisible", Id("AgentService", "SetUiVisible"), "[true]"},
           {"AgentService.ExplainTrayResidency", Id("AgentService", "ExplainTrayResidency"), "[]"},
           {"AgentService.AttachNotifier", Id("AgentService", "AttachNotifier"), "[1,2,3]"},
           {"AgentService.SendMessage", Id("AgentService", "SendMessage"), "[\"x\"]"},
           {"ConfigService.GetConfig", Id("ConfigService", "SaveConfig"), "[]"},
           {"ConfigService.SaveConfig", Id("ConfigService", "SaveConfig"), "[]"},
           {"ConfigService.SaveConfig", Id("ConfigService", "SaveConfig"), "{}"},
           {"GetConfig", Id("ConfigService", "GetConfig"), "[]"},
       }) {
    EXPECT_FALSE(gate(c.id, c.method, c.args).has_value()) << c.method << c.args;
  }
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"ConfigService.GetConfig[]"}));
}

// The page's wrappers are generated from its method table; every method the
// host lets the page call must be there with the same id and arity.
TEST(PageMethods, AgreeWithThePageTable) {
  const char* root = std::getenv("ZK_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  std::ifstream in(std::string(root) + "/clients/agent/desktop/frontend/src/host/methods.json");
  std::stringstream text;
  text << in.rdbuf();
  auto table = base::json::Parse(text.str());
  ASSERT_TRUE(table.has_value());
  std::map<std::string, std::pair<uint64_t, size_t>> page;
  for (const auto& service : table->Find("services")->AsArray()) {
    std::string name(*service.Find("name")->GetString());
    EXPECT_EQ(*service.Find("type")->GetString(), "services." + name);
    for (const auto& m : service.Find("methods")->AsArray())
      page[name + "." + std::string(*m.Find("name")->GetString())] = {
          *m.Find("id")->GetUint64(), m.Find("params")->AsArray().size()};
  }
  for (const PageMethod& m : PageMethods()) {
    std::string key = std::string(m.service) + "." + std::string(m.method);
    auto it = page.find(key);
    ASSERT_NE(it, page.end()) << key << " is missing from the page's table";
    EXPECT_EQ(it->second.first, PageMethodId(m)) << key;
    EXPECT_EQ(it->second.second, static_cast<size_t>(m.arity)) << key;
  }
}

}  // namespace
}  // namespace desktop::services::shell
