#include "clients/agent/desktop/internal/tools/platform/secret_args.h"

#include "base/json/reader.h"
#include "base/json/writer.h"

namespace desktop::tools {

std::string MaskSecretArguments(std::string_view input) {
  bool named = false;
  for (std::string_view secret : kSecretArgumentNames) {
    if (input.find(secret) != std::string_view::npos) named = true;
  }
  if (!named) return std::string(input);
  base::Result<base::json::Value> parsed = base::json::Parse(input);
  if (!parsed.has_value() || !parsed->is_object()) return std::string(input);
  bool masked = false;
  for (auto& [name, value] : parsed->AsObject()) {
    if (IsSecretArgument(name)) {
      value = base::json::Value(kSecretMask);
      masked = true;
    }
  }
  if (!masked) return std::string(input);
  return base::json::Write(*parsed);
}

}  // namespace desktop::tools
