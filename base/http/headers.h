// HTTP header fields: an ordered list with case-insensitive names.
//
// Set replaces every field of the same name (whatever its case); Add keeps
// earlier ones. Names given to Set and Add are put into the canonical form
// ("content-type" becomes "Content-Type") when they are plain tokens, so the
// wire shows one spelling per name.
#ifndef BASE_HTTP_HEADERS_H_
#define BASE_HTTP_HEADERS_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base::http {

class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  Headers() = default;
  Headers(std::initializer_list<Field> fields);

  void Set(std::string_view name, std::string_view value);
  void Add(std::string_view name, std::string_view value);
  void Remove(std::string_view name);

  // The first value of `name`, nullopt when absent.
  std::optional<std::string_view> Get(std::string_view name) const;
  // The first value or "" when absent.
  std::string_view GetOr(std::string_view name, std::string_view fallback = "") const;
  std::vector<std::string_view> Values(std::string_view name) const;
  bool Has(std::string_view name) const { return Get(name).has_value(); }

  const std::vector<Field>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }
  size_t size() const { return fields_.size(); }
  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }

  bool operator==(const Headers&) const = default;

 private:
  std::vector<Field> fields_;
};

// "content-type" -> "Content-Type"; a name with characters outside the token
// set (space, colon, ...) is returned unchanged.
std::string CanonicalHeaderName(std::string_view name);

bool EqualFold(std::string_view a, std::string_view b);

}  // namespace base::http

#endif  // BASE_HTTP_HEADERS_H_
