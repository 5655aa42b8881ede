#include "clients/agent/desktop/internal/tools/platform/secret_args.h"

#include "base/json/reader.h"
#include "base/json/writer.h"

namespace desktop::tools {

std::string MaskSecretArguments(std::string_view input) {
  // The names are compared after parsing: a name written with JSON escapes
  // ("pass\u0077ord") reaches the tool as the secret name, so a search of the
  // raw text would let its value through.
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
