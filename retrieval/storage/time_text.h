// How the retrieval store writes and reads times.
//
// Every time the store writes is UTC in one fixed shape,
// "2024-03-05 06:07:09.5 +0000 UTC" (nanoseconds trimmed of trailing zeros,
// left out when zero), so ordering the column's text orders by time. Reading
// also takes the forms older files and SQLite's own CURRENT_TIMESTAMP hold.
#ifndef RETRIEVAL_STORAGE_TIME_TEXT_H_
#define RETRIEVAL_STORAGE_TIME_TEXT_H_

#include <string>
#include <string_view>

#include "base/error/error.h"
#include "retrieval/storage/records.h"

namespace retrieval::storage {

std::string FormatStoreTime(Time t);

// After dropping one trailing "Z", reads:
//   YYYY-MM-DD HH:MM:SS[.fraction] +hhmm ZONE   (the store's own form)
//   YYYY-MM-DD HH:MM:SS[.fraction][(+|-)hh:mm]  (blank or "T" before the hour)
//   YYYY-MM-DD HH:MM                            (blank or "T")
//   YYYY-MM-DD
// A form without an offset is UTC. Fails with kParse.
base::Result<Time> ParseStoreTime(std::string_view text);

}  // namespace retrieval::storage

#endif  // RETRIEVAL_STORAGE_TIME_TEXT_H_
