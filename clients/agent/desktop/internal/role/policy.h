// Which skills each role may not use. Matched against skill names exactly
// after trimming the name (letter case matters); a user's skill with a denied
// name is denied as well.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_ROLE_POLICY_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_ROLE_POLICY_H_

#include <span>
#include <string_view>

#include "clients/agent/desktop/internal/role/role.h"

namespace desktop::role {

// The deny list of a role, after Normalize of its text.
std::span<const std::string_view> DeniedSkills(const Role& role);

}  // namespace desktop::role

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_ROLE_POLICY_H_
