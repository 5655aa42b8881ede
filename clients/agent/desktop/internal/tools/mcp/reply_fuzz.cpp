// Reply bodies of an MCP server in, the response and what the client takes
// from it out. The first byte sets how the body is cut into the pieces it
// arrives in. Reading never crashes, gives the same answer however the body
// arrives, and a server request's id comes back unchanged in the answer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "clients/agent/desktop/internal/tools/mcp/message.h"
#include "clients/agent/desktop/internal/tools/mcp/reply_reader.h"
#include "clients/agent/desktop/internal/tools/mcp/tool_results.h"

namespace {

using desktop::tools::mcp::MCPMessage;
using desktop::tools::mcp::MCPResponse;

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

bool Same(const MCPResponse& a, const MCPResponse& b) {
  if (a.jsonrpc != b.jsonrpc || !(a.id == b.id) || a.result != b.result) return false;
  if (a.error.has_value() != b.error.has_value()) return false;
  return !a.error || (a.error->code == b.error->code && a.error->message == b.error->message &&
                      a.error->data == b.error->data);
}

void CheckAnswer(const MCPMessage& request) {
  if (!request.has_id) return;
  auto answer = desktop::tools::mcp::DecodeMCPMessage(
      desktop::tools::mcp::EncodeMCPReply(request.response.id, std::nullopt));
  if (!answer || !(answer->response.id == request.response.id)) {
    Fault("the answer to a server request does not carry its id");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = data[0] % 16 + 1;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

  auto whole = desktop::tools::mcp::DecodeMCPResponse(body, 1);

  desktop::tools::mcp::ReplyReader reader(1, body.size(), CheckAnswer);
  for (size_t at = 0; at < body.size() && !reader.done(); at += step) {
    if (!reader.Feed(body.substr(at, step))) Fault("a piece of a body within the cap is refused");
  }
  auto pieces = reader.Finish();
  if (whole.has_value() != pieces.has_value()) Fault("the body read whole and in pieces disagree");
  if (!whole) {
    if (whole.error().message() != pieces.error().message()) {
      Fault("the body read whole and in pieces fail differently");
    }
    return 0;
  }
  if (!Same(*whole, *pieces)) Fault("the body read whole and in pieces give other responses");

  // Only a crash is a fault here: any outcome is fine for a random result.
  desktop::tools::mcp::ReadToolsPage(*whole).IgnoreError();
  desktop::tools::mcp::ReadToolCallResult(*whole, "tool").IgnoreError();
  return 0;
}
