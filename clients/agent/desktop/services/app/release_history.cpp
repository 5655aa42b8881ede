#include "clients/agent/desktop/services/app/release_history.h"

#include "clients/agent/desktop/services/bridge/dispatcher.h"

namespace desktop::services {

base::Result<releases::History> GetReleaseHistory() { return releases::All(); }

void RegisterReleaseHistory(Dispatcher& d) {
  d.Register(kAgentServiceName, "GetReleaseHistory", 0,
             [](const base::json::Array&) -> base::Result<base::json::Value> {
               ASSIGN_OR_RETURN(releases::History history, GetReleaseHistory());
               return releases::ToJson(history);
             });
}

}  // namespace desktop::services
