// The names of the tools the hub registers on its own, before a model, the
// memory or the knowledge base is ready, for tests that check a registry.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_TESTING_BUILTIN_TOOL_NAMES_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_TESTING_BUILTIN_TOOL_NAMES_H_

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace desktop::services::testing {

// In name order.
inline std::vector<std::string> BuiltinToolNames() {
  return {"ask_followup_question",
          "attempt_completion",
          "edit",
          "fetch_content",
          "get_search_content",
          "glob",
          "grep",
          "image_upload",
          "ls",
          "read",
          "run",
          "source_check",
          "vocabulary_build",
          "vocabulary_check_start",
          "vocabulary_check_submit",
          "vocabulary_draw",
          "vocabulary_report",
          "web_search",
          "write"};
}

// The built-in names and `more`, in name order.
inline std::vector<std::string> BuiltinToolNamesAnd(std::initializer_list<std::string> more) {
  std::vector<std::string> names = BuiltinToolNames();
  names.insert(names.end(), more);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace desktop::services::testing

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_TESTING_BUILTIN_TOOL_NAMES_H_
