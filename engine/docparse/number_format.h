// Renders a spreadsheet number as the text a spreadsheet shows for it under
// an Excel number format ("0.00", "#,##0", "0%", "yyyy-mm-dd", "General",
// ...). Covers sections, literals, digit placeholders, grouping, percent,
// scientific notation, simple fractions, dates, times and elapsed times;
// colours and conditions are read and ignored.
#ifndef ENGINE_DOCPARSE_NUMBER_FORMAT_H_
#define ENGINE_DOCPARSE_NUMBER_FORMAT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace engine::docparse::internal {

// The format text of a built-in format number (0 to 49), "General" for the
// others.
std::string_view BuiltinNumberFormat(uint16_t id);

// `value` as shown under `format`. Dates count days from 1899-12-30 (with the
// 1900 leap-year quirk), or from 1904-01-01 when `date1904`.
std::string FormatNumber(double value, std::string_view format, bool date1904 = false);

// The "General" rendering: integers as integers, others with up to ten
// significant digits, very large and very small values in scientific form.
std::string FormatGeneral(double value);

}  // namespace engine::docparse::internal

#endif  // ENGINE_DOCPARSE_NUMBER_FORMAT_H_
