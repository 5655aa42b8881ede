// Messages of the page in, requests and the scripts that answer them out:
// reading never crashes, a call's arguments are a JSON list, and no script
// the host writes back holds a raw "<", line or paragraph separator or text
// that is not UTF-8, whatever the page sent.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json/reader.h"
#include "base/text/utf8.h"
#include "base/window/bridge_protocol.h"

namespace {

[[noreturn]] void Fault(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

void CheckScript(const std::string& script) {
  if (!base::text::IsValidUtf8(script)) Fault("a script that is not UTF-8", script);
  if (script.find('<') != std::string::npos) Fault("a raw '<' in a script", script);
  if (script.find("\u2028") != std::string::npos || script.find("\u2029") != std::string::npos) {
    Fault("a raw line or paragraph separator in a script", script);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace base::window;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto request = ParsePageRequest(text);
  if (!request) {
    // The host answers what it cannot read with the reader's message.
    CheckScript(RejectScript(0, request.error().message()));
    return 0;
  }
  switch (request->kind) {
    case PageRequest::Kind::kCall: {
      auto args = base::json::Parse(request->args_json);
      if (!args || !args->is_array()) Fault("call arguments that are no JSON list", text);
      // A method's result and error may quote what the page sent.
      CheckScript(ResolveScript(request->call_id, request->args_json));
      CheckScript(RejectScript(request->call_id, request->method));
      CheckScript(EventsScript({{request->method, request->args_json}}));
      break;
    }
    case PageRequest::Kind::kDialog:
      for (const FileFilter& filter : request->filters) {
        for (const std::string& pattern : filter.patterns) {
          if (pattern.empty() || pattern.find(';') != std::string::npos) {
            Fault("an empty file pattern or one holding ';'", text);
          }
        }
      }
      break;
    case PageRequest::Kind::kBrowser:
      CheckScript(RejectScript(request->call_id, request->url));
      break;
    case PageRequest::Kind::kSave:
      CheckScript(ResolveScript(request->call_id, PathsJson({request->suggested_name})));
      break;
  }
  return 0;
}
