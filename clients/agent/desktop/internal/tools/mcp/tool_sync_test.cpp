/*
 * Drives registry synchronisation and external discovery against local test servers that answer
 * with fixed tool lists. Each test builds its own servers and registry, puts in stubs for non-MCP
 * tools, runs one or more operations and compares the registry's contents afterwards. Tools are
 * compared by object as well as by name, which shows whether an entry was kept or replaced.
 */
#include "clients/agent/desktop/internal/tools/mcp/tool_sync.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/testing/result_matchers.h"
#include "base/testing/test_server.h"
#include "clients/agent/desktop/internal/tools/mcp/mcp_test_server.h"
#include "clients/agent/desktop/internal/tools/mcp/mcp_tool.h"

namespace desktop::tools::mcp {
namespace {

using ::base::testing::IsOk;
using base::testing::Reply;
using base::testing::TestServer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

const base::Context kSyncBackground = base::Context::Background();

// A stand-in for a platform or local tool.
class StubTool : public tools::BaseTool {
 public:
  explicit StubTool(std::string name) : BaseTool(std::move(name), "stub", "{}") {}
  base::Result<std::string> Execute(const base::Context&, std::string_view) override {
    return Name();
  }
};

// Each call makes a new object, so two stubs of the same name can be told apart by pointer.
std::shared_ptr<tools::Tool> Stub(std::string name) {
  return std::make_shared<StubTool>(std::move(name));
}

// Names come in the order GetAll gives them, and the ElementsAre checks below expect that to be by
// name, not by registration.
std::vector<std::string> Names(const tools::Registry& registry) {
  std::vector<std::string> names;
  for (const auto& tool : registry.GetAll()) names.push_back(tool->Name());
  return names;
}

// Null for a missing name and for a tool that is no MCPTool. The local shared_ptr is gone on
// return, so the pointer holds only while the registry keeps the tool.
const MCPTool* HostedTool(const tools::Registry& registry, const std::string& name) {
  auto tool = registry.Get(name);
  return tool.has_value() ? dynamic_cast<const MCPTool*>(tool->get()) : nullptr;
}

// Starts with C and D registered and ends with B and D: B is listed and in the map, C is in the
// map but not listed, and D is outside the map.
TEST(SyncSystemToolsTest, RegistryHoldsExactlyTheListedBuiltins) {
  TestServer server;
  // Besides A and B the list holds an empty name, an object without a name and a plain number,
  // none of which may fail the run. A has no counterpart in the map, so nothing is registered for
  // it.
  testing::ServeToolList(server, "/api/mcp",
                         R"([{"name":"A"},{"name":"B"},{"name":""},{"title":"no name"},3])");
  tools::Registry registry;
  auto c_registered = Stub("C");
  registry.Register(c_registered);
  auto d_local = Stub("D");
  registry.Register(d_local);
  auto b_builtin = Stub("B");
  // The map's C is another object than the registered one, and C is still removed, because removal
  // goes by name.
  BuiltinTools builtin{{"B", b_builtin}, {"C", Stub("C")}};

  auto synced =
      SyncSystemTools(kSyncBackground, *NewClient(server.Url(), "tok"), registry, builtin);
  ASSERT_THAT(synced, IsOk());
  EXPECT_THAT(synced->added, ElementsAre("B"));
  EXPECT_THAT(synced->removed, ElementsAre("C"));
  EXPECT_THAT(Names(registry), ElementsAre("B", "D"));
  // The registry has to hold the very object from the map, not a copy of it.
  EXPECT_EQ(*registry.Get("B"), b_builtin);
  EXPECT_EQ(*registry.Get("D"), d_local);

  // A second run finds nothing to do, and a present tool under a listed name
  // stays, even when it is another object than the map's.
  BuiltinTools fresh{{"B", Stub("B")}, {"C", Stub("C")}};
  auto again = SyncSystemTools(kSyncBackground, *NewClient(server.Url(), "tok"), registry, fresh);
  ASSERT_THAT(again, IsOk());
  EXPECT_THAT(again->added, IsEmpty());
  EXPECT_THAT(again->removed, IsEmpty());
  EXPECT_EQ(*registry.Get("B"), b_builtin);
}

// The server lists zeta, alpha and mu out of order, and omega and beta are registered out of
// order, so neither result could come out sorted by just following its input.
TEST(SyncSystemToolsTest, ResultsAreSortedAndEachSyncInitializesFirst) {
  TestServer server;
  testing::ServeToolList(server, "/api/mcp", R"([{"name":"zeta"},{"name":"alpha"},{"name":"mu"}])");
  tools::Registry registry;
  registry.Register(Stub("omega"));
  registry.Register(Stub("beta"));
  BuiltinTools builtin{{"zeta", Stub("zeta")},
                       {"alpha", Stub("alpha")},
                       {"mu", Stub("mu")},
                       {"omega", Stub("omega")},
                       {"beta", Stub("beta")}};
  auto synced =
      SyncSystemTools(kSyncBackground, *NewClient(server.Url(), "tok"), registry, builtin);
  ASSERT_THAT(synced, IsOk());
  EXPECT_THAT(synced->added, ElementsAre("alpha", "mu", "zeta"));
  EXPECT_THAT(synced->removed, ElementsAre("beta", "omega"));
  auto requests = server.requests();
  // An assertion rather than an expectation, because the lines below index the three requests.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(testing::MethodOf(requests[0]), "initialize");
  EXPECT_EQ(testing::MethodOf(requests[1]), "notifications/initialized");
  EXPECT_EQ(testing::MethodOf(requests[2]), "tools/list");
}

// B is in the map but not registered, and C is registered. Code that took a failed listing for an
// empty one would remove C, and code that registered too early would add B.
TEST(SyncSystemToolsTest, FailuresChangeNothing) {
  struct Case {
    const char* name;
    std::map<std::string, Reply> replies;
    std::string error;
  };
  const std::string init = testing::ResultBody(testing::kInitializeResult);
  // The first prefix of each message comes from the step that failed in tool_sync.cpp, and the
  // rest is the client's own error, which is why "mcp initialize failed" shows twice in the first
  // case. The last case sets no reply for "tools/list" and expects the test server to refuse the
  // method.
  const Case cases[] = {
      {"rejected credentials",
       {{"initialize", Reply::Text("", 401)}},
       "mcp initialize failed: mcp initialize failed: HTTP 401 (empty body — missing or rejected "
       "credentials?)"},
      {"list without tools",
       {{"initialize", Reply::Json(init)}, {"tools/list", Reply::Json(testing::ResultBody("{}"))}},
       "mcp list tools failed: unexpected tools type"},
      {"list refused",
       {{"initialize", Reply::Json(init)}},
       "mcp list tools failed: mcp error -32601: Method not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    testing::ServeMethods(server, "/api/mcp", c.replies);
    tools::Registry registry;
    registry.Register(Stub("C"));
    BuiltinTools builtin{{"B", Stub("B")}, {"C", Stub("C")}};
    auto synced =
        SyncSystemTools(kSyncBackground, *NewClient(server.Url(), "tok"), registry, builtin);
    ASSERT_THAT(synced, Not(IsOk()));
    EXPECT_EQ(synced.error().message(), c.error);
    EXPECT_THAT(Names(registry), ElementsAre("C"));

    // Discovery goes through the same two steps, so the same replies must make it fail without
    // registering anything.
    auto discovered = DiscoverExternalTools(kSyncBackground, NewClient(server.Url(), ""), registry);
    ASSERT_THAT(discovered, Not(IsOk()));
    EXPECT_THAT(Names(registry), ElementsAre("C"));
  }
}

// Covers the three outcomes for a name that is already taken: a local tool keeps it, another
// server's tool gives it up, and a tool the new server does not list stays where it was.
TEST(DiscoverExternalToolsTest, RegistersListedToolsInOrderAndNeverShadowsLocalOnes) {
  TestServer first_server;
  testing::ServeToolList(first_server, "/mcp", R"([{"name":"shared"},{"name":"mine"}])");
  TestServer server;
  // Of the eight entries three have a usable, free name: zeta, shared and alpha. "local" belongs
  // to a stub, and the others have an empty, missing or numeric name.
  testing::ServeToolList(
      server, "/mcp",
      R"([{"name":"zeta","description":"Last <one>","inputSchema":{"type":"object","properties":{"q":{"type":"string","maxLength":1.50}}}},)"
      R"({"name":"local"},{"name":""},{"description":"nameless"},{"name":7},)"
      R"({"name":"shared","description":5},{"name":"alpha"}])");

  tools::Registry registry;
  auto local = Stub("local");
  registry.Register(local);
  auto first = NewExternalClient(first_server.Url("/mcp"), "");
  ASSERT_THAT(DiscoverExternalTools(kSyncBackground, first, registry), IsOk());
  // Settles that the first client holds "shared", so the later check proves a change of hands.
  ASSERT_EQ(HostedTool(registry, "shared")->client(), first);

  auto second = NewExternalClient(server.Url("/mcp"), "");
  auto names = DiscoverExternalTools(kSyncBackground, second, registry);
  ASSERT_THAT(names, IsOk());
  EXPECT_THAT(*names, ElementsAre("zeta", "shared", "alpha"));
  EXPECT_EQ(*registry.Get("local"), local);
  EXPECT_EQ(HostedTool(registry, "shared")->client(), second);
  // Discovery only adds or replaces, so a name that just the first server lists keeps its client.
  EXPECT_EQ(HostedTool(registry, "mine")->client(), first);

  const MCPTool* zeta = HostedTool(registry, "zeta");
  ASSERT_NE(zeta, nullptr);
  EXPECT_EQ(zeta->Description(), "Last <one>");
  // The keys come out sorted at each level, "maxLength" before "type" and "properties" before
  // "type", while the number keeps its spelling 1.50.
  EXPECT_EQ(zeta->InputSchema(),
            R"({"properties":{"q":{"maxLength":1.50,"type":"string"}},"type":"object"})");
  EXPECT_EQ(HostedTool(registry, "alpha")->InputSchema(), "null");
  // The listed description is the number 5, which reads as empty text.
  EXPECT_EQ(HostedTool(registry, "shared")->Description(), "");
}

// Two clients host a and b, and c; a third points at the first server but has discovered nothing.
TEST(ExternalToolsTest, RemoveAndHostingActOnExactlyOneClient) {
  TestServer one;
  testing::ServeToolList(one, "/mcp", R"([{"name":"a"},{"name":"b"}])");
  TestServer two;
  testing::ServeToolList(two, "/mcp", R"([{"name":"c"}])");
  tools::Registry registry;
  registry.Register(Stub("local"));
  auto first = NewExternalClient(one.Url("/mcp"), "");
  auto second = NewExternalClient(two.Url("/mcp"), "");
  ASSERT_THAT(DiscoverExternalTools(kSyncBackground, first, registry), IsOk());
  ASSERT_THAT(DiscoverExternalTools(kSyncBackground, second, registry), IsOk());
  // The same address, another connection: it hosts nothing.
  auto stranger = NewExternalClient(one.Url("/mcp"), "");

  // Neither sorted nor limited to hosted names: the results must keep this order and leave out the
  // stub and the unknown name.
  const std::vector<std::string> asked{"c", "b", "local", "missing", "a"};
  EXPECT_THAT(ExternalToolsHosting(registry, nullptr, asked), IsEmpty());
  EXPECT_THAT(ExternalToolsHosting(registry, stranger.get(), asked), IsEmpty());
  EXPECT_THAT(ExternalToolsHosting(registry, first.get(), asked), ElementsAre("b", "a"));
  EXPECT_THAT(ExternalToolsHosting(registry, second.get(), asked), ElementsAre("c"));

  // Run before the real removal, so that a match by address would take out a and b here and be
  // noticed.
  EXPECT_THAT(RemoveExternalTools(registry, stranger.get(), asked), IsEmpty());
  EXPECT_THAT(RemoveExternalTools(registry, first.get(), asked), ElementsAre("b", "a"));
  // The other client's tool and the stub survive the first client's removal.
  EXPECT_THAT(Names(registry), ElementsAre("c", "local"));
  EXPECT_THAT(ExternalToolsHosting(registry, first.get(), asked), IsEmpty());
}

}  // namespace
}  // namespace desktop::tools::mcp
