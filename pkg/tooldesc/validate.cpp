/*
 * Refuses a tool call whose argument names or required values do not fit the tool's rules.
 * ValidateArgs looks the rules up by tool name, checks the names, and only when those pass checks
 * the required values, so a call wrong in both ways reports its names. ValidateKeys and
 * CheckRequired offer each half alone through the same helpers.
 */
#include "pkg/tooldesc/validate.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <ranges>

#include "base/text/ascii.h"
#include "base/text/quote.h"
#include "base/text/trim.h"
#include "pkg/tooldesc/allowlists.h"
#include "pkg/tooldesc/retired_params.h"

namespace tooldesc {
namespace {

// A linear search, so the list may be in any order; ValidateKeys needs that because its caller
// supplies the list.
bool Contains(std::span<const std::string> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// True when every digit before the exponent is 0: the number's value is zero.
// Decided on the text, so no tiny value rounds to zero.
bool IsZeroNumberText(std::string_view text) {
  for (char c : text) {
    // An exponent cannot make zero nonzero, so its digits must not count: "-0e5" stops here and is
    // zero, while "1e-400" has already returned false at its 1.
    if (c == 'e' || c == 'E') break;
    if (c >= '1' && c <= '9') return false;
  }
  return true;
}

// The null pointer stands for an absent argument and has to be tested before anything is read
// through it.
bool IsMissing(const base::json::Value* value, bool zero_allowed) {
  if (value == nullptr || value->is_null()) return true;
  if (value->is_string()) return base::text::TrimSpace(value->AsString()).empty();
  if (value->is_number()) return !zero_allowed && IsZeroNumberText(value->NumberText());
  return false;  // booleans, arrays and objects, empty ones included
}

// The key check over any range of names; `is_allowed` tells whether one name
// is a schema property. Allocates only when it fails.
template <typename Keys, typename IsAllowed>
base::Status CheckKeys(std::string_view tool_name, const Keys& keys, IsAllowed is_allowed,
                       std::span<const std::string> allowed) {
  std::vector<std::string_view> unknown;
  for (std::string_view key : keys) {
    if (is_allowed(key)) continue;
    // Reached only for names the tool does not allow, so a retired name that is still a property
    // passes in its exact spelling.
    for (const RetiredParam& retired : RetiredParams()) {
      if (base::text::EqualFoldAscii(key, retired.name)) {
        // Returns at once, dropping the unknown names gathered so far; the message uses the
        // table's spelling, not the caller's.
        return base::Fail(fmt::format("{}: parameter {} is retired — {}. Do not send it.",
                                      tool_name, base::text::Quote(retired.name), retired.reason),
                          base::ErrorKind::kInvalidArgument);
      }
    }
    unknown.push_back(key);
  }
  if (unknown.empty()) return base::Ok();

  // Sorting makes the message independent of the order in which the keys arrived.
  std::sort(unknown.begin(), unknown.end());
  // The span is read-only and may be unsorted, so views of its names are sorted instead.
  std::vector<std::string_view> sorted_allowed(allowed.begin(), allowed.end());
  std::sort(sorted_allowed.begin(), sorted_allowed.end());
  std::vector<std::string> quoted;
  quoted.reserve(unknown.size());
  for (std::string_view name : unknown) quoted.push_back(base::text::Quote(name));
  return base::Fail(
      fmt::format("{}: unknown {} {} — allowed: {}. Parameters outside the schema are rejected.",
                  tool_name, unknown.size() == 1 ? "parameter" : "parameters",
                  fmt::join(quoted, ", "), fmt::join(sorted_allowed, ", ")),
      base::ErrorKind::kInvalidArgument);
}

base::Status CheckRequiredRules(const internal::ToolRules& rules, const base::json::Object& args) {
  for (const std::string& name : rules.required) {
    // An absent name comes back as a null pointer, which IsMissing counts as missing.
    if (IsMissing(args.Find(name), Contains(rules.zero_allowed, name))) {
      return base::Fail(fmt::format("{} is required", name), base::ErrorKind::kInvalidArgument);
    }
  }
  return base::Ok();
}

}  // namespace

base::Status ValidateKeys(std::string_view tool_name, std::span<const std::string> keys,
                          std::span<const std::string> allowed) {
  return CheckKeys(
      tool_name, keys, [&](std::string_view key) { return Contains(allowed, key); }, allowed);
}

base::Status CheckRequired(std::string_view tool_name, const base::json::Object& args) {
  const internal::ToolRules* rules = internal::FindRules(tool_name);
  if (rules == nullptr) return base::Ok();
  return CheckRequiredRules(*rules, args);
}

base::Status ValidateArgs(std::string_view tool_name, const base::json::Object& args) {
  const internal::ToolRules* rules = internal::FindRules(tool_name);
  if (rules == nullptr) return base::Ok();
  auto keys = args.members() | std::views::keys;
  // The table's allowed names are sorted, so a binary search does.
  auto is_allowed = [rules](std::string_view key) {
    return std::binary_search(rules->allowed.begin(), rules->allowed.end(), key, std::less<>());
  };
  RETURN_IF_ERROR(CheckKeys(tool_name, keys, is_allowed, rules->allowed));
  return CheckRequiredRules(*rules, args);
}

}  // namespace tooldesc
