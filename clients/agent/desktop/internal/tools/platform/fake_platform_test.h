// Test support for the platform tool families: a loopback server that speaks
// the platform's reply envelope, the credentials and client options that
// point at it, readers of what the tools sent, and the check that a family is
// its catalogue group inside the schema guard.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_FAKE_PLATFORM_TEST_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_FAKE_PLATFORM_TEST_H_

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/json/reader.h"
#include "base/json/value.h"
#include "base/testing/test_server.h"
#include "clients/agent/desktop/internal/tools/platform/private_host.h"
#include "clients/agent/desktop/internal/tools/platform/question_client.h"
#include "clients/agent/desktop/internal/tools/platform/rest_question_tool.h"
#include "clients/agent/desktop/internal/tools/schema_guard.h"
#include "pkg/tooldesc/tool.h"

namespace desktop::tools::testing {

inline constexpr char kToken[] = "tok";

class FakePlatform {
 public:
  // Every path answers success with data null until scripted otherwise.
  FakePlatform() {
    server_.Fallback([](const base::testing::RecordedRequest&) {
      return base::testing::Reply::Json(R"({"code":0,"message":"","data":null})");
    });
  }

  // Signed in to this server (no "/api" suffix: the client adds it).
  CredentialsFunc creds() const {
    std::string base = server_.Url();
    return [base] { return PlatformCredentials{base, kToken}; };
  }
  QuestionClientOptions options() const { return {.timeout = std::chrono::seconds(5)}; }

  // `path` is the platform path ("/v1/..."); it is reached at "/api" + path.
  void Data(const std::string& path, std::string data_json) {
    server_.On("/api" + path,
               base::testing::Reply::Json(R"({"code":0,"message":"ok","data":)" + data_json + "}"));
  }
  // Several replies in turn for one path.
  void DataSequence(const std::string& path, const std::vector<std::string>& data_jsons) {
    std::vector<base::testing::Reply> replies;
    for (const std::string& d : data_jsons) {
      replies.push_back(base::testing::Reply::Json(R"({"code":0,"data":)" + d + "}"));
    }
    server_.On("/api" + path, std::move(replies));
  }
  // A refusal with code 1 and `message`.
  void Refuse(const std::string& path, const std::string& message, int status = 200) {
    Refuse(path, 1, message, status);
  }
  void Refuse(const std::string& path, int code, const std::string& message, int status = 200) {
    server_.On("/api" + path, base::testing::Reply::Json(R"({"code":)" + std::to_string(code) +
                                                             R"(,"message":")" + message + "\"}",
                                                         status));
  }

  std::vector<base::testing::RecordedRequest> requests() const { return server_.requests(); }
  // The requests to one server path ("/api/v1/...").
  std::vector<base::testing::RecordedRequest> requests(std::string_view server_path) const {
    return server_.requests(server_path);
  }
  size_t request_count() const { return server_.request_count(); }
  // "METHOD /path body" of every request, the "/api" prefix left out.
  std::vector<std::string> Calls() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) {
      std::string path = r.path.starts_with("/api") ? r.path.substr(4) : r.path;
      out.push_back(r.method + " " + path + (r.body.empty() ? "" : " " + r.body));
    }
    return out;
  }

  // The one request made since `before` requests had arrived, checked for
  // the platform's transport rules.
  base::testing::RecordedRequest RequestSince(size_t before) const {
    auto all = server_.requests();
    EXPECT_EQ(all.size(), before + 1) << "expected exactly one new request";
    if (all.size() <= before) return {};
    const auto& r = all[before];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.Header("Authorization"), std::string("Bearer ") + kToken);
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    return r;
  }
  base::testing::RecordedRequest OnlyRequest() const { return RequestSince(0); }

  base::testing::TestServer& server() { return server_; }

 private:
  base::testing::TestServer server_;
};

// The host rule of the download tools with the loopback server (127.0.0.1)
// let through: "localhost" and every other private name stay refused.
inline bool RefusePrivateHostsButLoopback(std::string_view host) {
  return host != "127.0.0.1" && IsPrivateHost(host);
}

// A JSON text as a value (equality ignores member order, keeps number text).
inline base::json::Value Json(std::string_view text) {
  auto v = base::json::Parse(text);
  EXPECT_TRUE(v.has_value()) << "bad test JSON: " << text;
  return v.value_or(base::json::Value());
}

inline base::Result<std::string> Call(const ToolMap& tools, const std::string& name,
                                      std::string_view input) {
  auto it = tools.find(name);
  if (it == tools.end()) return base::Fail("no tool " + name);
  return it->second->Execute(base::Context::Background(), input);
}

// The tool inside its schema guard, to call it as code outside the guard would.
inline std::shared_ptr<Tool> Unguarded(const ToolMap& tools, const std::string& name) {
  auto guard = std::dynamic_pointer_cast<SchemaGuard>(tools.at(name));
  EXPECT_NE(guard, nullptr) << name << " is not guarded";
  return guard ? guard->wrapped() : tools.at(name);
}

// Every catalogue entry is a tool of `tools` under its name, with the
// entry's description and schema, wrapped in the schema guard. Call it inside
// ASSERT_NO_FATAL_FAILURE so that a missing tool ends the test.
inline void ExpectCatalogueGroupInsideGuard(const ToolMap& tools,
                                            const std::vector<tooldesc::Tool>& entries) {
  for (const tooldesc::Tool& entry : entries) {
    SCOPED_TRACE(entry.name);
    ASSERT_TRUE(tools.contains(entry.name));
    const auto& tool = tools.at(entry.name);
    EXPECT_EQ(tool->Name(), entry.name);
    EXPECT_EQ(tool->Description(), entry.description);
    EXPECT_EQ(tool->InputSchema(), entry.input_schema);
    EXPECT_EQ(GuardSchema(tool), tool) << "not wrapped in the schema guard";
  }
}

}  // namespace desktop::tools::testing

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_FAKE_PLATFORM_TEST_H_
