// The Tavily provider: the Tavily search API with a bearer key. The key is
// never logged or put in an error text, and it is not sent on to another
// host when the service redirects.
#ifndef ENGINE_WEBSEARCH_TAVILY_PROVIDER_H_
#define ENGINE_WEBSEARCH_TAVILY_PROVIDER_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/websearch/provider.h"

namespace engine::websearch {

// The results of a search reply body: those without an address are left
// out and a blank title becomes the address's host; nullopt when the body is
// not the reply's shape.
std::optional<std::vector<Result>> DecodeTavilyReply(std::string_view body);

// "https://<tavily host>/search"; the host is a build setting.
std::string DefaultTavilyEndpoint();

class TavilyProvider : public Provider {
 public:
  TavilyProvider(ProviderConfig config, std::string key);

  bool Available() const override { return !key_.empty(); }
  std::string Name() const override { return "tavily"; }
  base::Result<std::vector<Result>> Search(const base::Context& ctx,
                                           const Query& query) const override;

 private:
  std::string endpoint_;
  std::string key_;
  std::shared_ptr<base::http::Client> http_;
};

// The key is trimmed of surrounding white space.
std::unique_ptr<TavilyProvider> NewTavilyProvider(std::string key,
                                                  const std::vector<ProviderOption>& options = {});

// The domains split into those to include and those to exclude (without
// their "-"), each in order.
std::pair<std::vector<std::string>, std::vector<std::string>> SplitDomains(
    const std::vector<std::string>& domains);

}  // namespace engine::websearch

#endif  // ENGINE_WEBSEARCH_TAVILY_PROVIDER_H_
