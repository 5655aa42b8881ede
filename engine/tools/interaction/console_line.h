// Reading the user's answer from a console or pipe descriptor while a run
// may be aborted: the wait for input ends as soon as the context does.
#ifndef ENGINE_TOOLS_INTERACTION_CONSOLE_LINE_H_
#define ENGINE_TOOLS_INTERACTION_CONSOLE_LINE_H_

#include <string>

#include "base/context/context.h"
#include "base/error/error.h"

namespace engine::tools {

// The next line from `fd` (not owned), without its line feed. Bytes are taken
// one at a time, so nothing after the line feed is taken from the next
// question's answer. The end of input before a line feed fails with "failed
// to read input: EOF"; the context's end fails with the context's error.
base::Result<std::string> ReadConsoleLine(const base::Context& ctx, int fd);

namespace internal {

// The failure of a read that ended before a line feed.
base::Error EndOfInput();
// A failed read, with the system's text.
base::Error ReadFailed(std::string text);
// The context's error once it is done.
base::Error Cancelled(const base::Context& ctx);

}  // namespace internal

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_INTERACTION_CONSOLE_LINE_H_
