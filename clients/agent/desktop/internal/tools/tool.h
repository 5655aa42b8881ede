// The desktop's tool contract: the engine's own Tool, not a copy of it.
//
// Every tool a desktop agent can offer (the engine's general tools, platform,
// memory, study and external-server tools, the hub's question, completion and
// upload tools) implements engine::tools::Tool. Each agent registers the very
// objects of the desktop registry in its engine registry at the start of a
// turn, without a wrapper, so there must be only one contract.
//
// A concrete tool derives from BaseTool, whose constructor takes the name,
// description and JSON input schema, and adds Execute. Its arguments are read
// with ParseInput into a record that describes its JSON keys (see
// engine/tools/parse_input.h): unknown keys are ignored, absent keys and JSON
// null leave a field as it was (null clears an optional, a list or a map),
// and a failure reads "failed to parse input: <decoder's error>".
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_TOOL_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_TOOL_H_

#include "engine/tools/parse_input.h"
#include "engine/tools/tool.h"

namespace desktop::tools {

using Tool = engine::tools::Tool;
using BaseTool = engine::tools::BaseTool;
using FieldList = engine::tools::FieldList;
using engine::tools::ParseInput;

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_TOOL_H_
