#include "clients/agent/desktop/services/app/update/manifest.h"

#include <fmt/format.h>

#include "base/http/url.h"
#include "base/json/reader.h"
#include "base/text/ascii.h"
#include "base/text/trim.h"
#include "clients/agent/desktop/services/app/update/json_string.h"

namespace desktop::update {

using internal::StringAt;

namespace {

bool IsLoopbackHost(std::string_view host) {
  if (base::text::EqualFoldAscii(host, "localhost") || host == "::1") return true;
  // 127.0.0.0/8 as a dotted literal.
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

}  // namespace

base::json::Value UpdateManifest::ToJson() const {
  base::json::Object assets_obj;
  for (const auto& [key, a] : assets) {
    assets_obj.Set(key, base::json::Value::MakeObject(
                            {{"url", a.url}, {"size", a.size}, {"sha256", a.sha256}}));
  }
  return base::json::Value::MakeObject({{"version", version},
                                        {"channel", channel},
                                        {"publishedAt", published_at},
                                        {"notes", notes},
                                        {"assets", std::move(assets_obj)}});
}

UpdateManifest UpdateManifest::FromJson(const base::json::Value& v) {
  UpdateManifest m;
  m.version = StringAt(v, "version");
  m.channel = StringAt(v, "channel");
  m.published_at = StringAt(v, "publishedAt");
  m.notes = StringAt(v, "notes");
  if (const base::json::Value* assets = v.Find("assets"); assets && assets->is_object()) {
    for (const auto& [key, a] : assets->AsObject()) {
      if (!a.is_object()) continue;
      UpdateAsset asset;
      asset.url = StringAt(a, "url");
      if (const base::json::Value* size = a.Find("size")) asset.size = size->GetInt64().value_or(0);
      asset.sha256 = StringAt(a, "sha256");
      m.assets[key] = std::move(asset);
    }
  }
  return m;
}

base::Status CheckUpdateAddress(std::string_view url) {
  base::Result<base::http::Url> parsed = base::http::ParseUrl(url);
  if (parsed.has_value() &&
      (parsed->scheme == "https" || (parsed->scheme == "http" && IsLoopbackHost(parsed->host)))) {
    return base::Ok();
  }
  return base::Fail(
      fmt::format("update: refusing non-https address {}", base::http::RedactUrl(url)),
      base::ErrorKind::kInvalidArgument);
}

base::http::ClientOptions UpdateClientOptions(std::chrono::milliseconds total_timeout,
                                              base::http::ProxyMode proxy) {
  base::http::ClientOptions o;
  o.total_timeout = total_timeout;
  o.proxy = proxy;
  o.redirects = base::http::RedirectPolicy::kAsk;
  o.redirect_hook = [](const base::http::RedirectInfo& hop) {
    return CheckUpdateAddress(hop.to_url);
  };
  return o;
}

base::Result<UpdateManifest> FetchUpdateManifest(const std::string& url,
                                                 std::chrono::milliseconds timeout,
                                                 base::http::ProxyMode proxy) {
  RETURN_IF_ERROR(base::http::ParseUrl(url), "update: bad manifest url");
  RETURN_IF_ERROR(CheckUpdateAddress(url));
  base::http::Client client(UpdateClientOptions(timeout, proxy));
  base::http::Request request = base::http::Request::Get(url);
  request.headers.Set("Cache-Control", "no-cache");
  request.headers.Set("Pragma", "no-cache");
  ASSIGN_OR_RETURN(auto stream, client.Open(base::Context::Background(), request),
                   "update: manifest request failed");
  int status = stream->status();
  if (status != 200) {
    return base::Fail(fmt::format("update: manifest HTTP {} ({})", status, url));
  }
  ASSIGN_OR_RETURN(auto body, stream->ReadPrefix(kMaxManifestBytes),
                   "update: manifest decode failed");
  ASSIGN_OR_RETURN(auto value, base::json::Parse(body), "update: manifest decode failed");
  UpdateManifest manifest = UpdateManifest::FromJson(value);
  if (base::text::TrimSpace(manifest.version).empty()) {
    return base::Fail("update: manifest has no version");
  }
  return manifest;
}

}  // namespace desktop::update
