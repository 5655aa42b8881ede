#include "clients/agent/desktop/internal/tools/schema_guard.h"

#include "base/json/reader.h"
#include "base/text/trim.h"
#include "pkg/tooldesc/validate.h"

namespace desktop::tools {

base::Status GuardArgs(std::string_view tool_name, std::string_view input) {
  std::string_view trimmed = base::text::TrimSpace(input);
  if (trimmed.empty() || trimmed == "null") return base::Ok();
  // Malformed input and non-objects are the tool's to report, in its own words.
  auto parsed = base::json::Parse(trimmed);
  if (!parsed || !parsed->is_object()) return base::Ok();
  return tooldesc::ValidateArgs(tool_name, parsed->AsObject());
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
