// What the model reads of a "tools/call" result: its content items in
// order, one after another on lines of their own. A text item is its text; an
// item the model cannot read as text is a placeholder line that says what the
// server sent:
//   image, audio        "[image: image/png, 12.0 KB]" (size of the decoded data)
//   resource link       "[resource link: NAME, URI]" (NAME left out when absent)
//   embedded resource   "[resource: URI]" followed by its text on the next
//                       line, or "[resource: URI, MIME, SIZE]" for binary data
//   anything else       "[TYPE item]"
// Items that are no objects are skipped.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_CONTENT_TEXT_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_CONTENT_TEXT_H_

#include <string>

#include "base/json/value.h"

namespace desktop::tools::mcp {

// The text of a result's "content" list; "" when there is none.
std::string ContentText(const base::json::Value& result);

}  // namespace desktop::tools::mcp

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MCP_CONTENT_TEXT_H_
