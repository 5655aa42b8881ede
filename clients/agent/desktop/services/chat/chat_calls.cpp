/*
 * Binds the page's chat calls by name to the methods of AgentService and ChatHistoryService. Each
 * handler unpacks its arguments from the JSON array by position, calls the service, and turns the
 * outcome into a JSON value or a failure. ASSIGN_OR_RETURN leaves the handler at the first
 * argument that can't be read, so the service isn't called with partial input. The number given to
 * Register equals the count of positions the handler reads, so the two must change together.
 * Handlers hold the service by reference, so it must outlive their use by the dispatcher.
 */
#include "clients/agent/desktop/services/chat/chat_calls.h"

#include "clients/agent/desktop/internal/tools/platform/secret_args.h"
#include "clients/agent/desktop/services/bridge/bound_args.h"
#include "clients/agent/desktop/services/chat/agent_service.h"
#include "clients/agent/desktop/services/chat/chat_history_service.h"

namespace desktop::services {

using base::json::Array;
using base::json::Value;

namespace {

using bound::Done;
using bound::Int;
using bound::Text;

// The index is the list's position in the call, which differs between callers: 2 when a session id
// comes first, 1 when the text does.
base::Result<std::vector<AttachmentInput>> Attachments(const Array& args, size_t i) {
  return bound::List<AttachmentInput>(args, i, AttachmentInputFromJson);
}

Value Texts(const std::vector<std::string>& texts) {
  Array items;
  for (const auto& t : texts) items.emplace_back(t);
  return Value(std::move(items));
}

// Messages as the page sees them: passwords a tool call carried are masked.
Value PageMessages(std::vector<types::Message> messages) {
  // The vector is taken by value, so masking rewrites this function's own messages, and a caller
  // that passes a copy keeps the real arguments.
  for (types::Message& m : messages) {
    for (types::ToolCall& call : m.tool_calls) call.input = tools::MaskSecretArguments(call.input);
  }
  return types::ToJson(messages);
}

// Success is tested through result.error, which holds a value when the send went well. A failed
// send returns just the error, and any messages in the result are dropped.
base::Result<Value> Reply(SendResult result) {
  if (!result.error.has_value()) return base::Fail(result.error.error());
  return PageMessages(std::move(result.messages));
}

}  // namespace

void RegisterAgentService(Dispatcher& d, AgentService& s) {
  const std::string n = kAgentServiceName;
  // SetBackendCredentials is bound by RegisterRoleService: the page hands
  // back a masked token, which only the role service resolves.
  d.Register(n, "Abort", 0, [&s](const Array&) -> base::Result<Value> {
    // Abort leaves nothing to report, so the page gets JSON null.
    s.Abort();
    return Value(nullptr);
  });
  d.Register(n, "AbortSession", 1, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string id, Text(a, 0));
    // The service's return value goes to the page as data rather than through Done.
    return Value(s.AbortSession(id));
  });
  d.Register(n, "IsRunning", 0,
             [&s](const Array&) -> base::Result<Value> { return Value(s.IsRunning()); });
  d.Register(n, "RunningSessionIDs", 0,
             [&s](const Array&) -> base::Result<Value> { return Texts(s.RunningSessionIDs()); });
  d.Register(n, "NewTask", 1, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string title, Text(a, 0));
    return Done(s.NewTask(std::move(title)));
  });
  d.Register(n, "ContinueSession", 1, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string id, Text(a, 0));
    return Done(s.ContinueSession(id));
  });
  d.Register(n, "GetCurrentSessionID", 0,
             [&s](const Array&) -> base::Result<Value> { return Value(s.GetCurrentSessionID()); });
  // This takes the same masking path as the send replies. Serializing the messages directly would
  // hand the page the passwords held in tool calls.
  d.Register(n, "GetConversation", 0, [&s](const Array&) -> base::Result<Value> {
    return PageMessages(s.GetConversation());
  });
  d.Register(n, "GetContextUsage", 0,
             [&s](const Array&) -> base::Result<Value> { return ToJson(s.GetContextUsage()); });
  // The two "In" forms take the session id at position 0. The forms without it start with the
  // text, so every later position moves down by one.
  d.Register(n, "SendMessageIn", 2, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string id, Text(a, 0));
    ASSIGN_OR_RETURN(std::string text, Text(a, 1));
    return Reply(s.SendMessageIn(id, text));
  });
  d.Register(n, "SendMessageWithAttachmentsIn", 3, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string id, Text(a, 0));
    ASSIGN_OR_RETURN(std::string text, Text(a, 1));
    ASSIGN_OR_RETURN(auto attachments, Attachments(a, 2));
    return Reply(s.SendMessageWithAttachmentsIn(id, text, attachments));
  });
  d.Register(n, "SendMessage", 1, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string text, Text(a, 0));
    return Reply(s.SendMessage(text));
  });
  d.Register(n, "SendMessageWithAttachments", 2, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string text, Text(a, 0));
    ASSIGN_OR_RETURN(auto attachments, Attachments(a, 1));
    return Reply(s.SendMessageWithAttachments(text, attachments));
  });
  d.Register(n, "GetAttachmentPreview", 1, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string path, Text(a, 0));
    ASSIGN_OR_RETURN(std::string uri, s.GetAttachmentPreview(path));
    return Value(std::move(uri));
  });
  // The id is read as text here, while GetQuestion and GetQuestionDoc read theirs as an integer,
  // so the readers are not interchangeable.
  d.Register(n, "AnswerQuestion", 2, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string id, Text(a, 0));
    ASSIGN_OR_RETURN(std::string answer, Text(a, 1));
    return Done(s.AnswerQuestion(id, answer));
  });
  d.Register(n, "GetQuestion", 1, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(int64_t id, Int(a, 0));
    ASSIGN_OR_RETURN(std::string json, s.GetQuestion(id));
    // The question goes out as one string value holding JSON text, not as a nested object.
    return Value(std::move(json));
  });
  d.Register(n, "GetQuestionDoc", 1, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(int64_t id, Int(a, 0));
    ASSIGN_OR_RETURN(std::string json, s.GetQuestionDoc(id));
    return Value(std::move(json));
  });
  d.Register(n, "FollowupStart", 1, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string quote, Text(a, 0));
    // The id goes back to the page because FollowupSend and FollowupClose take one as their first
    // argument.
    ASSIGN_OR_RETURN(std::string id, s.FollowupStart(quote));
    return Value(std::move(id));
  });
  d.Register(n, "FollowupSend", 2, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string id, Text(a, 0));
    ASSIGN_OR_RETURN(std::string text, Text(a, 1));
    return Done(s.FollowupSend(id, text));
  });
  d.Register(n, "FollowupClose", 1, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string id, Text(a, 0));
    return Done(s.FollowupClose(id));
  });
}

