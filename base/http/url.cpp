#include "base/http/url.h"

#include <curl/curl.h>
#include <fmt/core.h>

#include <cctype>
#include <memory>

#include "base/http/curl_global.h"

namespace base::http {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlStringDeleter {
  void operator()(char* s) const { curl_free(s); }
};

std::string Part(CURLU* u, CURLUPart what, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(u, what, &raw, flags) != CURLUE_OK || raw == nullptr) return "";
  std::unique_ptr<char, CurlStringDeleter> owned(raw);
  return std::string(raw);
}

}  // namespace

Result<Url> ParseUrl(std::string_view text) {
  internal::EnsureCurlGlobalInit();
  auto invalid = [&](std::string_view why) {
    return Fail(fmt::format("invalid URL \"{}\": {}", RedactUrl(text), why),
                ErrorKind::kInvalidArgument);
  };
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  std::string copy(text);
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, copy.c_str(), 0); rc != CURLUE_OK) {
    return invalid(curl_url_strerror(rc));
  }
  Url url;
  url.scheme = Part(u.get(), CURLUPART_SCHEME);
  if (url.scheme != "http" && url.scheme != "https") return invalid("scheme must be http or https");
  url.host = Part(u.get(), CURLUPART_HOST);
  if (url.host.empty()) return invalid("no host");
  for (char& c : url.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (url.host.size() > 2 && url.host.front() == '[' && url.host.back() == ']') {
    url.host = url.host.substr(1, url.host.size() - 2);
  }
  std::string port = Part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  url.port = port.empty() ? 0 : std::atoi(port.c_str());
  url.path = Part(u.get(), CURLUPART_PATH);
  if (url.path.empty()) url.path = "/";
  url.query = Part(u.get(), CURLUPART_QUERY);
  return url;
}

std::string RedactUrl(std::string_view url) {
  std::string_view rest = url;
  if (size_t cut = rest.find_first_of("?#"); cut != std::string_view::npos) {
    rest = rest.substr(0, cut);
  }
  std::string out(rest);
  // user:password@ between "//" and the host.
  if (size_t scheme_end = out.find("://"); scheme_end != std::string::npos) {
    size_t host_start = scheme_end + 3;
    size_t host_end = out.find('/', host_start);
    if (host_end == std::string::npos) host_end = out.size();
    size_t at = out.rfind('@', host_end);
    if (at != std::string::npos && at >= host_start) out.erase(host_start, at + 1 - host_start);
  }
  return out;
}

bool SameServer(const Url& from, const Url& to) {
  if (from.host != to.host) return false;
  if (from.scheme == to.scheme) return from.port == to.port;
  return from.scheme == "http" && from.port == 80 && to.scheme == "https" && to.port == 443;
}

bool SameServer(std::string_view from, std::string_view to) {
  Result<Url> a = ParseUrl(from);
  Result<Url> b = ParseUrl(to);
  return a.has_value() && b.has_value() && SameServer(*a, *b);
}

}  // namespace base::http
