// Test support: a temporary data folder and a loopback update server serving a
// manifest and its assets.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_TEST_SUPPORT_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_TEST_SUPPORT_H_

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "base/crypto/sha256.h"
#include "base/json/writer.h"
#include "base/testing/test_server.h"
#include "clients/agent/desktop/internal/paths/test_home.h"
#include "clients/agent/desktop/services/app/update/updater.h"

namespace desktop::update::testing {

namespace stdfs = std::filesystem;
using desktop::paths::testing::ReadFile;
using desktop::paths::testing::TempDir;
using desktop::paths::testing::WriteFile;

// The system's interpreter when there is one (starts faster than a wrapper
// found first on the search path).
inline std::string Python() {
  return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

inline std::string ManifestJson(const std::string& version, const std::string& url, int64_t size,
                                const std::string& sha, const std::string& key = "linux-amd64") {
  base::json::Value assets = base::json::Value::MakeObject();
  if (!key.empty()) {
    assets[key] = base::json::Value::MakeObject({{"url", url}, {"size", size}, {"sha256", sha}});
  }
  return base::json::Write(base::json::Value::MakeObject({{"version", version},
                                                          {"channel", "release"},
                                                          {"publishedAt", "2026-12-01T00:00:00Z"},
                                                          {"notes", "fixes"},
                                                          {"assets", std::move(assets)}}));
}

class UpdateFixture : public ::testing::Test {
 protected:
  static constexpr const char* kManifestPath = "/agent/desktop/release/latest.json";
  static constexpr const char* kAssetPath = "/files/zendro-agent-linux-amd64";

  stdfs::path data() const { return tmp_.path() / "data"; }

  Options MakeOptions() {
    stdfs::create_directories(data());
    Options o;
    o.stamps.version = "v0.6.38";
    o.stamps.channel = "release";
    o.stamps.manifest_base = server_.Url("/agent/desktop");
    o.data_dir = [d = data()]() -> base::Result<stdfs::path> { return d; };
    o.temp_dir = tmp_.path();
    o.platform_key = "linux-amd64";
    o.proxy = base::http::ProxyMode::kDirect;
    o.handover_pause = std::chrono::milliseconds(0);
    return o;
  }

  // Serves `asset` as version `version` with its true digest (or `sha`).
  void Offer(const std::string& version, const std::string& asset, std::string sha = "") {
    if (sha.empty()) sha = base::crypto::Sha256Hex(asset);
    server_.On(kManifestPath,
               base::testing::Reply::Json(ManifestJson(version, server_.Url(kAssetPath),
                                                       static_cast<int64_t>(asset.size()), sha)));
    server_.On(kAssetPath, base::testing::Reply::Text(asset));
  }

  TempDir tmp_;
  base::testing::TestServer server_;
};

}  // namespace desktop::update::testing

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_TEST_SUPPORT_H_
