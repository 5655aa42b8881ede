// Recovers tool calls that a model wrote into its answer text as XML-style
// tags instead of using the protocol's tool calls:
//
//   <grep><path>src</path><regex>a+b</regex></grep>
//
// Only the exact tags "<name>" and "</name>" match (no attributes, no white
// space inside). Each child tag becomes a text parameter (values are trimmed
// and never typed: "10" stays the text "10", nested markup stays text). A tool
// tag without its closing tag yields nothing.
#ifndef ENGINE_TOOLS_XML_FALLBACK_H_
#define ENGINE_TOOLS_XML_FALLBACK_H_

#include <string>
#include <string_view>
#include <vector>

#include "engine/types/types.h"

namespace engine::tools {

// The calls found for `tool_names`, grouped by the order of the names and,
// within a name, in order of position. Ids are "call_<name>_<n>_<pos>": n
// counts calls made so far across all names, pos is the byte offset of the
// opening tag. The input is a JSON object of the parameters with sorted keys
// and <, > and & written as \u escapes ("{}" without parameters).
std::vector<types::ToolCall> ParseXMLToolCalls(std::string_view content,
                                               const std::vector<std::string>& tool_names);

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_XML_FALLBACK_H_
