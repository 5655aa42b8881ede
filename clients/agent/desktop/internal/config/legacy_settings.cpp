/*
 * Decodes the legacy model settings from JSON through tables that pair a key with a reader
 * function. DecodeLegacySettings parses the text and walks the root with ReadObject, and the
 * reader for "llm_providers" walks its entries with the same template and a second table. A false
 * from a reader travels up through these calls and empties the whole result, so a half-read record
 * never reaches the caller.
 */
#include "clients/agent/desktop/internal/config/legacy_settings.h"

#include <span>

#include "base/json/reader.h"
#include "base/json/value.h"
#include "base/text/ascii.h"

namespace desktop::config::internal {
namespace {

using base::json::Value;

// How one key is read into a record; false when the value has the wrong type.
template <typename Record>
struct LegacyField {
  std::string_view key;
  bool (*read)(const Value& value, Record& record);
};

// Null succeeds without touching `out`: after "llm_model": "a", a later "LLM_MODEL": null keeps
// "a".
bool ReadText(const Value& value, std::string& out) {
  if (value.is_null()) return true;
  if (!value.is_string()) return false;
  out = value.AsString();
  return true;
}

bool ReadInteger(const Value& value, int64_t& out) {
  if (value.is_null()) return true;
  std::optional<int64_t> n = value.GetInt64();
  if (!n) return false;
  out = *n;
  return true;
}

bool IsTextMap(const Value& value) {
  if (value.is_null()) return true;
  if (!value.is_object()) return false;
  for (const auto& [key, item] : value.AsObject()) {
    if (!item.is_null() && !item.is_string()) return false;
  }
  return true;
}

// The exact pass covers the whole table before the case-blind one starts, so an exact match wins
// wherever it stands. "LLM_Model" fails the first pass and finds "llm_model" in the second. The
// result points into the caller's table.
template <typename Record>
const LegacyField<Record>* FindLegacyField(std::string_view key,
                                           std::span<const LegacyField<Record>> fields) {
  for (const LegacyField<Record>& f : fields) {
    if (f.key == key) return &f;
  }
  for (const LegacyField<Record>& f : fields) {
    if (base::text::EqualFoldAscii(f.key, key)) return &f;
  }
  return nullptr;
}

// Reads the members of an object that the fields name, in the object's order
// (so of two keys for one field, the later wins). A null is no members.
template <typename Record>
bool ReadObject(const Value& value, std::span<const LegacyField<Record>> fields, Record& record) {
  if (value.is_null()) return true;
  if (!value.is_object()) return false;
  for (const auto& [key, item] : value.AsObject()) {
    const LegacyField<Record>* field = FindLegacyField(key, fields);
    // Values under unknown keys are not type-checked. On a failure `record` keeps the fields read
    // so far, so callers must discard it.
    if (field != nullptr && !field->read(item, record)) return false;
  }
  return true;
}

// The "headers" reader stores nothing but can still fail: {"headers": {"a": 1}} rejects the whole
// file.
const LegacyField<LegacyProvider> kProviderFields[] = {
    {"name", [](const Value& v, LegacyProvider& p) { return ReadText(v, p.name); }},
    {"base_url", [](const Value& v, LegacyProvider& p) { return ReadText(v, p.base_url); }},
    {"api_key", [](const Value& v, LegacyProvider& p) { return ReadText(v, p.api_key); }},
    {"model", [](const Value& v, LegacyProvider& p) { return ReadText(v, p.model); }},
    {"kind", [](const Value& v, LegacyProvider& p) { return ReadText(v, p.kind); }},
    {"vendor", [](const Value& v, LegacyProvider& p) { return ReadText(v, p.vendor); }},
    {"context_window",
     [](const Value& v, LegacyProvider& p) { return ReadInteger(v, p.context_window); }},
    {"headers", [](const Value& v, LegacyProvider&) { return IsTextMap(v); }},
};

// Unlike the text reader, null here clears a list read earlier, and a repeated key replaces the
// list instead of appending. A null element passes ReadObject and becomes an entry with default
// fields, so [null] yields one provider.
bool ReadProviders(const Value& value, std::vector<LegacyProvider>& out) {
  if (value.is_null()) {
    out.clear();
    return true;
  }
  if (!value.is_array()) return false;
  std::vector<LegacyProvider> providers;
  for (const Value& item : value.AsArray()) {
    LegacyProvider provider;
    if (!ReadObject<LegacyProvider>(item, kProviderFields, provider)) return false;
    providers.push_back(std::move(provider));
  }
  out = std::move(providers);
  return true;
}

const LegacyField<LegacySettings> kSettingsFields[] = {
    {"llm_provider", [](const Value& v, LegacySettings& s) { return ReadText(v, s.provider); }},
    {"llm_api_key", [](const Value& v, LegacySettings& s) { return ReadText(v, s.api_key); }},
    {"llm_model", [](const Value& v, LegacySettings& s) { return ReadText(v, s.model); }},
    {"llm_base_url", [](const Value& v, LegacySettings& s) { return ReadText(v, s.base_url); }},
    {"llm_max_tokens",
     [](const Value& v, LegacySettings&) {
       int64_t ignored = 0;
       return ReadInteger(v, ignored);
     }},
    {"llm_active_provider",
     [](const Value& v, LegacySettings& s) { return ReadText(v, s.active_provider); }},
    {"llm_providers",
     [](const Value& v, LegacySettings& s) { return ReadProviders(v, s.providers); }},
};

}  // namespace

// Settings holding only "llm_max_tokens" count as empty, which makes MigrateLegacyLLM return
// false.
bool LegacySettings::Empty() const {
  return active_provider.empty() && providers.empty() && api_key.empty() && base_url.empty() &&
         provider.empty() && model.empty();
}

std::optional<LegacySettings> DecodeLegacySettings(std::string_view text) {
  base::Result<Value> root = base::json::Parse(text);
  if (!root) return std::nullopt;
  LegacySettings settings;
  // A root of null gives default settings, for which Empty() is true, while a root array gives no
  // value; neither leads to a migration.
  if (!ReadObject<LegacySettings>(*root, kSettingsFields, settings)) return std::nullopt;
  return settings;
}

}  // namespace desktop::config::internal
