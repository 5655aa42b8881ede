#include "clients/agent/desktop/internal/tools/schema_guard.h"

#include "base/text/trim.h"
#include "clients/agent/desktop/internal/tools/decode_input.h"
#include "pkg/tooldesc/validate.h"

namespace desktop::tools {

base::Status GuardArgs(std::string_view tool_name, std::string_view input) {
  std::string_view trimmed = base::text::TrimSpace(input);
  // No arguments: the tool's own required checks speak for themselves.
  if (trimmed.empty() || trimmed == "null") return base::Ok();
  // Read as the tools read it: input that is not exactly one object is
  // refused here, since letting it through would let the tool send an object
  // that was never checked.
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  return tooldesc::ValidateArgs(tool_name, args);
}

base::Result<std::string> SchemaGuard::Execute(const base::Context& ctx, std::string_view input) {
  RETURN_IF_ERROR(GuardArgs(wrapped_->Name(), input));
  return wrapped_->Execute(ctx, input);
}

std::shared_ptr<Tool> GuardSchema(std::shared_ptr<Tool> tool) {
  if (tool == nullptr || dynamic_cast<SchemaGuard*>(tool.get()) != nullptr) return tool;
  return std::make_shared<SchemaGuard>(std::move(tool));
}

}  // namespace desktop::tools
