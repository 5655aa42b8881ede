#include "clients/agent/desktop/services/settings/config_service.h"

#include <system_error>
#include <utility>

#include "base/fs/utf8_path.h"
#include "base/json/reader.h"
#include "base/json/writer.h"
#include "clients/agent/desktop/internal/config/codec.h"
#include "clients/agent/desktop/internal/paths/paths.h"
#include "clients/agent/desktop/services/account/masked_token.h"
#include "clients/agent/desktop/services/bridge/dispatcher.h"

namespace desktop::services {

using base::json::Array;
using base::json::Value;

ConfigService::ConfigService(ConfigServiceOptions options) : options_(std::move(options)) {
  if (!options_.apply_working_dir) {
    options_.apply_working_dir = [](std::string_view setting) {
      return paths::ApplyWorkingDir(setting);
    };
  }
  base::Result<config::Config> loaded = config::Load(options_.env);
  held_ = loaded.has_value() ? std::move(*loaded) : config::Defaults();
}

config::Config ConfigService::Held() const {
  std::lock_guard lock(mu_);
  return held_;
}

Value ConfigService::GetConfig() {
  config::Config record;
  {
    std::lock_guard lock(mu_);
    if (base::Result<config::Config> loaded = config::Load(options_.env); loaded.has_value())
      held_ = std::move(*loaded);
    record = held_;
  }
  record.secret_key.clear();
  record.auth_token = MaskToken(record.auth_token);
  // The codec writes every key, unknown ones included; its text always parses.
  base::Result<Value> json = base::json::Parse(config::internal::Encode(record));
  return json.has_value() ? std::move(*json) : Value(base::json::Object());
}

base::Status ConfigService::SaveConfig(config::Config record) {
  RETURN_IF_ERROR(options_.apply_working_dir(record.working_directory), kWorkingDirUnusable);
  base::Result<config::Config> saved = config::Rewrite(
      [&record](const config::Config* stored, config::Config& next) -> base::Status {
        next = record;
        next.secret_key = stored != nullptr ? stored->secret_key : "";
        if (next.auth_token == kMaskedToken) next.auth_token = stored ? stored->auth_token : "";
        return base::Ok();
      },
      options_.env);
  if (!saved.has_value()) return base::Fail(std::move(saved).error());
  std::lock_guard lock(mu_);
  held_ = std::move(*saved);
  return base::Ok();
}

std::string ConfigService::GetWorkingDir() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  return ec ? "" : base::fs::Utf8FromPath(cwd);
}

void RegisterConfigService(Dispatcher& d, ConfigService& s) {
  const std::string n = kConfigServiceName;
  d.Register(n, "GetConfig", 0,
             [&s](const Array&) -> base::Result<Value> { return s.GetConfig(); });
  d.Register(n, "GetWorkingDir", 0,
             [&s](const Array&) -> base::Result<Value> { return Value(s.GetWorkingDir()); });
  d.Register(n, "SaveConfig", 1, [&s](const Array& a) -> base::Result<Value> {
    if (!a[0].is_object()) return base::Fail("argument 1 must be an object");
    ASSIGN_OR_RETURN(config::Config record, config::internal::Decode(base::json::Write(a[0])));
    RETURN_IF_ERROR(s.SaveConfig(std::move(record)));
    return Value(nullptr);
  });
}

}  // namespace desktop::services
