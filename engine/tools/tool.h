// What a tool is for the agent loop: a named operation with a description and
// a JSON schema that the model sees, and an execution that takes the model's
// JSON arguments and returns text.
//
// Execute may run on several threads at once (calls started while a reply
// still streams), so a tool keeps no per-call state in itself.
#ifndef ENGINE_TOOLS_TOOL_H_
#define ENGINE_TOOLS_TOOL_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"

namespace engine::tools {

class Tool {
 public:
  virtual ~Tool() = default;
  // What the model reads about the tool.
  virtual std::string Description() const = 0;
  // Runs the tool on the model's raw JSON arguments. The result text, or the
  // error's text, becomes the tool message the model reads.
  virtual base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) = 0;
  // The JSON schema of the arguments, as raw JSON text.
  virtual std::string InputSchema() const = 0;
  // Unique name, lower case with underscores.
  virtual std::string Name() const = 0;
};

// The name, description and schema every concrete tool carries; a concrete
// tool derives from it and adds Execute.
class BaseTool : public Tool {
 public:
  BaseTool(std::string name, std::string description, std::string input_schema)
      : name_(std::move(name)),
        description_(std::move(description)),
        input_schema_(std::move(input_schema)) {}

  std::string Description() const override { return description_; }
  std::string InputSchema() const override { return input_schema_; }
  std::string Name() const override { return name_; }

 private:
  std::string name_;
  std::string description_;
  std::string input_schema_;
};

// The kind of a tool in a registry: "file", "search", "network", "command",
// "interaction" or "completion"; empty for tools mirrored from the desktop.
using ToolCategory = std::string;

inline constexpr char kCategoryFile[] = "file";
inline constexpr char kCategorySearch[] = "search";
inline constexpr char kCategoryNetwork[] = "network";
inline constexpr char kCategoryCommand[] = "command";
inline constexpr char kCategoryInteraction[] = "interaction";
inline constexpr char kCategoryCompletion[] = "completion";

inline constexpr char kModeAct[] = "act";
inline constexpr char kModePlan[] = "plan";
inline constexpr char kModeAny[] = "*";

// A registered tool. The registry stores the caller's record itself (shared),
// not a copy.
struct ToolInfo {
  std::shared_ptr<Tool> tool;
  ToolCategory category;
  // The agent modes in which the tool is offered: "act", "plan", or "*" for
  // every mode. An empty list offers it in no mode.
  std::vector<std::string> allowed_modes;
  // The tool changes things (file writes and edits, commands). Carried only;
  // nothing acts on it.
  bool requires_confirmation = false;

  // True when some entry equals `mode` exactly or is "*".
  bool IsAllowedInMode(std::string_view mode) const;
};

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_TOOL_H_
