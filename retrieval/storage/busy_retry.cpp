/*
 * Tells lock contention from other database failures and re-runs a caller's callback while only
 * contention stops it.
 */
#include "retrieval/storage/busy_retry.h"

#include <fmt/core.h>

#include <thread>

#include "base/sqlite/error.h"

namespace retrieval::storage {

bool IsBusyError(const base::Error& error) {
  if (base::sqlite::PrimaryCode(error).has_value()) return base::sqlite::IsBusy(error);
  const std::string& text = error.message();
  return text.find("SQLITE_BUSY") != std::string::npos ||
         text.find("SQLITE_LOCKED") != std::string::npos ||
         text.find("database is locked") != std::string::npos;
}

// Each retry calls the whole callback again, so `work` must be fit to run from its start more than
// once.
base::Status WithBusyRetry(const std::function<base::Status()>& work,
                           std::chrono::milliseconds step) {
  base::Status last;
  for (int attempt = 1; attempt <= kBusyAttempts; ++attempt) {
    // A step of 2 ms gives pauses of 2, 4, 6, 8 and 10 ms, 30 ms in all.
    if (attempt > 1) std::this_thread::sleep_for(step * (attempt - 1));
    last = work();
    if (last || !IsBusyError(last.error())) return last;
  }
  return base::Fail(
      base::Error::Wrap(fmt::format("database stayed locked after {} attempts", kBusyAttempts),
                        std::move(last).error()));
}

}  // namespace retrieval::storage
