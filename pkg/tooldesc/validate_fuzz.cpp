// Model-written arguments checked against the catalogue: the first byte
// picks a tool (or a name outside the catalogue), the rest is the call's JSON
// arguments. Validation never crashes; a refusal always says why; arguments
// that pass hold no key outside the tool's schema.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/reader.h"
#include "pkg/tooldesc/allowlists.h"
#include "pkg/tooldesc/catalogue.h"
#include "pkg/tooldesc/validate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<tooldesc::Tool> tools = tooldesc::AllTools();
  if (size == 0) return 0;
  const std::string name =
      data[0] < tools.size() ? tools[data[0]].name : std::string("not_in_catalogue");
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto value = base::json::Parse(text);
  if (!value || !value->is_object()) return 0;
  const base::json::Object& args = value->AsObject();
  base::Status status = tooldesc::ValidateArgs(name, args);
  const char* problem = nullptr;
  if (!status) {
    if (status.error().message().empty()) problem = "refusal without a reason";
  } else if (const tooldesc::internal::ToolRules* rules = tooldesc::internal::FindRules(name)) {
    for (const auto& [key, member] : args) {
      if (!std::binary_search(rules->allowed.begin(), rules->allowed.end(), key)) {
        problem = "an argument outside the schema passed";
      }
    }
    for (const std::string& key : rules->required) {
      if (!args.Contains(key)) problem = "a required argument was missing";
    }
  }
  if (problem != nullptr) {
    std::fprintf(stderr, "%s: %s %.*s\n", problem, name.c_str(), static_cast<int>(text.size()),
                 text.data());
    std::abort();
  }
  return 0;
}
