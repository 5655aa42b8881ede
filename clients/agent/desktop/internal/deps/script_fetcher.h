// Downloading an installer script into memory, over HTTPS only.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_DEPS_SCRIPT_FETCHER_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_DEPS_SCRIPT_FETCHER_H_

#include <cstddef>
#include <memory>
#include <string>

#include "base/context/context.h"
#include "base/error/error.h"

namespace base::http {
class Client;
}

namespace desktop::deps {

class ScriptFetcher {
 public:
  virtual ~ScriptFetcher() = default;
  virtual base::Result<std::string> Fetch(const base::Context& ctx, const std::string& url) = 0;
};

// https for the address and every redirect, a 2xx reply, at most `max_bytes`
// of body; proxies from the environment.
class HttpsScriptFetcher : public ScriptFetcher {
 public:
  struct Options {
    size_t max_bytes = 4 << 20;
    // Tests against a loopback server turn this off.
    bool require_https = true;
  };
  HttpsScriptFetcher();
  explicit HttpsScriptFetcher(Options options);
  ~HttpsScriptFetcher() override;

  base::Result<std::string> Fetch(const base::Context& ctx, const std::string& url) override;

 private:
  Options options_;
  std::unique_ptr<base::http::Client> client_;
};

}  // namespace desktop::deps

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_DEPS_SCRIPT_FETCHER_H_
