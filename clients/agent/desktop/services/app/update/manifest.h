// The update manifest ("latest.json" on the download server) and how it is
// fetched. Update traffic goes only over https; plain http is accepted for a
// loopback address alone (a local test server), and every redirect is held
// to the same rule before it is followed.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_MANIFEST_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_MANIFEST_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/error/error.h"
#include "base/http/client.h"
#include "base/json/value.h"

namespace desktop::update {

struct UpdateAsset {
  std::string url;
  int64_t size = 0;
  std::string sha256;  // hexadecimal, either letter case
};

struct UpdateManifest {
  std::string version;
  std::string channel;
  std::string published_at;
  std::string notes;
  std::map<std::string, UpdateAsset> assets;  // by platform key

  base::json::Value ToJson() const;
  // Unknown keys are ignored; wrong types read as empty.
  static UpdateManifest FromJson(const base::json::Value& v);
};

// Largest manifest body read.
inline constexpr size_t kMaxManifestBytes = 1 << 20;

// Refuses anything but https, and http to a loopback host:
// "update: refusing non-https address %s".
base::Status CheckUpdateAddress(std::string_view url);

// Client options for update traffic: the whole-request time-out, redirects
// checked by CheckUpdateAddress.
base::http::ClientOptions UpdateClientOptions(std::chrono::milliseconds total_timeout,
                                              base::http::ProxyMode proxy);

// GETs the manifest with no-cache headers and decodes at most the first MiB.
base::Result<UpdateManifest> FetchUpdateManifest(const std::string& url,
                                                 std::chrono::milliseconds timeout,
                                                 base::http::ProxyMode proxy);

}  // namespace desktop::update

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_MANIFEST_H_
