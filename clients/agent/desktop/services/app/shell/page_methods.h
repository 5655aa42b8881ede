// The bound methods the page may reach, with their number of arguments, and
// the gate every page call passes before the hub's dispatcher sees it. Methods
// the hub binds for the shell alone (SetApp, SetUiVisible, AttachNotifier,
// ExplainTrayResidency and the legacy ones) are not in the table, so the page
// cannot call them.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_SHELL_PAGE_METHODS_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_SHELL_PAGE_METHODS_H_

#include <cstdint>
#include <span>
#include <string_view>

#include "base/window/window.h"
#include "clients/agent/desktop/services/app/shell/hub.h"

namespace desktop::services::shell {

// The package the bound services' type names live in: ids are derived from
// "services.<Service>.<Method>".
inline constexpr std::string_view kServicePackage = "services";

struct PageMethod {
  std::string_view service;
  std::string_view method;
  int arity;
};

std::span<const PageMethod> PageMethods();

// The page's id of a method.
uint32_t PageMethodId(const PageMethod& method);

// A call handler for the window layer: refuses methods outside the table, ids
// that do not match and calls with the wrong number of arguments, then hands
// the call to `dispatcher` (which must outlive the handler).
base::window::CallHandler GateCalls(Dispatcher& dispatcher);

}  // namespace desktop::services::shell

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_SHELL_PAGE_METHODS_H_
