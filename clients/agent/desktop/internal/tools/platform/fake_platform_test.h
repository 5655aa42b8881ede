// Test support for the platform tool families: a loopback server that speaks
// the platform's reply envelope, the credentials that point at it, and
// readers of what the tools sent.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_FAKE_PLATFORM_TEST_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_FAKE_PLATFORM_TEST_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/json/reader.h"
#include "base/json/value.h"
#include "base/testing/test_server.h"
#include "clients/agent/desktop/internal/tools/platform/question_client.h"
#include "clients/agent/desktop/internal/tools/platform/rest_question_tool.h"
#include "clients/agent/desktop/internal/tools/schema_guard.h"

namespace desktop::tools::testing {

inline constexpr char kToken[] = "tok-123";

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

  // `path` is the platform path ("/v1/..."); it is reached at "/api" + path.
  void Data(const std::string& path, std::string data_json) {
    server_.On("/api" + path,
               base::testing::Reply::Json(R"({"code":0,"message":"ok","data":)" + data_json + "}"));
  }
  void Refuse(const std::string& path, int code, const std::string& message, int status = 200) {
    server_.On("/api" + path, base::testing::Reply::Json(R"({"code":)" + std::to_string(code) +
                                                             R"(,"message":")" + message + "\"}",
                                                         status));
  }

  std::vector<base::testing::RecordedRequest> requests() const { return server_.requests(); }
  size_t request_count() const { return server_.request_count(); }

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

}  // namespace desktop::tools::testing

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_FAKE_PLATFORM_TEST_H_
