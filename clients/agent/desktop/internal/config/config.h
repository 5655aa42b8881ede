// The settings file "config.json" in the data folder.
//
// Config holds the platform sign-in, the external tool server, embedding,
// image and speech services, the working directory, the user's rules and
// language, switched-off tools and skills, the memory secret and the study
// nudge state. There is no long-lived instance: every Load reads the file
// anew and each holder of a record writes its whole copy back with Save, so
// the last writer wins for every key.
//
// The file is two-space indented JSON, owner-only (0600), replaced in one step
// on every write. Writes hold the lock file ".config.json.lock" beside it
// (across processes) and first remove the temporaries that writes cut short
// left behind, as Load does, since those may hold secrets. Keys this program
// does not name are kept through a load and a save, so that an older or newer
// program never erases another's settings.
// First-run defaults apply only when the file does not exist.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_CONFIG_CONFIG_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_CONFIG_CONFIG_H_

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error/error.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/config/environment.h"

namespace desktop::config {

inline constexpr char kFileName[] = "config.json";
inline constexpr char kSecretKeyVariable[] = "ZENDRO_AGENT_SECRET_KEY";

struct Config {
  // Written always.
  std::string server_url;  // platform base address
  std::string auth_token;  // sign-in token; cleared at sign-out
  std::string username;
  std::string email;
  bool is_admin = false;  // the role kept when the role probe fails
  std::string mcp_server_url;
  std::string mcp_token;
  bool mcp_auto = false;
  std::string embedding_provider;
  std::string embedding_api_key;
  std::string embedding_model;
  std::string embedding_base_url;
  std::string image_provider;
  std::string image_api_key;
  std::string image_model;
  std::string image_base_url;
  std::string tts_provider;
  std::string tts_api_key;
  std::string tts_model;
  std::string tts_base_url;
  // Written only when not empty (or, for flags, when set).
  std::string working_directory;  // empty: the data folder's "workspace"
  std::string custom_rules;
  std::string lang;
  std::vector<std::string> disabled_tools;
  std::vector<std::string> disabled_skills;
  std::string secret_key;             // the memory encryption secret: 64 lower-case hex digits
  std::optional<bool> nudge_enabled;  // absent means on; an explicit false is written
  std::string nudge_session_id;
  std::map<std::string, std::string> nudge_accepted;  // nudge id -> session id
  std::vector<std::string> nudge_accepted_order;
  std::string nudge_last_id;
  std::string nudge_seen_id;
  bool close_hint_shown = false;

  // Keys of the file that none of the fields above name, as read, in order.
  base::json::Object other_keys;

  // Writes the whole record. A record with an empty secret_key keeps the
  // secret the file already holds: losing it makes the memory unreadable.
  base::Status Save(const Environment& env = Environment::System()) const;

  // secret_key, else the environment variable ZENDRO_AGENT_SECRET_KEY (empty
  // when unset).
  std::string MemorySecret(const Environment& env = Environment::System()) const;

  // Makes sure a memory secret exists: with neither secret_key nor the
  // environment variable, takes the secret already in the file or else stores
  // 32 random bytes as hex and saves. While the variable is set no secret is
  // ever generated into the file. A failed save leaves secret_key empty, so
  // nothing is encrypted with a secret that was never stored.
  base::Status EnsureSecretKey(const Environment& env = Environment::System());

  bool operator==(const Config&) const = default;
};

// The first-run settings.
Config Defaults();

// The settings as stored, or the first-run defaults when the file does not
// exist (nothing is written then). Legacy model settings in the file are
// moved out once (warnings only; see Environment::migrate_legacy).
base::Result<Config> Load(const Environment& env = Environment::System());

// Reads the file (or the first-run defaults), applies `change` and writes the
// result, all under one process-wide lock, so that writers changing different
// keys at the same moment never lose each other's change. Every writer of the
// file goes through here. A change that fails writes nothing and its error is
// returned; `change` must not call Update itself. Returns the record as saved.
base::Result<Config> Update(const std::function<base::Status(Config&)>& change,
                            const Environment& env = Environment::System());

// Like Update, for a writer that replaces the record as a whole: a file that
// cannot be read or parsed does not stop the write. `change` gets the stored
// record, or null when there is none to be had (the first-run defaults stand
// in for a missing file), fills `next` and its result replaces the file.
base::Result<Config> Rewrite(
    const std::function<base::Status(const Config* stored, Config& next)>& change,
    const Environment& env = Environment::System());

// Where the file is: "config.json" in the data folder, or in "zendro-agent"
// below the current directory when the data folder cannot be had.
std::filesystem::path FilePath(const Environment& env = Environment::System());

}  // namespace desktop::config

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_CONFIG_CONFIG_H_
