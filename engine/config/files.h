// The three provider settings files as records, and their exact bytes.
//
// Written with two-space indentation and a line feed at the end; the keys of
// maps (provider ids) in ascending byte order, record fields in their fixed
// order; "<", ">" and "&" inside texts as Unicode escapes. Reading ignores
// keys the format does not name and matches names exactly first, then
// ignoring ASCII case; a member of the wrong type fails the whole file.
#ifndef ENGINE_CONFIG_FILES_H_
#define ENGINE_CONFIG_FILES_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"

namespace engine::config {

inline constexpr char kSettingsFileName[] = "settings.json";
inline constexpr char kAuthFileName[] = "auth.json";
inline constexpr char kModelsFileName[] = "models.json";
// The lock file that every process saving one of the files above holds from
// its re-read to its rename.
inline constexpr char kLockFileName[] = ".provider-settings.lock";
inline constexpr char kAuthTypeAPIKey[] = "api_key";

// "settings.json": which provider and model are the default.
struct Settings {
  std::string default_provider;  // a catalog vendor id or a custom provider id
  std::string default_model;     // may be empty
  bool operator==(const Settings&) const = default;
};

// One entry of "auth.json", which holds catalog vendors' keys only.
struct AuthEntry {
  std::string type;  // "api_key" when written by this package
  std::string key;
  bool operator==(const AuthEntry&) const = default;
};
using Auth = std::map<std::string, AuthEntry>;  // by provider id

struct CustomModel {
  std::string id;
  bool reasoning = false;      // stored and returned, not used for resolution
  int64_t context_window = 0;  // tokens; 0 means not given
  bool operator==(const CustomModel&) const = default;
};

// One entry of "models.json".
struct CustomProvider {
  std::string base_url;
  std::string api;      // the wire protocol (see ProtocolForAPI)
  std::string api_key;  // may be empty
  // Absent is written as null, an empty list as [].
  std::optional<std::vector<CustomModel>> models;
  bool operator==(const CustomProvider&) const = default;
};
using CustomProviders = std::map<std::string, CustomProvider>;  // by provider id

std::string EncodeSettings(const Settings& settings);
std::string EncodeAuth(const Auth& auth);
std::string EncodeModels(const CustomProviders& providers);

// Each decodes a whole file's text; the error says what was wrong (the
// caller adds the file name). A JSON null decodes as no entries.
base::Result<Settings> DecodeSettings(std::string_view text);
base::Result<Auth> DecodeAuth(std::string_view text);
base::Result<CustomProviders> DecodeModels(std::string_view text);

}  // namespace engine::config

#endif  // ENGINE_CONFIG_FILES_H_
