/*
 * Implements a search tool that forwards a decoded request to the web search client, and a reader
 * tool that returns text the client has stored. The reader looks up the entry by responseId, lets
 * ResolveTarget pick one page or one query's text, and then follows one of two paths: with search
 * terms it returns passages, without them a slice of the text. Both tools share state only through
 * the client's store, so an id from one client means nothing to a reader on another. Offsets and
 * limits in the paging path count code points, not bytes.
 */
#include "engine/tools/web/web_search_tool.h"

#include <fmt/core.h>

#include "base/json/writer.h"
#include "base/text/ascii.h"
#include "base/text/trim.h"
#include "base/text/utf8.h"
#include "engine/websearch/find.h"
#include "engine/websearch/types.h"

namespace engine::tools::web {
namespace {

namespace json = base::json;
namespace ws = engine::websearch;

// The largest limit the reader honours, and also the budget for passages when the limit is out of
// range. The schema and the descriptions repeat 12000 and 6000 as text, so they have to change
// together with these constants.
constexpr int64_t kMaxLimit = 12'000;
constexpr int64_t kDefaultPageRunes = 6000;

constexpr char kWebSearchDescription[] =
    "Search the web for sources or answers. Returns each query's results (title, URL and "
    "snippet) and stores the full provider text under a responseId; read it with "
    "get_search_content (page through it with offset and limit, or locate passages with "
    "findText). Prefer two to four varied angles in `queries` over re-running one phrase. "
    "Results beyond the inline budget are counted in omittedResults, never silently dropped. "
    "Works without configuration; setting TAVILY_API_KEY adds a page-grounded second "
    "provider. This is not a fetcher for one page's full text: pick the hit you want and "
    "quote what get_search_content returns.";

// Nothing is required here because query and queries are alternatives; a call with neither is
// refused by the client, not by the decoding.
constexpr char kWebSearchSchema[] =
    R"js({"type":"object","properties":{)js"
    R"js("query":{"type":"string","description":"A single search query"},)js"
    R"js("queries":{"type":"array","items":{"type":"string"},"description":"Run several queries at once (up to 4, three in flight). Vary the angle instead of rephrasing the same one."},)js"
    R"js("numResults":{"type":"integer","minimum":1,"maximum":10,"description":"Results per query (default 5)"},)js"
    R"js("recencyFilter":{"type":"string","enum":["day","week","month","year"],"description":"Only results this recent"},)js"
    R"js("domainFilter":{"type":"array","items":{"type":"string"},"description":"Limit to these domains; prefix an entry with - to exclude it (e.g. [\"aqa.org.uk\", \"-pinterest.com\"])"},)js"
    R"js("provider":{"type":"string","description":"Omit for the automatic chain, or name one provider (exa, tavily)"}},)js"
    R"js("additionalProperties":false})js";

// The literal is split before "400" because a hex escape in C++ takes in every hex digit that
// follows it: "\xb1400" would be read as one oversized escape.
constexpr char kGetSearchContentDescription[] =
    "Read the full text stored by web_search or fetch_content. Pass the responseId and either "
    "page through the text with offset and limit, or pass findText to get bounded passages "
    "around each match (\xc2\xb1"
    "400 runes) with their rune offsets. urlIndex (or url) picks a fetched page, queryIndex "
    "(or query) a search result set. Use findText to locate a fact or a number on a long "
    "page, and paging to read a source end to end. Stored responses expire after an hour: a "
    "rejected responseId means running the search or fetch again.";

// The rules for findText are checked again in ParseFindTerms, and the bounds on offset and limit
// are applied in SliceContent, so Execute does not depend on the caller having validated the input
// against this schema.
constexpr char kGetSearchContentSchema[] =
    R"js({"type":"object","properties":{)js"
    R"js("responseId":{"type":"string","description":"The responseId returned by web_search (s_…) or fetch_content (f_…)"},)js"
    R"js("queryIndex":{"type":"integer","minimum":0,"description":"Which query's stored results to read (web_search responses only, default 0)"},)js"
    R"js("urlIndex":{"type":"integer","minimum":0,"description":"Which fetched page to read (fetch_content responses only, default 0)"},)js"
    R"js("query":{"type":"string","description":"Select a search result set by its query text instead of queryIndex"},)js"
    R"js("url":{"type":"string","description":"Select a fetched page by its URL instead of urlIndex"},)js"
    R"js("offset":{"type":"integer","minimum":0,"description":"Rune offset to start at (default 0)"},)js"
    R"js("limit":{"type":"integer","minimum":1,"maximum":12000,"description":"Runes to return (default 6000)"},)js"
    R"js("findText":{"anyOf":[{"type":"string","minLength":1},{"type":"array","items":{"type":"string","minLength":1},"minItems":1,"maxItems":10}],"description":"Locate passages instead of paging: one string or an array of strings"},)js"
    R"js("findMode":{"type":"string","enum":["exact","case-insensitive","fuzzy"],"description":"Match mode for findText (default case-insensitive)"}},)js"
    R"js("required":["responseId"],"additionalProperties":false})js";

base::Error Invalid(std::string message) {
  return base::Error(std::move(message), base::ErrorKind::kInvalidArgument);
}

// Gives the ending for "quer" in the messages: 1 makes "query", while 0 or 2 make "queries".
std::string Plural(int64_t n) { return n == 1 ? "y" : "ies"; }

std::string Encode(const json::Value& value) { return json::Write(value, json::kIndented); }

// The members every get_search_content reply opens with.
json::Value ReplyHead(const std::string& id, const ReadTarget& t) {
  json::Value out = json::Value::MakeObject(
      {{"responseId", id}, {"kind", t.kind}, {"indexParam", t.index_param}, {"index", t.index}});
  if (!t.is_page && !t.label.empty()) out["query"] = t.label;
  if (t.is_page && !t.label.empty()) out["url"] = t.label;
  if (!t.title.empty()) out["title"] = t.title;
  return out;
}

}  // namespace

WebSearchTool::WebSearchTool(std::shared_ptr<ws::Client> client)
    : BaseTool(kWebSearchName, kWebSearchDescription, kWebSearchSchema),
      client_(client ? std::move(client) : ws::Default()) {}

base::Result<std::string> WebSearchTool::Execute(const base::Context& ctx, std::string_view input) {
  WebSearchInput in;
  RETURN_IF_ERROR(ParseInput(input, in));
  // The fields are filled by position, so their order must follow that of ws::SearchRequest.
  // Fields absent from the input arrive as empty strings, empty lists or 0.
  ws::SearchRequest request{in.query,          in.queries,       in.num_results,
                            in.recency_filter, in.domain_filter, in.provider};
  ASSIGN_OR_RETURN(ws::SearchResponse response, client_->Search(ctx, request));
  return Encode(ws::ToJson(response));
}

GetSearchContentTool::GetSearchContentTool(std::shared_ptr<ws::Client> client)
    : BaseTool(kGetSearchContentName, kGetSearchContentDescription, kGetSearchContentSchema),
      client_(client ? std::move(client) : ws::Default()) {}

// Picks one text of a stored entry. A urlIndex, even 0, or a url that is not blank selects among
// the pages and takes precedence over queryIndex and query; otherwise a query's text is read, the
// first by default. An entry may hold both sorts, as a research entry does with its claim and its
// sources. The content is copied into the target, which therefore does not refer back to the
// entry.
base::Result<ReadTarget> ResolveTarget(const ws::Entry& entry, const GetSearchContentInput& in) {
  ReadTarget t;
  t.kind = entry.kind;
  const std::string url(base::text::TrimSpace(in.url));
  const std::string query(base::text::TrimSpace(in.query));
  if (in.url_index.has_value() || !url.empty()) {
    // The message depends on the kind: a search entry is sent to queryIndex, while another kind,
    // such as research, is told that it ran without fetching.
    if (entry.urls.empty()) {
      if (entry.kind == ws::kKindSearch) {
        return base::Fail(Invalid(
            "this responseId holds search results, not fetched pages \xe2\x80\x94 use queryIndex "
            "(or query) instead of urlIndex"));
      }
      return base::Fail(Invalid(fmt::format(
          "this {} response stored no page text (it ran without fetching) \xe2\x80\x94 use "
          "queryIndex to read what it did store, or re-run it with fetching enabled",
          entry.kind)));
    }
    const int64_t pages = static_cast<int64_t>(entry.urls.size());
    int64_t index = in.url_index.value_or(0);
    // A url overrides urlIndex, even one that is out of range. Only the caller's url is trimmed;
    // the comparison is exact, including upper and lower case, and the first of several equal
    // addresses wins.
    if (!url.empty()) {
      index = -1;
      for (size_t i = 0; i < entry.urls.size(); ++i) {
        if (entry.urls[i].url == url) {
          index = static_cast<int64_t>(i);
          break;
        }
      }
      if (index < 0) {
        return base::Fail(Invalid(fmt::format(
            "url not found in this response: {} (it holds {} page(s); omit url to read page 0)",
            url, pages)));
      }
    }
    // A match by url is in range already, so this catches a bad urlIndex, such as -1 or 2 with two
    // pages stored. It must come before the cast to size_t, which would turn -1 into a huge
    // position.
    if (index < 0 || index >= pages) {
      return base::Fail(
          Invalid(fmt::format("urlIndex {} out of range: {} page(s) stored", index, pages)));
    }
    const ws::StoredURL& page = entry.urls[static_cast<size_t>(index)];
    // Only a page with an error and no text is refused. One that has both is still read, and its
    // error is passed along in the reply.
    if (!page.error.empty() && page.content.empty()) {
      return base::Fail(Invalid(fmt::format("page {} was not stored: {}", index, page.error)));
    }
    t.index = index;
    t.label = page.url;
    t.title = page.title;
    t.error = page.error;
    t.hits = 1;
    t.content = page.content;
    t.index_param = "urlIndex";
    t.is_page = true;
    return t;
  }
  // Reached when the input selects no page. If the entry holds pages but no queries, the caller is
  // pointed to urlIndex, even when no index was given at all.
  if (entry.queries.empty()) {
    if (!entry.urls.empty()) {
      return base::Fail(Invalid(
          "this responseId holds fetched pages, not search results \xe2\x80\x94 use urlIndex (or "
          "url) instead of queryIndex"));
    }
    return base::Fail(Invalid("this response stored no paged text"));
  }
  const int64_t count = static_cast<int64_t>(entry.queries.size());
  int64_t index = in.query_index.value_or(0);
  // A query text overrides queryIndex and is compared without regard to case: " SECOND " is
  // trimmed and lowered, and finds a stored "second" at index 1. The first match wins.
  if (!query.empty()) {
    index = -1;
    const std::string wanted = ws::ToLowerSimple(query);
    for (size_t i = 0; i < entry.queries.size(); ++i) {
      if (ws::ToLowerSimple(entry.queries[i].query) == wanted) {
        index = static_cast<int64_t>(i);
        break;
      }
    }
    if (index < 0) {
      return base::Fail(Invalid(fmt::format(
          "query not found in this response: {} (it holds {} quer{}; omit query to read the "
          "first)",
          query, count, Plural(count))));
    }
  }
  if (index < 0 || index >= count) {
    return base::Fail(Invalid(
        fmt::format("queryIndex {} out of range: {} quer{} stored", index, count, Plural(count))));
  }
  const ws::StoredQuery& q = entry.queries[static_cast<size_t>(index)];
  t.index = index;
  t.label = q.query;
  t.provider = q.provider;
  t.error = q.error;
  // Counts the results stored for the query, not the matches of a search term. It can be 0, and
  // Execute then leaves the member out.
  t.hits = static_cast<int64_t>(q.results.size());
  t.content = q.content;
  t.index_param = "queryIndex";
  return t;
}

// An empty list tells Execute to page through the text, so it is returned only for null. Blank
// input has to be an error, or a failed attempt to search would quietly turn into paging. In an
// array, blank strings are skipped but a single item of another type fails the whole call: ["",
// "rate"] gives one term, ["a", 5] an error. Terms are kept untrimmed.
base::Result<std::vector<std::string>> ParseFindTerms(const json::Value& find_text) {
  std::vector<std::string> terms;
  if (find_text.is_null()) return terms;
  if (find_text.is_string()) {
    if (base::text::TrimSpace(find_text.AsString()).empty()) {
      return base::Fail(Invalid("findText must not be empty"));
    }
    terms.push_back(find_text.AsString());
    return terms;
  }
  if (find_text.is_array()) {
    for (const json::Value& item : find_text.AsArray()) {
      if (!item.is_string()) {
        return base::Fail(Invalid("findText must be a string or an array of strings"));
      }
      if (!base::text::TrimSpace(item.AsString()).empty()) terms.push_back(item.AsString());
    }
    if (terms.empty()) {
      return base::Fail(Invalid("findText must contain at least one non-empty string"));
    }
    return terms;
  }
  return base::Fail(Invalid("findText must be a string or an array of strings"));
}

// Cuts by code point so that no multi-byte character is split. With 7000 two-byte characters and
// an offset of 6000, the default length is cut at the total of 7000, and the bytes from 12000 up
// to 14000 are copied.
ContentSlice SliceContent(std::string_view content, int64_t offset, int64_t limit) {
  // Byte position of every code point, and the end.
  std::vector<size_t> starts;
  // A code point takes at least one byte, so size + 1 entries are enough for all starts and the
  // end.
  starts.reserve(content.size() + 1);
  for (size_t pos = 0; pos < content.size();) {
    starts.push_back(pos);
    // The loop relies on a decoded size of at least 1 for input that is not empty, invalid bytes
    // included; a size of 0 would never end it.
    pos += base::text::DecodeRune(content.substr(pos)).size;
  }
  // The extra entry makes starts[total] valid, so a slice that begins or stops at the end needs no
  // special case. Empty content gives just one entry and a total of 0.
  starts.push_back(content.size());
  ContentSlice s;
  s.total = static_cast<int64_t>(starts.size()) - 1;
  s.start = std::clamp<int64_t>(offset, 0, s.total);
  // A limit outside 1..12000 is replaced by the default, not moved to the nearest bound: 20000
  // gives 6000, not 12000. With start at most total and length at most 12000, the sum below stays
  // small.
  int64_t length = (limit >= 1 && limit <= kMaxLimit) ? limit : kDefaultPageRunes;
  s.end = std::min(s.total, s.start + length);
  s.text = std::string(content.substr(starts[s.start], starts[s.end] - starts[s.start]));
  return s;
}

// Reads only from the store, so the context goes unused. The checks run in the order id, lookup,
// target, terms, find mode, and the first failure is the one reported. The find mode is parsed
// only when there are terms, so a bad findMode without findText has no effect.
base::Result<std::string> GetSearchContentTool::Execute(const base::Context&,
                                                        std::string_view input) {
  GetSearchContentInput in;
  RETURN_IF_ERROR(ParseInput(input, in));
  const std::string id(base::text::TrimSpace(in.response_id));
  if (id.empty()) return base::Fail(Invalid("responseId is required"));
  auto entry = client_->store().Get(id);
  if (!entry.has_value()) {
    // An unknown or expired id gets the kind kNotFound and advice to run the call again; other
    // store errors keep their cause and gain the tool's name.
    if (ws::IsResponseNotFound(entry.error())) {
      return base::Fail(base::Error(
          fmt::format("response not found: {} (stored responses expire after an hour \xe2\x80\x94 "
                      "run web_search or fetch_content again)",
                      id),
          base::ErrorKind::kNotFound));
    }
    return base::Fail(base::Error::Wrap("get_search_content", std::move(entry).error()));
  }
  ASSIGN_OR_RETURN(ReadTarget target, ResolveTarget(**entry, in));
  ASSIGN_OR_RETURN(std::vector<std::string> terms, ParseFindTerms(in.find_text));

  json::Value out = ReplyHead(id, target);
  if (!terms.empty()) {
    ASSIGN_OR_RETURN(ws::FindMode mode, ws::ParseFindMode(in.find_mode));
    // Unlike paging, an absent or out-of-range limit here gives the full 12000 and not 6000.
    int64_t budget = (in.limit >= 1 && in.limit <= kMaxLimit) ? in.limit : kMaxLimit;
    out["mode"] = std::string(ws::FindModeName(mode));
    ws::AppendFindResult(ws::Find(target.content, terms, mode, budget), out);
    return Encode(out);
  }
  // These members belong to the paging reply alone; the passage path above has returned without
  // them.
  if (!target.provider.empty()) out["provider"] = target.provider;
  if (!target.error.empty()) out["error"] = target.error;
  if (target.hits != 0) out["hits"] = target.hits;
  ContentSlice slice = SliceContent(target.content, in.offset, in.limit);
  out["offset"] = slice.start;
  out["total"] = slice.total;
  // A value of 0 means the end was reached. It cannot be mistaken for a real offset, because a
  // slice that stops before the end holds at least one code point. For 7000 code points the first
  // default slice gives 6000 and the next one gives 0.
  out["nextOffset"] = slice.end < slice.total ? slice.end : 0;
  out["content"] = std::move(slice.text);
  return Encode(out);
}

// The null client is replaced by the default one in the constructor.
std::shared_ptr<WebSearchTool> NewWebSearchTool() { return NewWebSearchToolWith(nullptr); }

std::shared_ptr<WebSearchTool> NewWebSearchToolWith(std::shared_ptr<ws::Client> client) {
  return std::make_shared<WebSearchTool>(std::move(client));
}

std::shared_ptr<GetSearchContentTool> NewGetSearchContentTool() {
  return NewGetSearchContentToolWith(nullptr);
}

std::shared_ptr<GetSearchContentTool> NewGetSearchContentToolWith(
    std::shared_ptr<ws::Client> client) {
  return std::make_shared<GetSearchContentTool>(std::move(client));
}

}  // namespace engine::tools::web
