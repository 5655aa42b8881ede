// Re-running a whole unit of database work while another connection holds
// the file's lock beyond the busy time-out.
#ifndef RETRIEVAL_STORAGE_BUSY_RETRY_H_
#define RETRIEVAL_STORAGE_BUSY_RETRY_H_

#include <chrono>
#include <functional>

#include "base/error/error.h"

namespace retrieval::storage {

inline constexpr int kBusyAttempts = 6;

// SQLite's busy (5) or locked (6) result; an error without a result code
// counts when its text says "SQLITE_BUSY", "SQLITE_LOCKED" or
// "database is locked".
bool IsBusyError(const base::Error& error);

// Runs `work` up to kBusyAttempts times. Before the n-th try (n >= 2) it
// sleeps `step` × (n - 1). Any outcome but a busy error is returned at once;
// after the last busy outcome: "database stayed locked after 6 attempts: %w".
base::Status WithBusyRetry(const std::function<base::Status()>& work,
                           std::chrono::milliseconds step);

}  // namespace retrieval::storage

#endif  // RETRIEVAL_STORAGE_BUSY_RETRY_H_
