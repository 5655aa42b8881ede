/*
 * Decodes one body per call by opening an ICU converter under ICU's own name for the encoding,
 * turning the bytes into a UTF-16 UnicodeString and writing that out as UTF-8.
 */
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <utility>

#include "base/charset/convert.h"

namespace base::charset::internal {
namespace {

// ICU converter names where they differ from the standard's names. The
// standard's single-byte and CJK tables are the Windows ones.
std::string_view IcuName(std::string_view encoding) {
  static constexpr std::pair<std::string_view, std::string_view> kIcu[] = {
      {"windows-874", "windows-874-2000"},
      {"Shift_JIS", "windows-31j"},
      {"EUC-KR", "windows-949-2000"},
      {"GBK", "windows-936-2000"},
      {"Big5", "Big5-HKSCS"},
      {"ISO-8859-8-I", "ISO-8859-8"},
      {"IBM866", "ibm-866"},
      {"x-mac-cyrillic", "x-mac-cyrillic"},
  };
  for (const auto& [name, icu] : kIcu) {
    if (name == encoding) return icu;
  }
  return encoding;
}

}  // namespace

base::Result<std::string> ConvertToUtf8(std::string_view body, std::string_view encoding) {
  // ucnv_open reads up to a terminating null, which a string_view does not promise, hence the
  // copy.
  std::string name(IcuName(encoding));
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(name.c_str(), &status);
  if (U_FAILURE(status) || conv == nullptr) {
    return base::Fail(base::Error("decode text: no converter for " + std::string(encoding) + ": " +
                                  u_errorName(status)));
  }
  icu::UnicodeString text(body.data(), static_cast<int32_t>(body.size()), conv, status);
  // Closed before the status is looked at, so the error return and the normal one both release it;
  // the text already holds the decoded UTF-16.
  ucnv_close(conv);
  if (U_FAILURE(status)) {
    return base::Fail(base::Error("decode text: " + std::string(u_errorName(status))));
  }
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace base::charset::internal
