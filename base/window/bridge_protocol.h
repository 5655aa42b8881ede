// The page bridge's wire form, shared by every form of the window layer.
//
// The page posts one JSON text per request: it dispatches a cancelable
// CustomEvent "zendro:host" on its document with the text as `detail`. A
// relay script of the host's, run only in the top frame's document and in a
// script world of its own, cancels every such event (so the page can tell it
// is there: dispatchEvent returns false) and forwards string details to the
// script message handler "zendro", which exists only in that world. Frames
// and windows the page makes have neither the relay nor the handler.
//   {"kind":"call","callId":N,"methodId":N,"method":"Service.Method","args":[...]}
//   {"kind":"dialog","callId":N,"options":{title,multiple,directories,filters}}
//   {"kind":"browser","callId":N,"url":"..."}
//   {"kind":"save","callId":N,"name":"suggested.json","content":"..."}
// A save request asks the user where to put a file the page made (a memory
// export) and answers with the path written, or null when the user cancelled.
// The host answers through the functions the page installs as
// `window.__zendroHost`: resolve(callId, value), reject(callId, errorText),
// fetchAnswer(callId) (fetch the long answer at AnswerPath(callId) and resolve
// the call with it) and emit(name, payload). Every value the host writes into
// a script is JSON that our own reader checked or our own writer wrote
// (U+2028 and U+2029 escaped), so no raw text from a method or an event ever
// becomes script.
#ifndef BASE_WINDOW_BRIDGE_PROTOCOL_H_
#define BASE_WINDOW_BRIDGE_PROTOCOL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error/error.h"

namespace base::window {

inline constexpr char kMessageHandlerName[] = "zendro";
inline constexpr char kBridgeEvent[] = "zendro:host";
// The relay, for the bridge's own script world in the top frame only.
inline constexpr char kBridgeRelayScript[] =
    "(()=>{const h=window.webkit.messageHandlers.zendro;"
    "document.addEventListener('zendro:host',(e)=>{e.preventDefault();"
    "if(typeof e.detail==='string')h.postMessage(e.detail)},true)})();";

// The page's origin in a WebView2 view: an https address on a name that never
// resolves (".invalid"), whose every request the host answers itself.
inline constexpr char kWebView2Origin[] = "https://app.zendro.invalid";
// The relay for WebView2, which runs document scripts in every frame and in
// the page's own world: it acts only in the top document of that origin, and
// keeps its own reference to postMessage so the page cannot swap it later.
inline constexpr char kWebView2RelayScript[] =
    "(()=>{if(window!==window.top||location.origin!=='https://app.zendro.invalid')return;"
    "const w=window.chrome&&window.chrome.webview;if(!w)return;"
    "const post=w.postMessage.bind(w);"
    "document.addEventListener('zendro:host',(e)=>{e.preventDefault();"
    "if(typeof e.detail==='string')post(e.detail)},true)})();";

struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;  // the page's pattern split at ";"
};

struct PageRequest {
  enum class Kind { kCall, kDialog, kBrowser, kSave };
  Kind kind = Kind::kCall;
  int64_t call_id = 0;
  uint32_t method_id = 0;
  std::string method;     // "Service.Method"
  std::string args_json;  // a JSON array ("[]" when absent)
  // dialog
  std::string title;
  bool multiple = false;
  bool directories = false;
  std::vector<FileFilter> filters;
  // browser
  std::string url;
  // save
  std::string suggested_name;
  std::string content;
};

// Reads one message of the page; malformed messages fail.
base::Result<PageRequest> ParsePageRequest(std::string_view text);

// The 32-bit id of a bound method: FNV-1a over "<type name>.<method>", the
// type name being the service's full name ("services.AgentService").
uint32_t MethodId(std::string_view type_name, std::string_view method);

// Scripts answering a request. `value_json` must be JSON; text that is not
// becomes null.
std::string ResolveScript(int64_t call_id, std::string_view value_json);
std::string RejectScript(int64_t call_id, std::string_view error_text);

// The same answer as a function of two arguments, `id` (the call id) and
// `json` (ResolveJson of the value), for a view that passes arguments as
// values: the value is parsed as data in the page, never compiled as script
// source, which the web process keeps in its code cache long after a large
// answer (a history list of thousands of rows) has been delivered.
inline constexpr char kResolveFunction[] =
    "window.__zendroHost&&window.__zendroHost.resolve(id,JSON.parse(json));";
// `value_json` rewritten as well-formed JSON text; text that is not JSON
// becomes null.
std::string ResolveJson(std::string_view value_json);

// A long answer goes to the page as the body of an address of the page's own
// scheme, which the page fetches, instead of as an argument: a view turns an
// argument into a script value on its interface thread, at a cost that grows
// with every byte (tens of milliseconds for a list of every conversation),
// where a body is handed over as bytes. The function has one argument, `id`.
inline constexpr size_t kLongAnswerBytes = size_t{64} << 10;
inline constexpr char kFetchAnswerFunction[] =
    "window.__zendroHost&&window.__zendroHost.fetchAnswer(id);";
// The path of call `call_id`'s long answer, and the call id of such a path.
std::string AnswerPath(int64_t call_id);
std::optional<int64_t> AnswerCallId(std::string_view path);

// One script delivering several events in order.
struct PendingEvent {
  std::string name;
  std::string payload_json;
};
std::string EventsScript(const std::vector<PendingEvent>& events);

// The JSON form of a list of paths.
std::string PathsJson(const std::vector<std::string>& paths);

}  // namespace base::window

#endif  // BASE_WINDOW_BRIDGE_PROTOCOL_H_
