/*
 * Keeps fields in one vector in insertion order and finds them by a linear scan that ignores ASCII
 * case, so the stored spelling does not affect a lookup. Set is Remove followed by Add, which
 * moves a replaced field to the end. Get and Values return views into the stored strings, and
 * changing the list can leave those dangling.
 */
#include "base/http/headers.h"

#include <algorithm>

namespace base::http {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string CanonicalHeaderName(std::string_view name) {
  std::string out(name);
  if (!std::all_of(name.begin(), name.end(), IsTokenChar)) return out;
  bool upper = true;
  // A letter is raised at the start and after a hyphen and lowered elsewhere: "x-API-key" becomes
  // "X-Api-Key".
  for (char& c : out) {
    c = upper ? Upper(c) : Lower(c);
    upper = c == '-';
  }
  return out;
}

Headers::Headers(std::initializer_list<Field> fields) {
  for (const auto& [name, value] : fields) Add(name, value);
}

void Headers::Set(std::string_view name, std::string_view value) {
  // Runs before Add copies the arguments, so neither view may point into a field that is about to
  // be erased.
  Remove(name);
  Add(name, value);
}

void Headers::Add(std::string_view name, std::string_view value) {
  fields_.emplace_back(CanonicalHeaderName(name), std::string(value));
}

void Headers::Remove(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return EqualFold(f.first, name); });
}

std::optional<std::string_view> Headers::Get(std::string_view name) const {
  for (const auto& [key, value] : fields_) {
    if (EqualFold(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

std::string_view Headers::GetOr(std::string_view name, std::string_view fallback) const {
  return Get(name).value_or(fallback);
}

std::vector<std::string_view> Headers::Values(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [key, value] : fields_) {
    if (EqualFold(key, name)) out.emplace_back(value);
  }
  return out;
}

}  // namespace base::http
