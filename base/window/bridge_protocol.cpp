#include "base/window/bridge_protocol.h"

#include "base/json/cursor.h"
#include "base/json/reader.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "base/window/window.h"

namespace base::window {
namespace {

using base::json::Value;

constexpr std::string_view kAnswerPrefix = "/_answers/";

// U+2028 and U+2029 as UTF-8: they end lines in older JavaScript source.
bool HasLineSeparator(std::string_view text) {
  for (size_t at = text.find('\xE2'); at != std::string_view::npos;
       at = text.find('\xE2', at + 1)) {
    if (text.size() - at >= 3 && text[at + 1] == '\x80' &&
        (text[at + 2] == '\xA8' || text[at + 2] == '\xA9'))
      return true;
  }
  return false;
}

// Well-formed JSON for a script, whatever the producer wrote. Text that is
// already JSON in valid UTF-8 without U+2028 or U+2029 goes as it stands: a
// long answer (every conversation) is checked in one pass instead of being
// read into a value and written again. Anything else is re-written through
// our writer, which repairs bytes that are not UTF-8 and escapes those two.
std::string SafeJson(std::string_view json_text) {
  base::json::Cursor cursor(json_text);
  if (cursor.Skip() && cursor.Finish() && !HasLineSeparator(json_text))
    return std::string(json_text);
  auto parsed = base::json::Parse(json_text);
  if (!parsed) return "null";
  return base::json::Write(*parsed, base::json::kCompact);
}

std::vector<std::string> SplitPatterns(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (!part.empty()) out.emplace_back(part);
    start = end + 1;
  }
  return out;
}

}  // namespace

bool IsBrowserAddress(std::string_view url) {
  auto starts = [&](std::string_view prefix) {
    if (url.size() <= prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://");
}

base::Result<PageRequest> ParsePageRequest(std::string_view text) {
  ASSIGN_OR_RETURN(Value message, base::json::Parse(text));
  if (!message.is_object()) return base::Fail("page message is not an object");
  PageRequest request;
  auto kind = message.Find("kind") ? message.Find("kind")->GetString() : std::nullopt;
  auto call_id = message.Find("callId") ? message.Find("callId")->GetInt64() : std::nullopt;
  if (!kind || !call_id) return base::Fail("page message without kind or callId");
  request.call_id = *call_id;
  if (*kind == "call") {
    request.kind = PageRequest::Kind::kCall;
    const Value* method = message.Find("method");
    if (!method || !method->is_string()) return base::Fail("call without a method name");
    request.method = method->AsString();
    if (const Value* id = message.Find("methodId"); id && id->GetUint64()) {
      if (*id->GetUint64() > 0xFFFFFFFFu) return base::Fail("method id out of range");
      request.method_id = static_cast<uint32_t>(*id->GetUint64());
    } else {
      return base::Fail("call without a method id");
    }
    const Value* args = message.Find("args");
    if (args && !args->is_null() && !args->is_array())
      return base::Fail("call arguments are not a list");
    request.args_json = args && args->is_array() ? base::json::Write(*args) : "[]";
    return request;
  }
  if (*kind == "dialog") {
    request.kind = PageRequest::Kind::kDialog;
    const Value* options = message.Find("options");
    if (options && options->is_object()) {
      if (auto t = options->Find("title") ? options->Find("title")->GetString() : std::nullopt)
        request.title = std::string(*t);
      if (auto m = options->Find("multiple") ? options->Find("multiple")->GetBool() : std::nullopt)
        request.multiple = *m;
      if (auto d =
              options->Find("directories") ? options->Find("directories")->GetBool() : std::nullopt)
        request.directories = *d;
      if (const Value* filters = options->Find("filters"); filters && filters->is_array()) {
        for (const Value& f : filters->AsArray()) {
          if (!f.is_object()) continue;
          auto name = f.Find("name") ? f.Find("name")->GetString() : std::nullopt;
          auto pattern = f.Find("pattern") ? f.Find("pattern")->GetString() : std::nullopt;
          if (!pattern) continue;
          request.filters.push_back(
              {name ? std::string(*name) : std::string(*pattern), SplitPatterns(*pattern)});
        }
      }
    }
    return request;
  }
  if (*kind == "browser") {
    request.kind = PageRequest::Kind::kBrowser;
    auto url = message.Find("url") ? message.Find("url")->GetString() : std::nullopt;
    if (!url) return base::Fail("browser request without an address");
    request.url = std::string(*url);
    return request;
  }
  if (*kind == "save") {
    request.kind = PageRequest::Kind::kSave;
    auto content = message.Find("content") ? message.Find("content")->GetString() : std::nullopt;
    if (!content) return base::Fail("save request without content");
    request.content = std::string(*content);
    if (auto name = message.Find("name") ? message.Find("name")->GetString() : std::nullopt)
      request.suggested_name = std::string(*name);
    return request;
  }
  return base::Fail(fmt::format("unknown page message kind {}", base::json::Quote(*kind)));
}

uint32_t MethodId(std::string_view type_name, std::string_view method) {
  uint32_t h = 0x811c9dc5u;
  auto feed = [&](std::string_view s) {
    for (unsigned char c : s) {
      h ^= c;
      h *= 0x01000193u;
    }
  };
  feed(type_name);
  feed(".");
  feed(method);
  return h;
}

std::string ResolveScript(int64_t call_id, std::string_view value_json) {
  return fmt::format("window.__zendroHost&&window.__zendroHost.resolve({},{});", call_id,
                     SafeJson(value_json));
}

std::string ResolveJson(std::string_view value_json) { return SafeJson(value_json); }

std::string AnswerPath(int64_t call_id) { return fmt::format("{}{}", kAnswerPrefix, call_id); }

std::optional<int64_t> AnswerCallId(std::string_view path) {
  if (!path.starts_with(kAnswerPrefix)) return std::nullopt;
  std::string_view digits = path.substr(kAnswerPrefix.size());
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  int64_t id = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + (c - '0');
  }
  return id;
}

std::string RejectScript(int64_t call_id, std::string_view error_text) {
  return fmt::format("window.__zendroHost&&window.__zendroHost.reject({},{});", call_id,
                     base::json::Quote(error_text));
}

std::string EventsScript(const std::vector<PendingEvent>& events) {
  std::string script = "(function(h){if(!h)return;";
  for (const PendingEvent& e : events) {
    // One listener's fault must not drop the events after it.
    script += "try{h.emit(";
    script += base::json::Quote(e.name);
    script += ',';
    script += SafeJson(e.payload_json);
    script += ")}catch(e){console.error(e)}";
  }
  script += "})(window.__zendroHost);";
  return script;
}

std::string PathsJson(const std::vector<std::string>& paths) {
  base::json::Array items;
  for (const std::string& p : paths) items.emplace_back(p);
  return base::json::Write(Value::MakeArray(std::move(items)));
}

}  // namespace base::window
