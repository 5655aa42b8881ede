// The file names that an upload's source suggests: the last element of a
// local path, or of an address's decoded path.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_SOURCE_NAME_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_SOURCE_NAME_H_

#include <string>
#include <string_view>

namespace desktop::tools {

// After the last "/" or "\"; the whole path when it has neither.
std::string_view LastPathElement(std::string_view path);

// The last element of an address's path, %XX escapes decoded (a "%" that
// starts no escape stays) and trailing slashes ignored; "" for an address
// without one or that does not parse.
std::string AddressNameHint(std::string_view address);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_SOURCE_NAME_H_