void RegisterChatHistoryService(Dispatcher& d, ChatHistoryService& s) {
  const std::string n = kChatHistoryServiceName;
  d.Register(n, "GetAvailableTags", 0,
             [&s](const Array&) -> base::Result<Value> { return Texts(s.GetAvailableTags()); });
  d.Register(n, "ListSessions", 0, [&s](const Array&) -> base::Result<Value> {
    ASSIGN_OR_RETURN(auto items, s.ListSessions());
    Array out;
    // Items keep the order the service returned them in, and no sessions gives an empty array.
    for (const auto& i : items) out.push_back(ToJson(i));
    return Value(std::move(out));
  });
  d.Register(n, "CreateSession", 1, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string title, Text(a, 0));
    ASSIGN_OR_RETURN(HistoryItem item, s.CreateSession(title));
    return ToJson(item);
  });
  d.Register(n, "LoadSession", 3, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string id, Text(a, 0));
    ASSIGN_OR_RETURN(int64_t size, Int(a, 1));
    ASSIGN_OR_RETURN(int64_t before, Int(a, 2));
    // The size is clamped while still 64 bits wide, because a bare cast to int could turn a huge
    // value into an unrelated one. The lower bound of -1 keeps zero and negative sizes below 1,
    // which the service replaces with its default. For example, 5000000000 becomes 1048576 here
    // and 2000 in the service, while -7 becomes -1 and then 500.
    ASSIGN_OR_RETURN(
        SessionDetail detail,
        s.LoadSession(id, static_cast<int>(std::clamp<int64_t>(size, -1, 1 << 20)), before));
    return ToJson(detail);
  });
  d.Register(n, "DeleteSession", 1, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string id, Text(a, 0));
    return Done(s.DeleteSession(id));
  });
  d.Register(n, "RenameSession", 2, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string id, Text(a, 0));
    ASSIGN_OR_RETURN(std::string title, Text(a, 1));
    return Done(s.RenameSession(id, title));
  });
}

}  // namespace desktop::services
