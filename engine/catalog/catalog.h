// The built-in table of model vendors and their models: protocols, base
// addresses, context windows and output limits. Read-only; the lookup indexes
// are built once on first use and may be read from any thread.
#ifndef ENGINE_CATALOG_CATALOG_H_
#define ENGINE_CATALOG_CATALOG_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base::json {
class Value;
}

namespace engine::catalog {

struct Model {
  std::string id;    // the model name sent to the vendor
  std::string name;  // display name
  int64_t context_window = 0;
  int64_t max_output_tokens = 0;
  bool operator==(const Model&) const = default;
};

struct Vendor {
  std::string name;  // the vendor id, used as provider id in the settings files
  std::string display_name;
  std::string protocol;  // provider factory name: "openai" or "anthropic"
  std::string base_url;
  std::vector<Model> models;
  bool operator==(const Vendor&) const = default;
};

inline constexpr int64_t kDefaultContextWindow = 128000;
inline constexpr int64_t kDefaultMaxOutputTokens = 16384;

// The whole table in order; each call returns fresh copies.
std::vector<Vendor> Vendors();
// The vendors as the settings page reads them: objects with "name",
// "display_name", "protocol", "base_url" and "models" (each with "id",
// "name", "context_window" and "max_output_tokens").
base::json::Value VendorsJSON(const std::vector<Vendor>& vendors);
// The vendor with exactly this id.
std::optional<Vendor> Lookup(std::string_view vendor_id);

struct FoundModel {
  std::string vendor_id;  // the first vendor in table order that lists the model
  Model model;
};
std::optional<FoundModel> FindModelAnywhere(std::string_view model_id);

// The catalog vendor that serves `model_id` at `base_url` (trailing slashes
// ignored, everything else compared exactly).
std::optional<Vendor> Adopt(std::string_view model_id, std::string_view base_url);

// The vendor's entry for the model when the vendor is known (a known vendor
// that lacks the model gives the fallback); else the first vendor listing the
// model; else the fallback when above zero, else the default.
int64_t ResolveContextWindow(std::string_view vendor_id, std::string_view model_id,
                             int64_t fallback);
int64_t ResolveMaxOutputTokens(std::string_view vendor_id, std::string_view model_id,
                               int64_t fallback);

}  // namespace engine::catalog

#endif  // ENGINE_CATALOG_CATALOG_H_
