#include "clients/agent/desktop/internal/tools/mcp/reply_reader.h"

#include <fmt/core.h>

#include <utility>

#include "base/text/trim.h"

namespace desktop::tools::mcp {
namespace {

// Enough of the body to quote 300 bytes of it after leading white space.
constexpr size_t kHeadBytes = 4096;

constexpr std::string_view kNoPayload =
    "no JSON-RPC payload in response (neither JSON nor SSE data frames)";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

ReplyReader::ReplyReader(int64_t request_id, size_t max_bytes, OnServerMessage on_server_message)
    : request_id_(request_id),
      max_bytes_(max_bytes),
      on_server_message_(std::move(on_server_message)) {}

base::Status ReplyReader::Feed(std::string_view bytes) {
  if (done_ || bytes.empty()) return base::Ok();
  if (bytes.size() > max_bytes_ - total_) {
    done_ = true;
    return base::Fail(fmt::format("response body exceeds {} bytes", max_bytes_),
                      base::ErrorKind::kTooLarge);
  }
  total_ += bytes.size();
  if (head_.size() < kHeadBytes) head_.append(bytes.substr(0, kHeadBytes - head_.size()));

  switch (mode_) {
    case Mode::kJson:
      held_.append(bytes);
      return base::Ok();
    case Mode::kEvents:
      return FeedEvents(bytes);
    case Mode::kUnknown:
      break;
  }
  size_t first = 0;
  while (first < bytes.size() && IsSpace(bytes[first])) ++first;
  held_.append(bytes);
  if (first == bytes.size()) return base::Ok();
  if (bytes[first] == '{') {
    mode_ = Mode::kJson;
    return base::Ok();
  }
  mode_ = Mode::kEvents;
  std::string stream = std::move(held_);
  held_.clear();
  return FeedEvents(stream);
}

base::Status ReplyReader::FeedEvents(std::string_view bytes) {
  return events_.Feed(bytes, [this](const base::sse::Event& event) { return OnEvent(event); });
}

bool ReplyReader::OnEvent(const base::sse::Event& event) {
  std::string_view data = base::text::TrimSpace(event.data);
  if (data.empty() || data == "[DONE]") return true;
  ++messages_;
  base::Result<MCPMessage> message = DecodeMCPMessage(data);
  if (!message) {
    error_ =
        base::Error::WithCause(fmt::format("sse event is not a JSON-RPC message: {} (payload: {})",
                                           message.error().message(), TruncateForMessage(data)),
                               std::move(message).error(), base::ErrorKind::kParse);
    done_ = true;
    return false;
  }
  if (!message->method.empty()) {
    if (on_server_message_) on_server_message_(*message);
    return true;
  }
  // A response to some other request is none of this call's business.
  if (message->has_id && message->response.id.GetInt64() != request_id_) return true;
  response_ = std::move(message->response);
  done_ = true;
  return false;
}

base::Result<MCPResponse> ReplyReader::Finish() {
  if (mode_ == Mode::kEvents && !done_) {
    // A last event the server did not end with a blank line still counts.
    RETURN_IF_ERROR(
        events_.Finish(true, [this](const base::sse::Event& event) { return OnEvent(event); }));
  }
  if (error_) return base::Fail(*error_);
  if (response_) return *response_;
  switch (mode_) {
    case Mode::kUnknown:
      return base::Fail(std::string(kNoPayload), base::ErrorKind::kParse);
    case Mode::kJson: {
      ASSIGN_OR_RETURN(MCPMessage message, DecodeMCPMessage(base::text::TrimSpace(held_)));
      if (!message.method.empty()) {
        return base::Fail(
            fmt::format("the reply is no response but a server message \"{}\"", message.method),
            base::ErrorKind::kParse);
      }
      return std::move(message.response);
    }
    case Mode::kEvents:
      break;
  }
  if (messages_ == 0) return base::Fail(std::string(kNoPayload), base::ErrorKind::kParse);
  return base::Fail(
      fmt::format("the event stream ended without the response to request {}", request_id_),
      base::ErrorKind::kParse);
}

}  // namespace desktop::tools::mcp
