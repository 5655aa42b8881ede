// Test support: a temporary data folder, a loopback update server serving a
// manifest and its assets, and a file held as a virus scanner holds it.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_TEST_SUPPORT_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_TEST_SUPPORT_H_

#include <zip.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/crypto/sha256.h"
#include "base/fs/written_file.h"
#include "base/json/writer.h"
#include "base/testing/test_server.h"
#include "clients/agent/desktop/internal/paths/test_home.h"
#include "clients/agent/desktop/services/app/update/updater.h"

namespace desktop::update::testing {

namespace stdfs = std::filesystem;
using desktop::paths::testing::ReadFile;
using desktop::paths::testing::TempDir;
using desktop::paths::testing::WriteFile;

// One entry of a test archive: `unix_mode` 0 writes it as a system without
// permission bits would (an MS-DOS entry).
struct ZipEntry {
  std::string name;
  std::string content;
  uint32_t unix_mode = 0100644;
  bool deflate = false;
};

// Writes `entries` as a ZIP archive at `path` with libzip, on every system.
inline void WriteZip(const stdfs::path& path, const std::vector<ZipEntry>& entries) {
  int err = 0;
  const std::u8string name = path.u8string();
  zip_t* z = zip_open(reinterpret_cast<const char*>(name.c_str()), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr) << "zip_open " << err;
  for (const ZipEntry& e : entries) {
    zip_source_t* source = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
    ASSERT_NE(source, nullptr);
    zip_int64_t index = zip_file_add(z, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << zip_strerror(z);
    const auto at = static_cast<zip_uint64_t>(index);
    if (e.unix_mode != 0) {
      ASSERT_EQ(zip_file_set_external_attributes(z, at, 0, ZIP_OPSYS_UNIX, e.unix_mode << 16), 0);
    } else {
      ASSERT_EQ(zip_file_set_external_attributes(z, at, 0, ZIP_OPSYS_DOS, 0x20), 0);
    }
    zip_set_file_compression(z, at, e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  }
  ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

inline std::string ManifestJson(const std::string& version, const std::string& url, int64_t size,
                                const std::string& sha, const std::string& key = "linux-amd64",
                                const std::string& notes = "fixes") {
  base::json::Value assets = base::json::Value::MakeObject();
  if (!key.empty()) {
    assets[key] = base::json::Value::MakeObject({{"url", url}, {"size", size}, {"sha256", sha}});
  }
  return base::json::Write(base::json::Value::MakeObject({{"version", version},
                                                          {"channel", "release"},
                                                          {"publishedAt", "2026-12-01T00:00:00Z"},
                                                          {"notes", notes},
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
    server_.On(kManifestPath, base::testing::Reply::Json(ManifestJson(
                                  version, server_.Url(kAssetPath),
                                  static_cast<int64_t>(asset.size()), sha, asset_key_, notes_)));
    server_.On(kAssetPath, base::testing::Reply::Text(asset));
  }

  TempDir tmp_;
  base::testing::TestServer server_;
  std::string asset_key_ = "linux-amd64";  // the key Offer serves the asset under
  std::string notes_ = "fixes";            // the notes of what Offer serves
};

// A file of the swap held open by another program, as a virus scanner holds
// a file that was just written: on Windows a real handle that shares reading
// alone, which refuses renaming or replacing it; elsewhere, where an open
// file can always be renamed, the rename given to the code under test
// refuses it while it is held.
class ScannerHold {
 public:
  ScannerHold() = default;
  ScannerHold(const ScannerHold&) = delete;
  ScannerHold& operator=(const ScannerHold&) = delete;
  ~ScannerHold() { Release(); }

  void Hold(const stdfs::path& path) {
    Release();
#ifdef _WIN32
    handle_ = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle_, INVALID_HANDLE_VALUE) << path.string();
#endif
    held_ = path;
  }
  void Release() {
#ifdef _WIN32
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
#endif
    held_.clear();
  }
  // Whether a rename from `from` to `to` is refused here for the held file,
  // where the system would not refuse it.
  bool Refuses([[maybe_unused]] const stdfs::path& from,
               [[maybe_unused]] const stdfs::path& to) const {
#ifdef _WIN32
    return false;
#else
    return !held_.empty() && (from == held_ || to == held_);
#endif
  }
  // The system's rename, refused for a held file where the system would not.
  base::Status Rename(const stdfs::path& from, const stdfs::path& to) const {
    if (Refuses(from, to)) return base::Fail("rename: file in use");
    return base::fs::Rename(from, to);
  }

 private:
  stdfs::path held_;
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#endif
};

}  // namespace desktop::update::testing

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_UPDATE_TEST_SUPPORT_H_
