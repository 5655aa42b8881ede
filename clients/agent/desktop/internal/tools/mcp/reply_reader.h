// Reads the reply to one request as its bytes arrive.
//
// A body that begins (after white space) with "{" is one JSON object: the
// reply to this POST, taken whatever its id, since HTTP already pairs it with
// the request. Anything else is read as server-sent events, one JSON-RPC
// message per event. Notifications and requests of the server's own are
// handed to `on_server_message` and skipped; the response is the first one
// whose id is the request's, or null (what a server sends that could not read
// the request's id). Events that hold only white space or "[DONE]" are
// skipped. The reader stops at the response, so a server that keeps its
// stream open after it does not hold the call.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_REPLY_READER_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_REPLY_READER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error/error.h"
#include "base/sse/event_parser.h"
#include "clients/agent/desktop/internal/tools/mcp/message.h"

namespace desktop::tools::mcp {

class ReplyReader {
 public:
  using OnServerMessage = std::function<void(const MCPMessage&)>;

  // `on_server_message` may be empty.
  ReplyReader(int64_t request_id, size_t max_bytes, OnServerMessage on_server_message);

  // The next bytes of the body. Fails with kTooLarge once more than
  // `max_bytes` came in all: a stream may go on for ever without the
  // response. An event that holds no JSON-RPC message ends the reading
  // (done() turns true and Finish reports it).
  base::Status Feed(std::string_view bytes);
  // The response was read, or the stream proved unreadable: read no further.
  bool done() const { return done_; }
  // At the end of the body, or once done: the response or why there is none.
  base::Result<MCPResponse> Finish();
  // The first bytes of the body, to quote in an error.
  const std::string& head() const { return head_; }

 private:
  enum class Mode { kUnknown, kJson, kEvents };

  // Handles one event; false stops the parser.
  bool OnEvent(const base::sse::Event& event);
  base::Status FeedEvents(std::string_view bytes);

  const int64_t request_id_;
  const size_t max_bytes_;
  OnServerMessage on_server_message_;
  Mode mode_ = Mode::kUnknown;
  size_t total_ = 0;
  std::string head_;
  std::string held_;  // the JSON body, or white space before the mode is known
  base::sse::EventParser events_;
  size_t messages_ = 0;
  bool done_ = false;
  std::optional<MCPResponse> response_;
  std::optional<base::Error> error_;
};

}  // namespace desktop::tools::mcp

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_REPLY_READER_H_
