// The release notes the page's about screen shows: the history built into
// the program, newest release first, each change in Chinese and English.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_RELEASE_HISTORY_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_RELEASE_HISTORY_H_

#include "base/error/error.h"
#include "clients/agent/desktop/internal/releases/releases.h"

namespace desktop::services {

class Dispatcher;

// The embedded history, or its decoding error ("releases.json: ...") on
// every call.
base::Result<releases::History> GetReleaseHistory();

// GetReleaseHistory under "AgentService".
void RegisterReleaseHistory(Dispatcher& dispatcher);

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_RELEASE_HISTORY_H_
