/*
 * Builds the read errors in one place, so that each way of reading a line reports them with the
 * same text and kind.
 */
#include "engine/tools/interaction/console_line.h"

#include <optional>
#include <utility>

namespace engine::tools::internal {

base::Error EndOfInput() {
  return base::Error::Wrap("failed to read input",
                           base::Error("EOF", base::ErrorKind::kUnexpectedEof));
}

base::Error ReadFailed(std::string text) {
  return base::Error::Wrap("failed to read input",
                           base::Error(std::move(text), base::ErrorKind::kIo));
}

base::Error Cancelled(const base::Context& ctx) {
  std::optional<base::Error> err = ctx.Err();
  // The fallback guarantees a cancellation error even if the context reports none.
  return err ? *err : base::Error("context canceled", base::ErrorKind::kCanceled);
}

}  // namespace engine::tools::internal
