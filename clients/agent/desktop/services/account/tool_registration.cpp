/*
 * Fills the hub's tool registry from three sources and turns its state into JSON for the page.
 * Local tools are built and registered outright, platform tools are built as a table that a sync
 * matches with what a server lists, and external tools are discovered through a client that is
 * kept so they can be removed again. Where both locks for the external server are needed,
 * connect_mu_ is taken before external_mu_. Callbacks handed to tools and to the dispatcher hold
 * plain pointers or references, so the hub and this object must outlive them.
 */
#include "clients/agent/desktop/services/account/tool_registration.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "base/text/trim.h"
#include "clients/agent/desktop/internal/deps/manager.h"
#include "clients/agent/desktop/internal/tools/ask_followup_question.h"
#include "clients/agent/desktop/internal/tools/attempt_completion.h"
#include "clients/agent/desktop/internal/tools/platform/image_upload_tool.h"
#include "clients/agent/desktop/internal/tools/schema_guard.h"
#include "clients/agent/desktop/services/account/platform_families.h"
#include "clients/agent/desktop/services/bridge/bound_args.h"
#include "clients/agent/desktop/services/bridge/dispatcher.h"
#include "clients/agent/desktop/services/chat/agent_service.h"
#include "engine/tools/command/run_tool.h"
#include "engine/tools/file/ls_tool.h"
#include "engine/tools/file/read_file_tool.h"
#include "engine/tools/file/replace_in_file_tool.h"
#include "engine/tools/file/write_file_tool.h"
#include "engine/tools/search/glob_tool.h"
#include "engine/tools/search/grep_tool.h"
#include "engine/tools/web/web_fetch_tool.h"
#include "engine/tools/web/web_search_tool.h"
#include "engine/tools/web/web_source_check_tool.h"

