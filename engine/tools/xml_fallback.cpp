/*
 * Finds tool calls by plain substring search on two levels. ParseXMLToolCalls cuts out the body
 * between a tool's opening tag and the nearest closing tag, then ReadParameters splits that body
 * in the same way, and the result is written as JSON input. Each name is searched from the start
 * of the content, so a tag inside another tool's body is found too.
 */
#include "engine/tools/xml_fallback.h"

#include <fmt/core.h>

#include <map>

#include "base/json/value.h"
#include "base/json/writer.h"
#include "base/log/log.h"
#include "base/text/trim.h"

namespace engine::tools {
namespace {

// The parameters of one tool tag's body; a repeated name keeps the last value.
std::map<std::string, std::string> ReadParameters(std::string_view body) {
  std::map<std::string, std::string> params;
  size_t pos = 0;
  while (pos < body.size()) {
    size_t open = body.find('<', pos);
    if (open == std::string_view::npos) break;
    size_t gt = body.find('>', open + 1);
    if (gt == std::string_view::npos) break;
    std::string_view name = body.substr(open + 1, gt - open - 1);
    // Built from everything between the angle brackets, so an opening tag with attributes would
    // need a closing tag that repeats them.
    std::string close = fmt::format("</{}>", name);
    size_t end = body.find(close, gt + 1);
    if (end == std::string_view::npos) {
      pos = gt + 1;  // an unmatched tag is skipped
      continue;
    }
    params[std::string(name)] =
        std::string(base::text::TrimSpace(body.substr(gt + 1, end - gt - 1)));
    // Jumps past the closing tag, so markup inside a value is not read as further parameters.
    pos = end + close.size();
  }
  return params;
}

}  // namespace

std::vector<types::ToolCall> ParseXMLToolCalls(std::string_view content,
                                               const std::vector<std::string>& tool_names) {
  std::vector<types::ToolCall> calls;
  if (content.empty() || tool_names.empty()) return calls;
  int n = 0;
  for (const std::string& name : tool_names) {
    const std::string open_tag = fmt::format("<{}>", name);
    const std::string close_tag = fmt::format("</{}>", name);
    size_t pos = 0;
    while (true) {
      size_t open = content.find(open_tag, pos);
      if (open == std::string_view::npos) break;
      size_t body_start = open + open_tag.size();
      size_t close = content.find(close_tag, body_start);
      if (close == std::string_view::npos) break;  // later tags of this name are not tried

      base::json::Object params;
      for (auto& [key, value] : ReadParameters(content.substr(body_start, close - body_start))) {
        params.Set(key, base::json::Value(std::move(value)));
      }
      types::ToolCall call;
      // The counter alone keeps ids apart, even when a name is listed twice and the same tag is
      // found again.
      call.id = fmt::format("call_{}_{}_{}", name, n, open);
      call.name = name;
      call.input = base::json::Write(base::json::Value(std::move(params)),
                                     {.sort_keys = true, .escape_html = true});
      ++n;
      base::log::Infof("Parsed XML tool call from content: tool={} id={}", call.name, call.id);
      calls.push_back(std::move(call));
      // The search goes on behind the closing tag, so a second opening tag inside this body does
      // not start another call of the same name.
      pos = close + close_tag.size();
    }
  }
  return calls;
}

}  // namespace engine::tools
