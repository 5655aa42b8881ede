// Spreadsheet number formats on their own: the first eight bytes are the
// cell's value (any double, NaN and infinities included), the ninth chooses
// the 1904 date system, the rest is the format text. Formatting never
// crashes or reads out of bounds, and values that are not finite read as the
// error text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/docparse/number_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine::docparse::internal;
  if (size < 9) return 0;
  double value = 0;
  std::memcpy(&value, data, sizeof value);
  const bool date1904 = (data[8] & 1) != 0;
  const std::string_view format(reinterpret_cast<const char*>(data) + 9, size - 9);
  const std::string text = FormatNumber(value, format, date1904);
  (void)FormatGeneral(value);
  if (!std::isfinite(value) && text.find("#NUM!") == std::string::npos) {
    std::fprintf(stderr, "%g shown as [%s]\n", value, text.c_str());
    std::abort();
  }
  return 0;
}
