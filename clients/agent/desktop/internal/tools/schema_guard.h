// The schema guard: puts the platform catalogue's argument check in front of a
// platform tool without the tool knowing.
//
// A call whose input is not exactly one JSON object, or whose arguments name
// an unknown or retired parameter, or leave a required one without a real
// value, is refused with the check's own message and never reaches the tool,
// so no request goes to the platform. Everything else about the tool (name,
// description, schema, results and errors) is the wrapped tool's, unchanged.
// A tool without a catalogue entry passes every call whose input is one
// object. The hub wraps every tool of the built-in platform families with
// GuardSchema before registering it.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_SCHEMA_GUARD_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_SCHEMA_GUARD_H_

#include <memory>
#include <string>
#include <string_view>

#include "base/context/context.h"
#include "base/error/error.h"
#include "clients/agent/desktop/internal/tools/tool.h"

namespace desktop::tools {

// Holds no state of its own: concurrent calls are as safe as the wrapped tool.
class SchemaGuard : public Tool {
 public:
  explicit SchemaGuard(std::shared_ptr<Tool> wrapped) : wrapped_(std::move(wrapped)) {}

  std::string Description() const override { return wrapped_->Description(); }
  // Checks the arguments (GuardArgs), then runs the wrapped tool on the input
  // exactly as it arrived and returns what it returns.
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;
  std::string InputSchema() const override { return wrapped_->InputSchema(); }
  std::string Name() const override { return wrapped_->Name(); }

  const std::shared_ptr<Tool>& wrapped() const { return wrapped_; }

 private:
  std::shared_ptr<Tool> wrapped_;
};

// `tool` itself when it already is a guard (guards never nest), otherwise a
// new guard around it. A null tool stays null.
std::shared_ptr<Tool> GuardSchema(std::shared_ptr<Tool> tool);

// The check alone. Blank input and null are left for the tool to judge;
// input that is not exactly one JSON object (white space around it allowed)
// fails as DecodeInput fails, with "invalid input: ..."; an object is checked
// against the catalogue entry of `tool_name` (tooldesc::ValidateArgs) and its
// first problem returned.
base::Status GuardArgs(std::string_view tool_name, std::string_view input);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_SCHEMA_GUARD_H_
