// The body of a platform call that names one record by its id: {"id": id}.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_ID_BODY_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_ID_BODY_H_

#include <cstdint>

#include "base/json/value.h"

namespace desktop::tools {

base::json::Value IDBody(int64_t id);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_ID_BODY_H_
