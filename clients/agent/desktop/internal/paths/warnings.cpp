#include "clients/agent/desktop/internal/paths/warnings.h"

namespace desktop::paths::internal {

void Warnings::Print(std::string_view text) const {
  if (!sink_) return;
  std::string line = "warning: ";
  line.append(text);
  sink_(line);
}

void Warnings::Once(std::string key, std::string_view text) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!printed_.insert(std::move(key)).second) return;
  }
  Print(text);
}

}  // namespace desktop::paths::internal
