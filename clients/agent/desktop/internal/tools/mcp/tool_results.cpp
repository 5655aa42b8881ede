/*
 * Reads the results of the two tool methods out of a server's response, checking each JSON shape
 * before use. A wrong outer shape becomes an error, while odd inner values fall back to empty
 * ones.
 */
#include "clients/agent/desktop/internal/tools/mcp/tool_results.h"

#include <fmt/core.h>

#include <utility>

#include "base/text/quote.h"
#include "clients/agent/desktop/internal/tools/mcp/content_text.h"

namespace desktop::tools::mcp {

base::Result<ToolsPage> ReadToolsPage(const MCPResponse& response) {
  if (!response.result || !response.result->is_object()) {
    return base::Fail("unexpected result type");
  }
  const base::json::Value* tools = response.result->Find("tools");
  if (tools == nullptr || !tools->is_array()) return base::Fail("unexpected tools type");
  ToolsPage page;
  page.tools.reserve(tools->AsArray().size());
  for (const base::json::Value& tool : tools->AsArray()) {
    // The empty object keeps the entry's place in the list; having no name, it is passed over
    // later by the code that registers tools.
    page.tools.push_back(tool.is_object() ? tool.AsObject() : base::json::Object{});
  }
  if (const base::json::Value* next = response.result->Find("nextCursor");
      next != nullptr && next->is_string()) {
    page.next_cursor = next->AsString();
  }
  return page;
}

base::Result<std::string> ReadToolCallResult(const MCPResponse& response,
                                             std::string_view tool_name) {
  if (!response.result || !response.result->is_object()) {
    return base::Fail("unexpected result type");
  }
  const base::json::Value& result = *response.result;
  // Built before the flag is looked at, because success and failure both return this text.
  std::string text = ContentText(result);
  // A tool failure reported as content fails the call, so the run shows it
  // as failed; the model still reads the server's own text.
  if (const base::json::Value* is_error = result.Find("isError");
      is_error != nullptr && is_error->GetBool().value_or(false)) {
    if (text.empty()) {
      text = fmt::format("mcp tool {} reported an error", base::text::Quote(tool_name));
    }
    return base::Fail(std::move(text));
  }
  return text;
}

}  // namespace desktop::tools::mcp
