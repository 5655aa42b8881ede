#include "clients/agent/desktop/internal/auth/network_error.h"

#include <fmt/core.h>

#include <array>

#include "base/http/url.h"
#include "base/text/ascii.h"
#include "base/text/quote.h"
#include "pkg/apipath/rest_url.h"

#ifndef ZK_PLATFORM_DEV_COMMAND
#error "ZK_PLATFORM_DEV_COMMAND is set by the build"
#endif

namespace desktop::auth {
namespace {

enum class Failure { kLookup, kRefused, kTimeout, kOther };

bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (std::string_view needle : needles) {
    if (text.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

// Searched in this order, on the texts of the whole chain in lower case:
// those of the HTTP library and those of other network stacks.
Failure Classify(const base::Error& cause) {
  std::string text;
  for (const base::Error* e = &cause; e != nullptr; e = e->cause()) {
    text += base::text::ToLowerAscii(e->message());
    text += '\n';
  }
  if (ContainsAny(text, {"no such host", "lookuphost", "could not resolve host",
                         "couldn't resolve host"})) {
    return Failure::kLookup;
  }
  if (ContainsAny(text, {"connection refused", "couldn't connect to server"})) {
    return Failure::kRefused;
  }
  if (cause.Is(base::ErrorKind::kTimeout) || cause.Is(base::ErrorKind::kDeadlineExceeded) ||
      ContainsAny(text, {"timeout", "timed out", "deadline exceeded"})) {
    return Failure::kTimeout;
  }
  return Failure::kOther;
}

}  // namespace

std::string NetworkHint() {
  return fmt::format(
      "\n\n请确认：\n"
      "  1. 后端服务已启动（如 {}）\n"
      "  2. 地址正确，开发环境通常为 {}\n"
      "  3. 网络连通（如果是远程服务器，检查 DNS 和防火墙）",
      ZK_PLATFORM_DEV_COMMAND, apipath::DevelopmentServerURL());
}

base::Error ClassifyNetworkError(const base::Error& cause, std::string_view base_url) {
  // A user name and password written into the address must not reach the
  // screen or a log.
  std::string shown = base_url.empty() ? "<未设置>" : base::http::RedactUrl(base_url);
  std::string quoted = base::text::Quote(shown);
  std::string message;
  switch (Classify(cause)) {
    case Failure::kLookup:
      message = fmt::format("无法解析域名 {}（DNS 错误）{}", quoted, NetworkHint());
      break;
    case Failure::kRefused:
      message = fmt::format("连接被拒绝 {}（端口未监听或服务未启动）{}", quoted, NetworkHint());
      break;
    case Failure::kTimeout:
      message = fmt::format("连接超时 {}（网络不通或服务无响应）{}", quoted, NetworkHint());
      break;
    case Failure::kOther:
      message = fmt::format("网络请求失败 {}: {}{}", quoted, cause.message(), NetworkHint());
      break;
  }
  return base::Error::WithCause(std::move(message), cause, cause.kind());
}

}  // namespace desktop::auth
