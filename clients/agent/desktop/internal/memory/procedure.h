// A reusable workflow (name, description, template text, example texts,
// tags) with its usage count and success rate, as the procedure store keeps it.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_PROCEDURE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_PROCEDURE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.h"
#include "clients/agent/desktop/internal/memory/time_form.h"

namespace desktop::memory {

struct Procedure {
  std::string id;  // UUID text
  std::string name;
  std::string description;
  std::string template_text;  // the workflow's text (JSON key "template")
  // Example texts; none is written as JSON null.
  std::optional<std::vector<std::string>> few_shots;
  int64_t usage_count = 0;
  double success_rate = 0;  // share of successful uses, 0 to 1
  // None is written as JSON null.
  std::optional<std::vector<std::string>> tags;
  std::optional<Time> created_at;
  std::optional<Time> updated_at;

  bool operator==(const Procedure&) const = default;
};

// JSON with the keys id, name, description, template, few_shots,
// usage_count, success_rate, tags, created_at and updated_at.
base::json::Value ProcedureToJson(const Procedure& procedure);

// The stored form of the example texts: a JSON array of texts, "null" when
// there are none.
std::string EncodeFewShots(const std::optional<std::vector<std::string>>& few_shots);
// Text that is no JSON array of texts reads as none.
std::optional<std::vector<std::string>> DecodeFewShots(std::string_view text);

}  // namespace desktop::memory

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_PROCEDURE_H_
