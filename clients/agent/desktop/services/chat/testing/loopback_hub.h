// A hub for tests of the bound calls: a temporary data folder whose provider
// settings name a custom provider on a loopback server speaking chat
// completions, a recording emitter, and helpers to script the model's
// streamed replies and read back the system prompt each request carried.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_CHAT_TESTING_LOOPBACK_HUB_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_CHAT_TESTING_LOOPBACK_HUB_H_

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/testing/temp_dir.h"
#include "base/testing/test_server.h"
#include "clients/agent/desktop/services/bridge/testing/recording_emitter.h"
#include "clients/agent/desktop/services/chat/agent_service.h"
#include "engine/provider/openai/test_events.h"

namespace desktop::services::testing {

inline constexpr char kCompletionsPath[] = "/v1/chat/completions";

// A streamed plain answer.
inline base::testing::Reply Answer(std::string_view text) {
  using engine::provider::openai::DeltaEvent;
  return base::testing::Reply::EventStream()
      .Data(DeltaEvent(fmt::format(R"({{"content":{}}})", base::json::Quote(text))))
      .Data(DeltaEvent("{}", R"("stop")"))
      .Data("[DONE]");
}

// A streamed call of one tool with JSON arguments.
inline base::testing::Reply ToolCall(std::string_view id, std::string_view name,
                                     std::string_view arguments) {
  using engine::provider::openai::DeltaEvent;
  return base::testing::Reply::EventStream()
      .Data(DeltaEvent(fmt::format(
          R"({{"tool_calls":[{{"index":0,"id":{},"type":"function","function":{{"name":{},"arguments":{}}}}}]}})",
          base::json::Quote(id), base::json::Quote(name), base::json::Quote(arguments))))
      .Data(DeltaEvent("{}", R"("tool_calls")"))
      .Data("[DONE]");
}

// The system message of a recorded chat-completions request ("" when none).
inline std::string SystemPrompt(const base::testing::RecordedRequest& request) {
  auto body = base::json::Parse(request.body);
  if (!body.has_value()) return "";
  const base::json::Value* messages = body->Find("messages");
  if (messages == nullptr || !messages->is_array() || messages->AsArray().empty()) return "";
  const base::json::Value& first = messages->AsArray()[0];
  const base::json::Value* role = first.Find("role");
  if (role == nullptr || role->GetString().value_or("") != "system") return "";
  const base::json::Value* content = first.Find("content");
  return content != nullptr ? std::string(content->GetString().value_or("")) : std::string();
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class LoopbackHub : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_.path() / "settings.json")
        << R"({"defaultProvider":"local","defaultModel":"m1"})";
    std::ofstream(dir_.path() / "models.json")
        << R"({"providers":{"local":{"baseUrl":")" << server_.Url("/v1")
        << R"(","api":"openai","apiKey":"sk-local","models":[{"id":"m1","contextWindow":64000}]}}})";
    AgentServiceOptions options;
    options.data_dir = [this]() -> base::Result<std::filesystem::path> { return dir_.path(); };
    options.close_wait = std::chrono::milliseconds(300);
    hub_ = std::make_unique<AgentService>(std::move(options));
    hub_->SetEmitter(emitter_);
    bundle_options_.data_dir = [this]() -> base::Result<std::filesystem::path> {
      return dir_.path();
    };
    bundle_options_.policies = agent::PoliciesFor("127.0.0.1");
    hub_->SetProviderFactory(MakeProviderBundleFactory(bundle_options_));
  }
  void TearDown() override { hub_.reset(); }

  // The system prompt of every model request so far, in order.
  std::vector<std::string> Prompts() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests(kCompletionsPath)) out.push_back(SystemPrompt(r));
    return out;
  }

  // One chat turn that must succeed; returns its session id.
  std::string Turn(const std::string& session_id, const std::string& text) {
    SendResult r = hub_->SendMessageIn(session_id, text);
    EXPECT_TRUE(r.error.has_value()) << r.error.error().message();
    return hub_->GetCurrentSessionID();
  }

  base::testing::ScopedTempDir dir_{"zk-hub-calls"};
  base::testing::TestServer server_;
  std::shared_ptr<RecordingEmitter> emitter_ = std::make_shared<RecordingEmitter>();
  ProviderBundleOptions bundle_options_;
  std::unique_ptr<AgentService> hub_;
};

}  // namespace desktop::services::testing

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_CHAT_TESTING_LOOPBACK_HUB_H_
