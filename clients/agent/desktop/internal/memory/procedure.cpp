/*
 * Converts procedures to JSON for output and their example texts to and from the text kept in the
 * database. TextList serves both directions of writing: an absent list becomes null and an empty
 * one [], so the two stay distinct.
 */
#include "clients/agent/desktop/internal/memory/procedure.h"

#include "base/json/reader.h"
#include "base/json/writer.h"

namespace desktop::memory {

using base::json::Value;

namespace {

Value TextList(const std::optional<std::vector<std::string>>& list) {
  if (!list) return Value();
  base::json::Array items;
  for (const std::string& item : *list) items.emplace_back(item);
  return Value(std::move(items));
}

}  // namespace

Value ProcedureToJson(const Procedure& p) {
  base::json::Object o;
  o.Set("id", p.id);
  o.Set("name", p.name);
  o.Set("description", p.description);
  o.Set("template", p.template_text);
  o.Set("few_shots", TextList(p.few_shots));
  o.Set("usage_count", p.usage_count);
  o.Set("success_rate", p.success_rate);
  o.Set("tags", TextList(p.tags));
  o.Set("created_at", FormatJsonTime(p.created_at));
  o.Set("updated_at", FormatJsonTime(p.updated_at));
  return Value(std::move(o));
}

std::string EncodeFewShots(const std::optional<std::vector<std::string>>& few_shots) {
  return base::json::Write(TextList(few_shots));
}

std::optional<std::vector<std::string>> DecodeFewShots(std::string_view text) {
  base::Result<Value> parsed = base::json::Parse(text);
  // The stored text "null" parses but is no array, so it takes this exit and reads back as an
  // absent list, while "[]" passes and gives an empty one.
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<std::string> items;
  for (const Value& item : parsed->AsArray()) {
    // One item that is not a string discards the whole list, including the items already read.
    if (!item.is_string()) return std::nullopt;
    items.push_back(item.AsString());
  }
  return items;
}

}  // namespace desktop::memory
