/*
 * Builds errors that hold their cause through a shared pointer to const, and searches that chain
 * from the outermost error inwards.
 */
#include "base/error/error.h"

namespace base {

Error Error::Wrap(std::string_view context, Error cause) {
  // Reads the cause's text and kind before the next line moves from it.
  Error e(fmt::format("{}: {}", context, cause.message()), cause.kind());
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

Error Error::WithCause(std::string message, Error cause, ErrorKind kind) {
  Error e(std::move(message), kind);
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

bool Error::Is(ErrorKind kind) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->kind_ == kind) return true;
  }
  return false;
}

}  // namespace base
