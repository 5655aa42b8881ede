/*
 * Turns the plain vendor rows into Vendor and Model objects once, and answers queries from them.
 * Table builds the vendors and GetIndexes builds hash maps over it, both as function-local statics
 * that are not changed afterwards, so concurrent readers need no lock. Lookup, FindModelAnywhere
 * and Resolve go through the indexes, while Adopt scans the table because it matches on address
 * and model together. Callers get copies, so they cannot alter the shared data.
 */
#include "engine/catalog/catalog.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "base/json/value.h"
#include "engine/catalog/catalog_data.h"

namespace engine::catalog {
namespace {

// A readable name from a model id: the part after the last "/", words split at
// "-", each capitalised, with the usual acronyms in capitals.
std::string DisplayName(std::string_view id) {
  // "openai/gpt-oss-120b" gives "GPT OSS 120b": the prefix is dropped, two words are in the
  // acronym list, and a leading digit has no upper case.
  if (size_t slash = id.rfind('/'); slash != std::string_view::npos) id = id.substr(slash + 1);
  std::string out;
  size_t start = 0;
  while (start <= id.size()) {
    // With no dash left, the word runs to the end of the id and start becomes size + 1, which ends
    // the loop. An empty id passes through once and gives an empty name.
    size_t dash = std::min(id.find('-', start), id.size());
    std::string word(id.substr(start, dash - start));
    start = dash + 1;
    // Doubled, leading or trailing dashes give empty words, which add no space to the name.
    if (word.empty()) continue;
    std::string lower = word;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "gpt" || lower == "glm" || lower == "oss" || lower == "vl") {
      for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else {
      word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    }
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// Vendors keep the order of the rows, which decides who wins when several list the same model.
// Models are flattened out of their limit groups and sorted by id within each vendor.
const std::vector<Vendor>& Table() {
  static const std::vector<Vendor> table = [] {
    std::vector<Vendor> vendors;
    for (const internal::VendorRow& row : internal::VendorRows()) {
      Vendor v{row.id, row.display_name, row.protocol, row.base_url, {}};
      for (const internal::LimitGroup& group : row.groups) {
        for (const char* id : group.ids) {
          v.models.push_back({id, DisplayName(id), group.context_window, group.max_output_tokens});
        }
      }
      std::sort(v.models.begin(), v.models.end(),
                [](const Model& a, const Model& b) { return a.id < b.id; });
      vendors.push_back(std::move(v));
    }
    return vendors;
  }();
  return table;
}

// The keys are views into the strings of Table(), and the vendor pointers point into its vector.
// They stay valid because that vector is complete before indexing starts and never changes.
struct Indexes {
  std::unordered_map<std::string_view, const Vendor*> vendors;
  std::unordered_map<std::string_view, FoundModel> models;
};

const Indexes& GetIndexes() {
  static const Indexes indexes = [] {
    Indexes ix;
    ix.vendors.reserve(14);
    ix.models.reserve(256);
    for (const Vendor& v : Table()) {
      ix.vendors.emplace(v.name, &v);
      // try_emplace keeps the entry already there, so a model listed by several vendors belongs to
      // the first in table order.
      for (const Model& m : v.models) ix.models.try_emplace(m.id, FoundModel{v.name, m});
    }
    return ix;
  }();
  return indexes;
}

std::string_view TrimTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// Shared lookup behind both limits; `field` picks which number of the model to return. An unknown
// vendor id is treated like an empty one and the search goes on by model alone.
template <typename Field>
int64_t Resolve(std::string_view vendor_id, std::string_view model_id, int64_t fallback,
                int64_t default_value, Field field) {
  const Indexes& ix = GetIndexes();
  auto use_fallback = [&] { return fallback > 0 ? fallback : default_value; };
  if (!vendor_id.empty()) {
    if (auto it = ix.vendors.find(vendor_id); it != ix.vendors.end()) {
      for (const Model& m : it->second->models) {
        if (m.id == model_id) return field(m);
      }
      // Stops here instead of trying other vendors, whose limits for the same model id may differ.
      return use_fallback();
    }
  }
  if (!model_id.empty()) {
    if (auto it = ix.models.find(model_id); it != ix.models.end()) return field(it->second.model);
  }
  return use_fallback();
}

}  // namespace

std::vector<Vendor> Vendors() { return Table(); }

base::json::Value VendorsJSON(const std::vector<Vendor>& vendors) {
  base::json::Array out;
  for (const Vendor& v : vendors) {
    base::json::Array models;
    for (const Model& m : v.models) {
      models.push_back(base::json::Value::MakeObject({{"id", m.id},
                                                      {"name", m.name},
                                                      {"context_window", m.context_window},
                                                      {"max_output_tokens", m.max_output_tokens}}));
    }
    out.push_back(base::json::Value::MakeObject({{"name", v.name},
                                                 {"display_name", v.display_name},
                                                 {"protocol", v.protocol},
                                                 {"base_url", v.base_url},
                                                 {"models", std::move(models)}}));
  }
  return base::json::Value(std::move(out));
}

std::optional<Vendor> Lookup(std::string_view vendor_id) {
  const Indexes& ix = GetIndexes();
  auto it = ix.vendors.find(vendor_id);
  if (it == ix.vendors.end()) return std::nullopt;
  return *it->second;
}

std::optional<FoundModel> FindModelAnywhere(std::string_view model_id) {
  const Indexes& ix = GetIndexes();
  auto it = ix.models.find(model_id);
  if (it == ix.models.end()) return std::nullopt;
  return it->second;
}

std::optional<Vendor> Adopt(std::string_view model_id, std::string_view base_url) {
  if (model_id.empty()) return std::nullopt;
  std::string_view want = TrimTrailingSlashes(base_url);
  for (const Vendor& v : Table()) {
    if (TrimTrailingSlashes(v.base_url) != want) continue;
    for (const Model& m : v.models) {
      if (m.id == model_id) return v;
    }
  }
  return std::nullopt;
}

int64_t ResolveContextWindow(std::string_view vendor_id, std::string_view model_id,
                             int64_t fallback) {
  return Resolve(vendor_id, model_id, fallback, kDefaultContextWindow,
                 [](const Model& m) { return m.context_window; });
}

int64_t ResolveMaxOutputTokens(std::string_view vendor_id, std::string_view model_id,
                               int64_t fallback) {
  return Resolve(vendor_id, model_id, fallback, kDefaultMaxOutputTokens,
                 [](const Model& m) { return m.max_output_tokens; });
}

}  // namespace engine::catalog
