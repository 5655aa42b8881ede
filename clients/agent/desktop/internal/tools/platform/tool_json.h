// The result text of platform tools: JSON indented by two spaces, object keys
// in byte order, "<", ">" and "&" left as they are, numbers in the exact text
// they were read with, and one line feed at the end.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_TOOL_JSON_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_TOOL_JSON_H_

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error/error.h"
#include "base/json/value.h"

namespace desktop::tools {

std::string MarshalToolJSON(const base::json::Value& value);

// A platform reply's `data` rewritten as a tool result: same content and
// digits, keys sorted. Text that is no JSON value (empty text included) fails
// with "unexpected response: <reader's message>".
base::Result<std::string> PrettyUnescaped(std::string_view data);

// A confirmation object of the given members (a later equal key replaces an
// earlier one), written with MarshalToolJSON: keys come out sorted whatever
// their order here.
std::string StatusObject(std::initializer_list<base::json::Object::Member> members);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_TOOL_JSON_H_
