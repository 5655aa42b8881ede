// The Exa provider: calls the search tool "web_search_exa" of Exa's hosted
// Model Context Protocol endpoint with one JSON-RPC request and no handshake,
// and cuts the tool's text (a JSON object or "Title:" blocks) into results.
#ifndef ENGINE_WEBSEARCH_EXA_PROVIDER_H_
#define ENGINE_WEBSEARCH_EXA_PROVIDER_H_

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/websearch/provider.h"

namespace engine::websearch {

// "https://<exa host>/mcp"; the host is a build setting.
std::string DefaultExaEndpoint();

class ExaProvider : public Provider {
 public:
  explicit ExaProvider(ProviderConfig config);

  bool Available() const override { return !endpoint_.empty(); }
  std::string Name() const override { return "exa"; }
  base::Result<std::vector<Result>> Search(const base::Context& ctx,
                                           const Query& query) const override;

 private:
  std::string endpoint_;
  std::shared_ptr<base::http::Client> http_;
};

std::unique_ptr<ExaProvider> NewExaProvider(const std::vector<ProviderOption>& options = {});

// The query text, then "site:D" per domain ("-site:D" for an excluded one),
// then the recency words ("past 24 hours", "past week", the month's English
// name and year, or the year), joined with blanks; month and year in local time.
std::string ExaQuery(const Query& query,
                     std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The JSON payload of a reply: the trimmed body when it is empty or an
// object, else the last "data:" line that is neither empty nor "[DONE]".
std::string SsePayload(std::string_view body);

// The tool text of a reply, or the reply's failure as an "exa: ..." error.
base::Result<std::string> ExaText(std::string_view body);

// Results from the tool text: the JSON form when the text is a JSON object
// of that shape, else the block form.
std::vector<Result> ParseExaResults(std::string_view text);

}  // namespace engine::websearch

#endif  // ENGINE_WEBSEARCH_EXA_PROVIDER_H_
