// The "source_check" tool: gathers evidence for a claim through the web
// search client (sources, quoted passages with offsets and hashes, checks
// for the reader) and never decides whether the claim is true.
#ifndef ENGINE_TOOLS_WEB_WEB_SOURCE_CHECK_TOOL_H_
#define ENGINE_TOOLS_WEB_WEB_SOURCE_CHECK_TOOL_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/tools/parse_input.h"
#include "engine/tools/tool.h"
#include "engine/websearch/client.h"

namespace engine::tools::web {

inline constexpr char kWebSourceCheckName[] = "source_check";

struct WebSourceCheckInput {
  std::string claim;
  std::vector<std::string> queries;
  int64_t num_results = 0;
  std::optional<bool> fetch_content;
  std::string recency_filter;
  std::vector<std::string> domain_filter;

  void DescribeFields(FieldList& f) {
    f.Add("claim", &claim);
    f.Add("queries", &queries);
    f.Add("numResults", &num_results);
    f.Add("fetchContent", &fetch_content);
    f.Add("recencyFilter", &recency_filter);
    f.Add("domainFilter", &domain_filter);
  }
};

class WebSourceCheckTool : public BaseTool {
 public:
  // Works on `client`, or on the process-wide client when none is given.
  explicit WebSourceCheckTool(std::shared_ptr<websearch::Client> client = nullptr);
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;

 private:
  std::shared_ptr<websearch::Client> client_;
};

std::shared_ptr<WebSourceCheckTool> NewWebSourceCheckTool();
std::shared_ptr<WebSourceCheckTool> NewWebSourceCheckToolWith(
    std::shared_ptr<websearch::Client> client);

}  // namespace engine::tools::web

#endif  // ENGINE_TOOLS_WEB_WEB_SOURCE_CHECK_TOOL_H_
