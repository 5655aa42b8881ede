/*
 * Turns a JSON tool call into a fetch on the web search client, and the client's reply into
 * indented JSON. Execute decodes the input and passes url, urls and mode on as given; it checks
 * none of them itself, so an unknown mode or a missing address comes back as the client's error.
 * The client also stores the page texts, so get_search_content finds a returned responseId only
 * when it works on the same client.
 */
#include "engine/tools/web/web_fetch_tool.h"

#include "base/json/writer.h"

namespace engine::tools::web {
namespace {

namespace ws = engine::websearch;

constexpr char kWebFetchDescription[] =
    "Read ONE web page (or PDF/office document) in full and return its text. Use it after "
    "web_search when the snippet is not enough, or when the user gives a link. Returns a "
    "bounded excerpt plus a responseId \xe2\x80\x94 read the whole text with get_search_content "
    "(urlIndex, offset/limit) and locate a specific fact with findText. readable mode converts "
    "HTML to markdown (navigation and scripts dropped), PDFs and office documents to text; raw "
    "mode returns the body unchanged. Up to 3 URLs per call, for comparing sources. Private and "
    "local addresses (localhost, 10.x, 192.168.x, 169.254.x) are refused on purpose. Not a "
    "crawler: it will not follow links, render JavaScript, or get past a login.";

// Nothing is listed as required because either url or urls may carry the address; a call with
// neither passes the decoding and is refused by the client.
constexpr char kWebFetchSchema[] =
    R"js({"type":"object","properties":{)js"
    R"js("url":{"type":"string","description":"The page to read"},)js"
    R"js("urls":{"type":"array","items":{"type":"string"},"description":"Up to 3 pages to read at once — use this to compare sources, not to crawl"},)js"
    R"js("mode":{"type":"string","enum":["readable","raw"],"description":"readable (default) extracts the article as markdown: HTML, PDF and office documents are converted to text. raw returns the body as-is, for APIs, JSON and plain-text files."}},)js"
    R"js("additionalProperties":false})js";

}  // namespace

// The pointer is tested before it is moved from, so a null client, the default argument, falls
// back to ws::Default().
WebFetchTool::WebFetchTool(std::shared_ptr<ws::Client> client)
    : BaseTool(kWebFetchName, kWebFetchDescription, kWebFetchSchema),
      client_(client ? std::move(client) : ws::Default()) {}

base::Result<std::string> WebFetchTool::Execute(const base::Context& ctx, std::string_view input) {
  WebFetchInput in;
  RETURN_IF_ERROR(ParseInput(input, in));
  // Only a failure of the whole call returns here; a page that cannot be fetched is reported in
  // its own entry of a successful response.
  ASSIGN_OR_RETURN(ws::FetchResponse response, client_->Fetch(ctx, in.url, in.urls, in.mode));
  return base::json::Write(ws::ToJson(response), base::json::kIndented);
}

std::shared_ptr<WebFetchTool> NewWebFetchTool() { return std::make_shared<WebFetchTool>(); }

std::shared_ptr<WebFetchTool> NewWebFetchToolWith(std::shared_ptr<ws::Client> client) {
  return std::make_shared<WebFetchTool>(std::move(client));
}

}  // namespace engine::tools::web
