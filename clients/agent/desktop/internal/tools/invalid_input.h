// The input error of the desktop's own interaction tools: "invalid input: "
// followed by the decoder's message.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_INVALID_INPUT_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_INVALID_INPUT_H_

#include <string_view>

#include "base/error/error.h"
#include "clients/agent/desktop/internal/tools/tool.h"

namespace desktop::tools::internal {

// ParseInput with its failure worded "invalid input: <decoder's error>".
template <typename T>
base::Status DecodeToolInput(std::string_view input, T& target) {
  base::Status status = ParseInput(input, target);
  if (status) return status;
  // ParseInput wraps the decoder's error; keep that and reword the context.
  const base::Error* cause = status.error().cause();
  return base::Fail(base::Error::Wrap("invalid input", cause != nullptr ? *cause : status.error()));
}

}  // namespace desktop::tools::internal

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_INVALID_INPUT_H_
