/*
 * Exposes the search client's source check as a tool. Execute parses the JSON input into a
 * WebSourceCheckInput, hands its fields to the client as a request and returns the artifact as
 * indented JSON. The description and the schema are the only guidance the model gets, so they
 * carry the rule that the reply is evidence and not a verdict. Nothing here checks the claim or
 * limits the numbers: values go on as they were parsed.
 */
#include "engine/tools/web/web_source_check_tool.h"

#include "base/json/writer.h"

namespace engine::tools::web {
namespace {

namespace ws = engine::websearch;

// The three hex escapes are one UTF-8 dash. The space after them matters: a hex digit placed
// directly there would be read as part of the last escape.
constexpr char kWebSourceCheckDescription[] =
    "Gather EVIDENCE for a claim: ranked sources, quoted passages with rune offsets and sha256 "
    "hashes, and the checks a reader should perform. It does NOT decide whether the claim is "
    "true \xe2\x80\x94 status is either \"missing-evidence\" (nothing retrieved, so the claim is "
    "unchecked) or \"unclear\" (passages retrieved, read them yourself). Use it to verify a "
    "fact, a syllabus/exam-board statement, a textbook number or an answer key, then reason "
    "from the passages and cite them. Passages marked origin \"page\" are text fetched from the "
    "page; \"provider_summary\" is the search engine's paraphrase and is not a quote. Full "
    "evidence set is stored under a responseId for get_search_content. For a plain lookup use "
    "web_search; to read one specific page use fetch_content.";

// The pieces join into one JSON text. The js delimiter is needed because the text itself contains
// a closing parenthesis followed by a quote, which would end a plain raw string. Property names
// must match those in WebSourceCheckInput::DescribeFields.
constexpr char kWebSourceCheckSchema[] =
    R"js({"type":"object","properties":{)js"
    R"js("claim":{"type":"string","description":"The statement to gather evidence about, quoted as precisely as possible (numbers, dates, exam-board names and negation matter)"},)js"
    R"js("queries":{"type":"array","items":{"type":"string"},"description":"Searches to run instead of the claim itself (up to 8). Vary the angle: one phrasing of the claim, one for the opposite, one for the primary source"},)js"
    R"js("numResults":{"type":"integer","minimum":1,"maximum":10,"description":"Sources per query (default 5)"},)js"
    R"js("fetchContent":{"type":"boolean","description":"Read the top 3 sources in full so passages are quoted page text with offsets (default true). false is faster and leaves only the search engine's paraphrase, which is not a quote"},)js"
    R"js("recencyFilter":{"type":"string","enum":["day","week","month","year"],"description":"Only sources this recent"},)js"
    R"js("domainFilter":{"type":"array","items":{"type":"string"},"description":"Limit to these domains; prefix with - to exclude (e.g. \"ocr.org.uk\")"}},)js"
    R"js("required":["claim"],"additionalProperties":false})js";

}  // namespace

WebSourceCheckTool::WebSourceCheckTool(std::shared_ptr<ws::Client> client)
    : BaseTool(kWebSourceCheckName, kWebSourceCheckDescription, kWebSourceCheckSchema),
      client_(client ? std::move(client) : ws::Default()) {}

base::Result<std::string> WebSourceCheckTool::Execute(const base::Context& ctx,
                                                      std::string_view input) {
  WebSourceCheckInput in;
  RETURN_IF_ERROR(ParseInput(input, in));
  // Filled by position, so the order must follow the fields of SourceCheckRequest. An omitted
  // numResults arrives as 0, and an omitted fetchContent as an empty optional, which stays
  // distinct from false.
  ws::SourceCheckRequest request{in.claim,         in.queries,        in.num_results,
                                 in.fetch_content, in.recency_filter, in.domain_filter};
  ASSIGN_OR_RETURN(ws::Artifact artifact, client_->SourceCheck(ctx, request));
  return base::json::Write(ws::ToJson(artifact), base::json::kIndented);
}

std::shared_ptr<WebSourceCheckTool> NewWebSourceCheckTool() {
  return std::make_shared<WebSourceCheckTool>();
}

// A null client is accepted and gives the same tool as NewWebSourceCheckTool, because the
// constructor replaces it with the default one.
std::shared_ptr<WebSourceCheckTool> NewWebSourceCheckToolWith(std::shared_ptr<ws::Client> client) {
  return std::make_shared<WebSourceCheckTool>(std::move(client));
}

}  // namespace engine::tools::web
