// The optional tool guard: allows, refuses or aborts each tool call.
#ifndef ENGINE_LOOP_GUARD_H_
#define ENGINE_LOOP_GUARD_H_

#include <functional>
#include <string>

#include "base/context/context.h"
#include "base/error/error.h"

namespace engine::loop {

struct GuardedCall {
  std::string name;
  std::string input;  // the call's raw JSON input
};

struct GuardVerdict {
  bool allow = true;
  std::string reason;  // shown to the model when refused
};

// A guard returns a verdict, or an error; ErrAbortRun() (or an error wrapping
// it) stops the whole run.
using ToolGuard =
    std::function<base::Result<GuardVerdict>(const base::Context& ctx, const GuardedCall& call)>;

inline constexpr char kErrAbortRunText[] = "toolguard: abort run";
struct AbortRunMark {};
// "toolguard: abort run", recognisable through any wrapping.
base::Error ErrAbortRun();
bool IsAbortRun(const base::Error& error);

}  // namespace engine::loop

#endif  // ENGINE_LOOP_GUARD_H_
