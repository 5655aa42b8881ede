// Test support for the record, account and administrator families: a
// loopback server that answers in the platform's envelope, credentials that
// point at it, and a call helper.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_PLATFORM_STUB_TEST_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_PLATFORM_STUB_TEST_H_

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/testing/test_server.h"
#include "clients/agent/desktop/internal/tools/platform/question_client.h"
#include "clients/agent/desktop/internal/tools/platform/rest_question_tool.h"

namespace desktop::tools::stub {

class Platform {
 public:
  // Every path answers success with data null until scripted.
  Platform() {
    server_.Fallback([](const base::testing::RecordedRequest&) {
      return base::testing::Reply::Json(R"({"code":0,"message":"","data":null})");
    });
  }

  CredentialsFunc creds() const {
    return [base = server_.Url()] { return PlatformCredentials{base, "tok"}; };
  }
  QuestionClientOptions options() const { return {.timeout = std::chrono::seconds(5)}; }

  // Success with `data_json` as data, for the platform path "/v1/...".
  void Data(const std::string& path, const std::string& data_json) {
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
  void Refuse(const std::string& path, const std::string& message, int status = 200) {
    server_.On("/api" + path,
               base::testing::Reply::Json(R"({"code":1,"message":")" + message + "\"}", status));
  }

  std::vector<base::testing::RecordedRequest> requests() const { return server_.requests(); }
  // "METHOD /path body" of every request, the "/api" prefix left out.
  std::vector<std::string> Calls() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) {
      std::string path = r.path.starts_with("/api") ? r.path.substr(4) : r.path;
      out.push_back(r.method + " " + path + (r.body.empty() ? "" : " " + r.body));
    }
    return out;
  }

 private:
  base::testing::TestServer server_;
};

inline base::Result<std::string> Call(const ToolMap& tools, const std::string& name,
                                      std::string_view input) {
  auto it = tools.find(name);
  if (it == tools.end()) return base::Fail("no tool " + name);
  return it->second->Execute(base::Context::Background(), input);
}

}  // namespace desktop::tools::stub

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_PLATFORM_STUB_TEST_H_
