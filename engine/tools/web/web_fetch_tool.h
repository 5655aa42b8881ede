// The "fetch_content" tool: reads up to three pages, PDF files, office
// documents or text files through the web search client's guarded fetcher
// and returns an excerpt of each with the response id of the full texts.
#ifndef ENGINE_TOOLS_WEB_WEB_FETCH_TOOL_H_
#define ENGINE_TOOLS_WEB_WEB_FETCH_TOOL_H_

#include <memory>
#include <string>
#include <vector>

#include "engine/tools/parse_input.h"
#include "engine/tools/tool.h"
#include "engine/websearch/client.h"

namespace engine::tools::web {

inline constexpr char kWebFetchName[] = "fetch_content";

struct WebFetchInput {
  std::string url;
  std::vector<std::string> urls;
  std::string mode;

  void DescribeFields(FieldList& f) {
    f.Add("url", &url);
    f.Add("urls", &urls);
    f.Add("mode", &mode);
  }
};

class WebFetchTool : public BaseTool {
 public:
  // Works on `client`, or on the process-wide client when none is given.
  explicit WebFetchTool(std::shared_ptr<websearch::Client> client = nullptr);
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;

 private:
  std::shared_ptr<websearch::Client> client_;
};

std::shared_ptr<WebFetchTool> NewWebFetchTool();
std::shared_ptr<WebFetchTool> NewWebFetchToolWith(std::shared_ptr<websearch::Client> client);

}  // namespace engine::tools::web

#endif  // ENGINE_TOOLS_WEB_WEB_FETCH_TOOL_H_
