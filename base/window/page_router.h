// The page's requests routed, and their answers carried back, the same way
// in every form of the window layer. A form's state derives from
// PageRouter<State, Window> and gives it:
//   OnUiThread() and Post(job)  the interface thread and its loop;
//   calls, options.open_browser the page's calls and the outside browser;
//   OpenDialog(window, request) and SaveFile(window, request), called on the
//   interface thread for the requests each form answers its own way.
#ifndef BASE_WINDOW_PAGE_ROUTER_H_
#define BASE_WINDOW_PAGE_ROUTER_H_

#include <fmt/core.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "base/error/error.h"
#include "base/window/bridge_protocol.h"
#include "base/window/window.h"

namespace base::window {

template <typename State, typename Window>
class PageRouter {
 public:
  // Interface thread: acts on one message from `window`'s page.
  void HandleMessage(const std::shared_ptr<Window>& window, const std::string& text) {
    auto request = ParsePageRequest(text);
    if (!request) {
      fmt::print(stderr, "page bridge: {}\n", request.error().message());
      return;
    }
    std::weak_ptr<Window> weak = window;
    switch (request->kind) {
      case PageRequest::Kind::kCall: {
        if (!state().calls.has_handler()) {
          Reply(weak, RejectScript(request->call_id, "no host methods"));
          return;
        }
        // The state outlives the call's thread.
        state().calls.Start(std::move(*request),
                            [self = state().shared_from_this(), weak](
                                int64_t call_id, base::Result<std::string> result) {
                              if (result) {
                                self->Resolve(weak, call_id, std::move(*result));
                              } else {
                                self->Reply(weak, RejectScript(call_id, result.error().message()));
                              }
                            });
        return;
      }
      case PageRequest::Kind::kBrowser: {
        if (!IsBrowserAddress(request->url)) {
          Reply(weak,
                RejectScript(request->call_id, "only http and https addresses can be opened"));
          return;
        }
        if (state().options.open_browser) state().options.open_browser(request->url);
        Resolve(weak, request->call_id, "null");
        return;
      }
      case PageRequest::Kind::kDialog:
        state().OpenDialog(window, std::move(*request));
        return;
      case PageRequest::Kind::kSave:
        state().SaveFile(window, std::move(*request));
        return;
    }
  }

  // Runs `work` with the window on the interface thread, if it still exists.
  void OnUiFor(std::weak_ptr<Window> window, std::function<void(Window&)> work) {
    auto run = [window = std::move(window), work = std::move(work)] {
      if (auto w = window.lock()) work(*w);
    };
    if (state().OnUiThread()) {
      run();
    } else {
      state().Post(std::move(run));
    }
  }

  // Runs `script` in the window's page; from any thread.
  void Reply(std::weak_ptr<Window> window, std::string script) {
    OnUiFor(std::move(window), [script = std::move(script)](Window& w) { w.Evaluate(script); });
  }

  // Settles the page's call `call_id` with `value_json`; from any thread.
  void Resolve(std::weak_ptr<Window> window, int64_t call_id, std::string value_json) {
    // Checked and rewritten on the calling thread, off the interface thread.
    OnUiFor(std::move(window), [call_id, json = ResolveJson(value_json)](Window& w) mutable {
      w.Resolve(call_id, std::move(json));
    });
  }

 private:
  State& state() { return static_cast<State&>(*this); }
};

}  // namespace base::window

#endif  // BASE_WINDOW_PAGE_ROUTER_H_
