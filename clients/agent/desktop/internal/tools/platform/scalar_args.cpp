#include "clients/agent/desktop/internal/tools/platform/scalar_args.h"

#include "clients/agent/desktop/internal/tools/platform/tool_args.h"

namespace desktop::tools {

int64_t IntArg(const Args& args, std::string_view key) { return ArgsNumber(args, key); }

}  // namespace desktop::tools