namespace desktop::services {

using base::json::Array;
using base::json::Value;

// `inner` must not be null, since every forwarded call dereferences it unchecked; `refresh_path`
// may be empty.
RefreshEnvTool::RefreshEnvTool(std::shared_ptr<tools::Tool> inner,
                               std::function<void()> refresh_path)
    : inner_(std::move(inner)), refresh_path_(std::move(refresh_path)) {}

base::Result<std::string> RefreshEnvTool::Execute(const base::Context& ctx,
                                                  std::string_view input) {
  // Calling an empty std::function would throw, so an unset refresh is skipped and the command
  // still runs.
  if (refresh_path_) refresh_path_();
  return inner_->Execute(ctx, input);
}

Value ToJson(const ExternalMCPStatus& status) {
  Array names;
  for (const std::string& n : status.tools) names.emplace_back(n);
  return Value::MakeObject({{"connected", status.connected},
                            {"serverUrl", status.server_url},
                            {"tools", Value(std::move(names))}});
}

// "enabled" is sent as text, unlike the boolean "connected" above. A script must compare it with
// "true", because the string "false" is itself truthy in JavaScript.
Value ToJson(const ToolListEntry& entry) {
  return Value::MakeObject({{"name", entry.name},
                            {"description", entry.description},
                            {"enabled", entry.enabled ? "true" : "false"}});
}

ToolRegistration::ToolRegistration(AgentService& hub, ToolRegistrationOptions options)
    : hub_(hub), options_(std::move(options)) {}

tools::CredentialsFunc ToolRegistration::Credentials() const {
  // Copying the pointer keeps `this` out of the capture, so the function depends on the hub's
  // lifetime alone.
  AgentService* hub = &hub_;
  return [hub] {
    // `creds` is a local copy, so moving its fields out below leaves the hub's own credentials
    // intact.
    BackendCredentials creds = hub->Credentials();
    auto& url = creds.server_url;
    auto& token = creds.token;
    return tools::PlatformCredentials{std::move(url), std::move(token)};
  };
}

void ToolRegistration::Log(std::string_view line) const {
  if (options_.log) {
    options_.log(line);
    return;
  }
  // A string_view need not end in a null byte, so the length is passed as the precision, which
  // printf requires to be an int.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

void ToolRegistration::RefreshPath() const {
  if (options_.refresh_path) {
    options_.refresh_path();
  } else {
    deps::RefreshPath();
  }
}

// Because a later registration replaces an earlier one of the same name, the order here decides
// which tool wins a clash.
void ToolRegistration::RegisterBuiltinTools() {
  tools::Registry& registry = *hub_.registry();
  const tools::CredentialsFunc creds = Credentials();
  registry.Register(tools::NewAskFollowupQuestionTool());
  registry.Register(tools::NewImageUploadTool(creds));
  registry.Register(tools::NewAttemptCompletionTool());
  for (auto& [name, tool] : tools::NewVocabularyTools(creds, options_.vocabulary)) {
    registry.Register(std::move(tool));
  }
  registry.Register(engine::tools::NewReadFileTool());
  registry.Register(engine::tools::NewLsTool());
  registry.Register(engine::tools::NewWriteFileTool());
  registry.Register(engine::tools::NewReplaceInFileTool());
  registry.Register(engine::tools::NewGrepTool());
  registry.Register(engine::tools::NewGlobTool());
  registry.Register(engine::tools::web::NewWebSearchTool());
  registry.Register(engine::tools::web::NewWebFetchTool());
  registry.Register(engine::tools::web::NewGetSearchContentTool());
  registry.Register(engine::tools::web::NewWebSourceCheckTool());
  // The lambda goes through RefreshPath() so that an override in the options also applies to this
  // tool. It captures `this`, which must therefore live as long as the registered tool.
  registry.Register(
      std::make_shared<RefreshEnvTool>(engine::tools::NewRunTool(), [this] { RefreshPath(); }));
}

// Registers nothing itself; it only builds the candidates for SyncSystemTools. If two families
// supply the same name, the later one overwrites the earlier.
tools::mcp::BuiltinTools ToolRegistration::SystemBuiltins() const {
  const tools::CredentialsFunc creds = Credentials();
  tools::mcp::BuiltinTools table;
  for (PlatformFamily family : PlatformFamilies()) {
    for (auto& [name, tool] : family(creds)) table[name] = tools::GuardSchema(std::move(tool));
  }
  return table;
}

tools::mcp::SyncResult ToolRegistration::SyncSystemTools(const std::string& server_url,
                                                         const std::string& token) {
  std::shared_ptr<tools::mcp::Client> client =
      tools::mcp::NewClient(server_url, token, options_.mcp);
  base::Result<tools::mcp::SyncResult> synced = tools::mcp::SyncSystemTools(
      base::Context::Background(), *client, *hub_.registry(), SystemBuiltins());
  // The caller gets no error, only an empty result and the log line. Returning here also keeps the
  // client of the last successful sync.
  if (!synced.has_value()) {
    Log(fmt::format("[role] tool probe failed: {}", synced.error().message()));
    return {};
  }
  // Locked only for the swap, so ForgetPlatformClient never waits for the server exchange above.
  std::lock_guard lock(platform_mu_);
  platform_client_ = std::move(client);
  return *std::move(synced);
}

// Drops only this object's share of the client; the registry is not touched.
void ToolRegistration::ForgetPlatformClient() {
  std::lock_guard lock(platform_mu_);
  platform_client_.reset();
}

base::Status ToolRegistration::InitializeMCP(const std::string& server_url,
                                             const std::string& token) {
  // Held for the whole exchange. Otherwise two overlapping calls could both register tools, and
  // the second would overwrite the names needed to remove the first one's.
  std::lock_guard connect(connect_mu_);
  DisconnectExternalLocked();
  std::shared_ptr<tools::mcp::Client> client =
      tools::mcp::NewExternalClient(server_url, token, options_.mcp);
  // On failure this returns early with the old server already disconnected, so the status then
  // reports no connection rather than the previous one.
  ASSIGN_OR_RETURN(
      std::vector<std::string> names,
      tools::mcp::DiscoverExternalTools(base::Context::Background(), client, *hub_.registry()));
  // Taken only after discovery, so a status request is not held up by a slow server.
  std::lock_guard lock(external_mu_);
  external_client_ = std::move(client);
  external_tools_ = std::move(names);
  external_server_url_ = server_url;
  return base::Ok();
}

void ToolRegistration::DisconnectExternalMCP() {
  std::lock_guard connect(connect_mu_);
  DisconnectExternalLocked();
}

// Moves the state out under external_mu_, then changes the registry after releasing it. With
// nothing connected it has no effect.
void ToolRegistration::DisconnectExternalLocked() {
  std::shared_ptr<tools::mcp::Client> client;
  std::vector<std::string> names;
  {
    std::lock_guard lock(external_mu_);
    client = std::move(external_client_);
    names = std::move(external_tools_);
    // A moved-from vector has unspecified contents, so the fields are reset explicitly.
    external_client_.reset();
    external_tools_.clear();
    external_server_url_.clear();
  }
  // The local pointer keeps the client alive during removal, although the member is already null.
  if (client) tools::mcp::RemoveExternalTools(*hub_.registry(), client.get(), names);
}

ExternalMCPStatus ToolRegistration::GetExternalMCPStatus() const {
  std::lock_guard lock(external_mu_);
  ExternalMCPStatus status;
  status.connected = external_client_ != nullptr;
  status.server_url = external_server_url_;
  // Asks the registry instead of returning the stored names as they are. The lock stays held so
  // that client and names belong to the same connection.
  status.tools =
      tools::mcp::ExternalToolsHosting(*hub_.registry(), external_client_.get(), external_tools_);
  return status;
}

std::vector<ToolListEntry> ToolRegistration::GetToolList() const {
  // Taken once, so every entry is judged against the same set. With "grep" disabled, "grep" is
  // still listed, but with enabled false; a disabled name that matches no tool has no effect.
  const std::vector<std::string> disabled = hub_.DisabledSnapshot().first;
  std::vector<ToolListEntry> out;
  for (const std::shared_ptr<tools::Tool>& tool : hub_.registry()->GetAll()) {
    ToolListEntry entry{tool->Name(), tool->Description(), true};
    for (const std::string& name : disabled) {
      if (name == entry.name) entry.enabled = false;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

base::Result<engine::shell::Result> ToolRegistration::RunShellCommand(
    const std::string& command, const std::string& working_dir, int64_t timeout_seconds) {
  // Trimming serves only this test; the command is run exactly as given.
  if (base::text::TrimSpace(command).empty()) return base::Fail("command is required");
  RefreshPath();
  // The runner bounds the time-out itself (0 or less: 120 s, at most 600 s);
  // clamp first only so that the multiplication cannot overflow.
  const int64_t seconds = std::clamp<int64_t>(timeout_seconds, -1, 3600);
  // For example, 5000 is clamped to 3600 and then limited to 600 by the runner, -50 becomes -1 and
  // gets 120, and 30 stays 30.
  return engine::shell::Run(base::Context::Background(), command, working_dir,
                            std::chrono::seconds(seconds));
}

// The number given with each name matches the arguments its handler reads: two for InitializeMCP,
// none for the others.
void RegisterToolRegistration(Dispatcher& d, ToolRegistration& t) {
  const std::string n = kAgentServiceName;
  d.Register(n, "GetToolList", 0, [&t](const Array&) -> base::Result<Value> {
    Array out;
    for (const ToolListEntry& e : t.GetToolList()) out.push_back(ToJson(e));
    return Value(std::move(out));
  });
  d.Register(n, "GetExternalMCPStatus", 0, [&t](const Array&) -> base::Result<Value> {
    return ToJson(t.GetExternalMCPStatus());
  });
  d.Register(n, "InitializeMCP", 2, [&t](const Array& a) -> base::Result<Value> {
    // An argument that fails to convert returns here, before InitializeMCP runs, so the current
    // server stays connected.
    ASSIGN_OR_RETURN(std::string server_url, bound::Text(a, 0));
    ASSIGN_OR_RETURN(std::string token, bound::Text(a, 1));
    return bound::Done(t.InitializeMCP(server_url, token));
  });
  d.Register(n, "DisconnectExternalMCP", 0, [&t](const Array&) -> base::Result<Value> {
    t.DisconnectExternalMCP();
    // Disconnecting yields no value, so the page receives null.
    return Value(nullptr);
  });
}

}  // namespace desktop::services
