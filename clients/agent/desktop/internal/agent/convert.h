// Messages between their desktop form (what the page and the transcript see)
// and the engine's form (what the loop runs on).
//
// Both directions keep role, content, reasoning, tool-call id and the tool
// calls. Desktop to engine drops the transcript facts and the creation time
// (the engine message's time stays zero); engine to desktop drops the offered
// tools and tool choice, leaves the transcript facts zero and writes the
// engine time as RFC 3339 at the local zone's offset ("" for the zero time).
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_CONVERT_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_CONVERT_H_

#include <vector>

#include "clients/agent/desktop/pkg/types/message.h"
#include "engine/provider/provider.h"
#include "engine/types/types.h"

namespace desktop::agent {

std::vector<engine::types::Message> ToOrvaneMessages(const std::vector<types::Message>& messages);
std::vector<types::Message> FromOrvaneMessages(const std::vector<engine::types::Message>& messages);
types::Message FromOrvaneMessage(const engine::types::Message& message);
engine::types::Message ToOrvaneMessage(const types::Message& message);

// A callback's tool call in desktop form; the input text becomes its bytes.
types::ToolCall FromProviderToolCall(const engine::provider::ToolCall& call);

}  // namespace desktop::agent

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_CONVERT_H_
