// The engine's default system prompt for a coding-and-computer agent, and the
// form that puts a caller's own prompt in its place. Both end with the tool
// section: the tools offered in the current mode with their input schemas,
// and how to call tools in text when native tool calls are missing.
//
// The text depends only on its inputs and the system information, so the
// same tools and rules give the same bytes from round to round.
#ifndef ENGINE_PROMPTS_SYSTEM_PROMPT_H_
#define ENGINE_PROMPTS_SYSTEM_PROMPT_H_

#include <string>
#include <vector>

namespace engine::prompts {

// One offered tool as the prompt shows it.
struct ToolDescription {
  std::string name;
  std::string description;
  std::string input_schema;  // the schema text as stored on the tool
};

// What the prompt says about the machine.
struct SystemInfo {
  std::string os;           // "linux", "windows", "darwin"
  std::string arch;         // "amd64", "arm64", ...
  std::string shell;        // the shell that runs the agent's commands
  std::string home_dir;     // empty when unknown
  std::string working_dir;  // "." when it cannot be read
  std::string compiler;     // the toolchain that built the program
};

// This process's system information. The shell is the one the command
// runner resolves for this machine (its program path), unless `shell` is given.
SystemInfo CurrentSystemInfo();
SystemInfo CurrentSystemInfo(const std::string& shell);

// Nine pieces joined by "\n\n====\n\n": identity ("orvane" when `agent_name`
// is empty), tool use, editing files, act and plan mode, capabilities,
// rules, system information, objective, and the tool section. Custom rules,
// when given, follow under "# Custom Rules". The mode does not change the text.
std::string GetSystemPrompt(const std::string& mode, const std::vector<ToolDescription>& tools,
                            const std::string& custom_rules, const std::string& agent_name);
std::string GetSystemPrompt(const std::string& mode, const std::vector<ToolDescription>& tools,
                            const std::string& custom_rules, const std::string& agent_name,
                            const SystemInfo& info);

// The override followed by the tool section; the empty text for an empty
// override.
std::string ApplySystemPromptOverride(const std::string& override_text,
                                      const std::vector<ToolDescription>& tools);

// "SYSTEM INFORMATION" and one line per fact.
std::string GetSystemInfoSection(const SystemInfo& info);

// The empty text for no tools.
std::string BuildToolSection(const std::vector<ToolDescription>& tools);

}  // namespace engine::prompts

#endif  // ENGINE_PROMPTS_SYSTEM_PROMPT_H_
