// The error of a stored value that cannot be read into its record, worded as
// the stores have always reported it: "sql: Scan error on column index 4,
// name "few_shots": converting NULL to string is unsupported".
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_SCAN_ERROR_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_SCAN_ERROR_H_

#include <span>
#include <string_view>

#include "base/error/error.h"

namespace desktop::memory::internal {

// `column_names` are the statement's columns in order; `column` indexes them.
base::Error ScanError(std::span<const char* const> column_names, int column, std::string_view why);

}  // namespace desktop::memory::internal

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_SCAN_ERROR_H_
