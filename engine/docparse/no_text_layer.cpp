/*
 * Marks errors for documents without text by an attached NoTextLayer detail, so callers can test
 * for that type instead of matching the message wording.
 */
#include "base/error/error.h"
#include "engine/docparse/docparse.h"
#include "engine/docparse/readers.h"

namespace engine::docparse {

base::Error ErrNoTextLayer() { return base::Error("no text layer").WithDetail(NoTextLayer{}); }

bool IsNoTextLayer(const base::Error& error) { return error.Find<NoTextLayer>() != nullptr; }

namespace internal {

base::Error NoText(std::string what) {
  return base::Error::WithCause("no text layer: " + what, ErrNoTextLayer());
}

}  // namespace internal
}  // namespace engine::docparse
