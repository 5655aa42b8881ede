#include "clients/agent/desktop/services/app/shell/stand_in_hub.h"

#include <fmt/core.h>

#include "base/fs/utf8_path.h"
#include "base/json/reader.h"
#include "base/json/writer.h"
#include "clients/agent/desktop/internal/config/codec.h"
#include "clients/agent/desktop/internal/config/config.h"
#include "clients/agent/desktop/internal/paths/paths.h"

namespace desktop::services::shell {

base::Result<std::string> StandInHub::Dispatch(std::string_view service, std::string_view method,
                                               std::string_view args_json) {
  if (service == "ConfigService" && method == "GetConfig") {
    ASSIGN_OR_RETURN(config::Config record, config::Load(env_));
    // The memory secret stays in the host.
    record.secret_key.clear();
    return config::internal::Encode(record);
  }
  if (service == "ConfigService" && method == "GetWorkingDir") {
    ASSIGN_OR_RETURN(config::Config record, config::Load(env_));
    ASSIGN_OR_RETURN(std::filesystem::path dir, paths::WorkingDir(record.working_directory));
    return base::json::Quote(base::fs::Utf8FromPath(dir));
  }
  if (service == "ConfigService" && method == "SaveConfig") {
    ASSIGN_OR_RETURN(base::json::Value args, base::json::Parse(args_json));
    const base::json::Value& record_json = args.AsArray().at(0);
    if (!record_json.is_object()) return base::Fail("SaveConfig: the record is not an object");
    ASSIGN_OR_RETURN(config::Config record,
                     config::internal::Decode(base::json::Write(record_json)));
    RETURN_IF_ERROR(paths::ApplyWorkingDir(record.working_directory));
    RETURN_IF_ERROR(record.Save(env_));
    return std::string("null");
  }
  return base::Fail(fmt::format("{}.{} is not available in this build", service, method));
}

base::Status StandInHub::SetAutostart(bool) {
  return base::Fail("start at login is not available in this build");
}

}  // namespace desktop::services::shell
