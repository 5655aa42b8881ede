#include "clients/agent/desktop/internal/tools/platform/account_args.h"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>

namespace desktop::tools {
namespace {

using base::json::Value;

std::optional<uint64_t> PlainUint(const Value* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const std::string& text = value->NumberText();
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

void AddOnce(std::vector<std::string>& slugs, const std::string& slug) {
  if (!slug.empty() && std::find(slugs.begin(), slugs.end(), slug) == slugs.end()) {
    slugs.push_back(slug);
  }
}

std::vector<std::string> SlugsOfList(const Value* value) {
  std::vector<std::string> slugs;
  if (value == nullptr || !value->is_array()) return slugs;
  for (const Value& item : value->AsArray()) {
    if (item.is_string()) {
      AddOnce(slugs, item.AsString());
    } else if (const Value* slug = item.Find("slug"); slug != nullptr && slug->is_string()) {
      AddOnce(slugs, slug->AsString());
    }
  }
  return slugs;
}

}  // namespace

base::Result<std::optional<std::string>> ProfileTextArg(const Args& args, std::string_view key) {
  const Value* value = args.Find(key);
  if (value == nullptr) return std::optional<std::string>();
  if (!value->is_string()) return base::Fail(fmt::format("{} must be a string", key));
  return std::optional<std::string>(value->AsString());
}

base::Result<std::optional<uint64_t>> AccountSexArg(const Args& args) {
  const Value* value = args.Find("sex");
  if (value == nullptr) return std::optional<uint64_t>();
  std::optional<uint64_t> sex = PlainUint(value);
  if (!sex) return base::Fail(kSexMessage);
  return sex;
}

uint64_t ProfileUint(const Value* value) { return PlainUint(value).value_or(0); }

std::vector<std::string> RoleSlugsFromAny(const Value* value) {
  if (value != nullptr && value->is_string()) {
    std::vector<std::string> slugs;
    AddOnce(slugs, value->AsString());
    return slugs;
  }
  return SlugsOfList(value);
}

std::vector<std::string> AdminRoleSlugsFromAny(const Value* value) { return SlugsOfList(value); }

}  // namespace desktop::tools
