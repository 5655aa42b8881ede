// The hub's tool registry, filled and kept in step: the local tools that
// every model bootstrap registers, the platform tools the platform's tool
// endpoint allows the signed-in account, and the tools of one external MCP
// server the user connected. Also the page's tool list and a direct shell
// command (not bound for the page).
//
// Threads: any method may be called from any thread. Registry changes lock
// per tool; connecting and disconnecting the external server are serialised,
// and its client, names and address change together under one lock.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_ACCOUNT_TOOL_REGISTRATION_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_ACCOUNT_TOOL_REGISTRATION_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/tools/mcp/client.h"
#include "clients/agent/desktop/internal/tools/mcp/tool_sync.h"
#include "clients/agent/desktop/internal/tools/platform/question_client.h"
#include "clients/agent/desktop/internal/tools/tool.h"
#include "clients/agent/desktop/internal/tools/vocab/vocabulary_tools.h"
#include "engine/shell/run.h"

namespace desktop::services {

class AgentService;
class Dispatcher;

// Wraps the shell tool: the executable search path is refreshed before each
// command, so a program installed while the application runs is found.
class RefreshEnvTool final : public tools::Tool {
 public:
  RefreshEnvTool(std::shared_ptr<tools::Tool> inner, std::function<void()> refresh_path);

  std::string Name() const override { return inner_->Name(); }
  std::string Description() const override { return inner_->Description(); }
  std::string InputSchema() const override { return inner_->InputSchema(); }
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;

  const std::shared_ptr<tools::Tool>& inner() const { return inner_; }

 private:
  std::shared_ptr<tools::Tool> inner_;
  std::function<void()> refresh_path_;
};

struct ExternalMCPStatus {
  bool connected = false;
  std::string server_url;
  std::vector<std::string> tools;
};
// {"connected", "serverUrl", "tools"}; "tools" is [] when empty.
base::json::Value ToJson(const ExternalMCPStatus& status);

struct ToolListEntry {
  std::string name;
  std::string description;
  bool enabled = true;
};
// {"name", "description", "enabled": "true" | "false"}.
base::json::Value ToJson(const ToolListEntry& entry);

struct ToolRegistrationOptions {
  // Refreshes the executable search path; deps::RefreshPath when unset.
  std::function<void()> refresh_path;
  // Receives "[role] ..." lines without a line feed; standard error when unset.
  std::function<void(std::string_view line)> log;
  tools::VocabularyToolsOptions vocabulary;
  tools::mcp::ClientOptions mcp;
};

class ToolRegistration {
 public:
  explicit ToolRegistration(AgentService& hub, ToolRegistrationOptions options = {});
  ToolRegistration(const ToolRegistration&) = delete;
  ToolRegistration& operator=(const ToolRegistration&) = delete;

  // Registers, each replacing a tool of its name: ask_followup_question,
  // image_upload, attempt_completion, the vocabulary tools, read, ls,
  // write, edit, grep, glob, web_search, fetch_content, get_search_content,
  // source_check and run (wrapped in RefreshEnvTool).
  void RegisterBuiltinTools();

  // Every platform tool the program knows, each inside the schema guard;
  // new tools on every call.
  tools::mcp::BuiltinTools SystemBuiltins() const;

  // Makes the registry's platform tools those the endpoint at `server_url`
  // lists. A failure is logged ("[role] tool probe failed: ...") and changes
  // nothing; both lists are empty then.
  tools::mcp::SyncResult SyncSystemTools(const std::string& server_url, const std::string& token);
  // Forgets the client of the last successful sync (sign-out).
  void ForgetPlatformClient();

  // Disconnects any external server, then connects this one and registers
  // its tools (never over a local or platform tool of the same name).
  base::Status InitializeMCP(const std::string& server_url, const std::string& token);
  void DisconnectExternalMCP();
  ExternalMCPStatus GetExternalMCPStatus() const;

  // Every registered tool with whether the user left it on.
  std::vector<ToolListEntry> GetToolList() const;

  // Runs a command line in `working_dir` (current folder when empty) with a
  // time-out of that many seconds (0 or less: 120, at most 600). Fails only
  // with "command is required"; the command's own failure is in the result.
  base::Result<engine::shell::Result> RunShellCommand(const std::string& command,
                                                      const std::string& working_dir,
                                                      int64_t timeout_seconds);

  // The credentials function the platform tools read at each call.
  tools::CredentialsFunc Credentials() const;

 private:
  void Log(std::string_view line) const;
  void RefreshPath() const;
  // Forgets the external server and removes its tools; connect_mu_ held.
  void DisconnectExternalLocked();

  AgentService& hub_;
  const ToolRegistrationOptions options_;

  std::mutex platform_mu_;  // guards platform_client_
  std::shared_ptr<tools::mcp::Client> platform_client_;

  // Serialises InitializeMCP and DisconnectExternalMCP as a whole.
  std::mutex connect_mu_;
  mutable std::mutex external_mu_;  // guards the three fields below
  std::shared_ptr<tools::mcp::Client> external_client_;
  std::vector<std::string> external_tools_;
  std::string external_server_url_;
};

// Binds GetToolList, GetExternalMCPStatus, InitializeMCP and
// DisconnectExternalMCP under "AgentService".
void RegisterToolRegistration(Dispatcher& dispatcher, ToolRegistration& tools);

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_ACCOUNT_TOOL_REGISTRATION_H_
