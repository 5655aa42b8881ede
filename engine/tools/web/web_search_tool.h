// The web tools that search and read back: "web_search" runs a search on the
// web search client and returns bounded results with a response id;
// "get_search_content" reads the full text stored under such an id (also by
// the page fetcher and the source check), in pages or as passages around
// search terms. Both return JSON (two-space indentation, no final line feed,
// "<", ">", "&", U+2028 and U+2029 escaped) and keep no state of their own.
#ifndef ENGINE_TOOLS_WEB_WEB_SEARCH_TOOL_H_
#define ENGINE_TOOLS_WEB_WEB_SEARCH_TOOL_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json/value.h"
#include "engine/tools/parse_input.h"
#include "engine/tools/tool.h"
#include "engine/websearch/client.h"

namespace engine::tools::web {

inline constexpr char kWebSearchName[] = "web_search";
inline constexpr char kGetSearchContentName[] = "get_search_content";

struct WebSearchInput {
  std::string query;
  std::vector<std::string> queries;
  int64_t num_results = 0;
  std::string recency_filter;
  std::vector<std::string> domain_filter;
  std::string provider;

  void DescribeFields(FieldList& f) {
    f.Add("query", &query);
    f.Add("queries", &queries);
    f.Add("numResults", &num_results);
    f.Add("recencyFilter", &recency_filter);
    f.Add("domainFilter", &domain_filter);
    f.Add("provider", &provider);
  }
};

struct GetSearchContentInput {
  std::string response_id;
  std::optional<int64_t> query_index;  // absent or null: 0
  std::optional<int64_t> url_index;    // present, even as 0, selects page reading
  std::string query;
  std::string url;
  int64_t offset = 0;
  int64_t limit = 0;
  base::json::Value find_text;  // a string or a list of strings, kept raw
  std::string find_mode;

  void DescribeFields(FieldList& f) {
    f.Add("responseId", &response_id);
    f.Add("queryIndex", &query_index);
    f.Add("urlIndex", &url_index);
    f.Add("query", &query);
    f.Add("url", &url);
    f.Add("offset", &offset);
    f.Add("limit", &limit);
    f.Add("findText", &find_text);
    f.Add("findMode", &find_mode);
  }
};

class WebSearchTool : public BaseTool {
 public:
  // Works on `client`, or on the process-wide client when none is given.
  explicit WebSearchTool(std::shared_ptr<websearch::Client> client = nullptr);
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;

 private:
  std::shared_ptr<websearch::Client> client_;
};

class GetSearchContentTool : public BaseTool {
 public:
  explicit GetSearchContentTool(std::shared_ptr<websearch::Client> client = nullptr);
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;

 private:
  std::shared_ptr<websearch::Client> client_;
};

std::shared_ptr<WebSearchTool> NewWebSearchTool();
std::shared_ptr<WebSearchTool> NewWebSearchToolWith(std::shared_ptr<websearch::Client> client);
std::shared_ptr<GetSearchContentTool> NewGetSearchContentTool();
std::shared_ptr<GetSearchContentTool> NewGetSearchContentToolWith(
    std::shared_ptr<websearch::Client> client);

// What get_search_content reads in a stored response.
struct ReadTarget {
  std::string kind;
  int64_t index = 0;
  std::string label;     // query text, or page address
  std::string title;     // pages only
  std::string provider;  // queries only
  std::string error;
  int64_t hits = 0;
  std::string content;
  std::string index_param;  // "queryIndex" or "urlIndex"
  bool is_page = false;
};

base::Result<ReadTarget> ResolveTarget(const websearch::Entry& entry,
                                       const GetSearchContentInput& in);
// The terms of findText: none for absent or null; errors for blank or
// non-string values.
base::Result<std::vector<std::string>> ParseFindTerms(const base::json::Value& find_text);
// The code points [start, end) of the content with start clamped to it and
// a length of `limit` when 1..12000, else 6000.
struct ContentSlice {
  int64_t start = 0;
  int64_t end = 0;
  int64_t total = 0;
  std::string text;
};
ContentSlice SliceContent(std::string_view content, int64_t offset, int64_t limit);

}  // namespace engine::tools::web

#endif  // ENGINE_TOOLS_WEB_WEB_SEARCH_TOOL_H_
