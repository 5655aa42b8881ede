#include "clients/agent/desktop/services/app/shell/page_methods.h"

#include <fmt/core.h>

#include <string>

#include "base/json/reader.h"
#include "base/window/bridge_protocol.h"

namespace desktop::services::shell {
namespace {

constexpr PageMethod kPageMethods[] = {
    {"AgentService", "AutoInitMCP", 2},
    {"AgentService", "SetBackendCredentials", 2},
    {"AgentService", "BootstrapLLM", 0},
    {"AgentService", "RunningSessionIDs", 0},
    {"AgentService", "SendMessageIn", 2},
    {"AgentService", "SendMessageWithAttachmentsIn", 3},
    {"AgentService", "AbortSession", 1},
    {"AgentService", "AnswerQuestion", 2},
    {"AgentService", "FollowupStart", 1},
    {"AgentService", "FollowupSend", 2},
    {"AgentService", "FollowupClose", 1},
    {"AgentService", "GetQuestionDoc", 1},
    {"AgentService", "Translate", 2},
    {"AgentService", "NoteUserPresent", 0},
    {"AgentService", "Login", 3},
    {"AgentService", "SendVerificationCode", 2},
    {"AgentService", "Register", 5},
    {"AgentService", "Logout", 0},
    {"AgentService", "GetRole", 0},
    {"AgentService", "RefreshRole", 0},
    {"AgentService", "GetNudgeStatus", 0},
    {"AgentService", "RespondStudyNudge", 2},
    {"AgentService", "OpenStudyCoach", 0},
    {"AgentService", "StartStudyTask", 2},
    {"AgentService", "SetNudgeEnabled", 1},
    {"AgentService", "NotificationStatus", 0},
    {"AgentService", "RequestNotificationPermission", 0},
    {"AgentService", "TestStudyNotification", 0},
    {"AgentService", "GetAutostart", 0},
    {"AgentService", "SetAutostart", 1},
    {"AgentService", "GetLLMConfig", 0},
    {"AgentService", "SaveLLMSelection", 3},
    {"AgentService", "SaveCustomProvider", 2},
    {"AgentService", "DeleteCustomProvider", 1},
    {"AgentService", "GetProviderKinds", 0},
    {"AgentService", "GetSkills", 0},
    {"AgentService", "GetSkillsDir", 0},
    {"AgentService", "SetSkillEnabled", 2},
    {"AgentService", "SetToolEnabled", 2},
    {"AgentService", "GetDependencies", 0},
    {"AgentService", "InstallDependency", 1},
    {"AgentService", "GetToolList", 0},
    {"AgentService", "GetExternalMCPStatus", 0},
    {"AgentService", "InitializeMCP", 2},
    {"AgentService", "DisconnectExternalMCP", 0},
    {"AgentService", "ConfigureEmbedding", 4},
    {"AgentService", "ListKnowledgeDocuments", 2},
    {"AgentService", "ImportKnowledgeDocuments", 1},
    {"AgentService", "DeleteKnowledgeDocument", 1},
    {"AgentService", "ListNotes", 0},
    {"AgentService", "GetNote", 1},
    {"AgentService", "SetCurrentNote", 1},
    {"AgentService", "SetLanguage", 1},
    {"AgentService", "ExportMemories", 0},
    {"AgentService", "PurgeExpiredMemories", 0},
    {"AgentService", "ResetMemories", 0},
    {"AgentService", "GetReleaseHistory", 0},
    {"AgentService", "GetVersionInfo", 0},
    {"AgentService", "CheckForUpdate", 1},
    {"AgentService", "DismissUpdate", 1},
    {"AgentService", "ApplyUpdate", 0},
    {"AgentService", "GetLastUpdateResult", 0},
    {"AgentService", "AppMenuStatus", 0},
    {"AgentService", "InstallToAppMenu", 0},
    {"ChatHistoryService", "ListSessions", 0},
    {"ChatHistoryService", "LoadSession", 3},
    {"ConfigService", "GetConfig", 0},
    {"ConfigService", "GetWorkingDir", 0},
    {"ConfigService", "SaveConfig", 1},
};

}  // namespace

std::span<const PageMethod> PageMethods() { return kPageMethods; }

uint32_t PageMethodId(const PageMethod& method) {
  return base::window::MethodId(std::string(kServicePackage) + "." + std::string(method.service),
                                method.method);
}

base::window::CallHandler GateCalls(Dispatcher& dispatcher) {
  return [&dispatcher](uint32_t method_id, std::string_view name,
                       std::string_view args_json) -> base::Result<std::string> {
    size_t dot = name.find('.');
    std::string_view service = dot == std::string_view::npos ? "" : name.substr(0, dot);
    std::string_view method = dot == std::string_view::npos ? name : name.substr(dot + 1);
    const PageMethod* found = nullptr;
    for (const PageMethod& m : kPageMethods) {
      if (m.service == service && m.method == method) found = &m;
    }
    if (!found || PageMethodId(*found) != method_id)
      return base::Fail(fmt::format("unknown method {}", name));
    auto args = base::json::Parse(args_json);
    if (!args || !args->is_array())
      return base::Fail(fmt::format("{}: arguments are not a list", name));
    if (static_cast<int>(args->AsArray().size()) != found->arity)
      return base::Fail(fmt::format("{}: expected {} arguments, got {}", name, found->arity,
                                    args->AsArray().size()));
    return dispatcher.Dispatch(service, method, args_json);
  };
}

}  // namespace desktop::services::shell
