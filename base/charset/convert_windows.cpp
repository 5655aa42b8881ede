// Windows' own code pages through MultiByteToWideChar; UTF-16 is decoded here.
#include <windows.h>

#include <climits>
#include <string>
#include <utility>

#include "base/charset/convert.h"
#include "base/text/utf8.h"

namespace base::charset::internal {
namespace {

// The Windows code page of each encoding that has one. The standard's
// single-byte and CJK tables are the Windows ones; ISO-8859-10, -14 and -16
// have no Windows code page.
UINT CodePageOf(std::string_view encoding) {
  static constexpr std::pair<std::string_view, UINT> kCodePages[] = {
      {"IBM866", 866},        {"ISO-8859-2", 28592},  {"ISO-8859-3", 28593},
      {"ISO-8859-4", 28594},  {"ISO-8859-5", 28595},  {"ISO-8859-6", 28596},
      {"ISO-8859-7", 28597},  {"ISO-8859-8", 28598},  {"ISO-8859-8-I", 28598},
      {"ISO-8859-13", 28603}, {"ISO-8859-15", 28605}, {"KOI8-R", 20866},
      {"KOI8-U", 21866},      {"macintosh", 10000},   {"x-mac-cyrillic", 10007},
      {"windows-874", 874},   {"windows-1250", 1250}, {"windows-1251", 1251},
      {"windows-1252", 1252}, {"windows-1253", 1253}, {"windows-1254", 1254},
      {"windows-1255", 1255}, {"windows-1256", 1256}, {"windows-1257", 1257},
      {"windows-1258", 1258}, {"GBK", 936},           {"gb18030", 54936},
      {"Big5", 950},          {"EUC-JP", 20932},      {"ISO-2022-JP", 50222},
      {"Shift_JIS", 932},     {"EUC-KR", 949},
  };
  for (const auto& [name, code_page] : kCodePages) {
    if (name == encoding) return code_page;
  }
  return 0;
}

// UTF-16 code units (wchar_t is 16 bits on Windows) to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::wstring_view units) {
  const size_t count = units.size();
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    char32_t r = units[i];
    if (r >= 0xD800 && r <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      r = 0x10000 + ((r - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (r >= 0xD800 && r <= 0xDFFF) {
      r = base::text::kRuneError;
    }
    base::text::AppendRune(out, r);
  }
  return out;
}

// UTF-16 in either byte order; a final odd byte becomes U+FFFD.
std::string DecodeUtf16(std::string_view body, bool big_endian) {
  std::wstring units(body.size() / 2, L'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    const auto first = static_cast<unsigned char>(body[2 * i]);
    const auto second = static_cast<unsigned char>(body[2 * i + 1]);
    units[i] = static_cast<wchar_t>(big_endian ? first << 8 | second : second << 8 | first);
  }
  std::string out = Utf16ToUtf8(units);
  if (body.size() % 2 != 0) base::text::AppendRune(out, base::text::kRuneError);
  return out;
}

}  // namespace

base::Result<std::string> ConvertToUtf8(std::string_view body, std::string_view encoding) {
  if (encoding == "UTF-16LE" || encoding == "UTF-16BE") {
    return DecodeUtf16(body, encoding == "UTF-16BE");
  }
  const UINT code_page = CodePageOf(encoding);
  if (code_page == 0) {
    return base::Fail(base::Error("decode text: no converter for " + std::string(encoding) +
                                  ": not available in this build"));
  }
  if (!IsValidCodePage(code_page)) {
    return base::Fail(base::Error("decode text: no converter for " + std::string(encoding) +
                                  ": code page " + std::to_string(code_page) +
                                  " is not installed"));
  }
  if (body.empty()) return std::string();
  if (body.size() > INT_MAX) return base::Fail(base::Error("decode text: body too large"));
  // Without MB_ERR_INVALID_CHARS a byte sequence the code page does not map
  // becomes its default character instead of failing the whole text.
  const int in_size = static_cast<int>(body.size());
  const int wide_size = MultiByteToWideChar(code_page, 0, body.data(), in_size, nullptr, 0);
  if (wide_size <= 0) {
    return base::Fail(base::Error("decode text: " + std::string(encoding) + ": error " +
                                  std::to_string(GetLastError())));
  }
  std::wstring wide(static_cast<size_t>(wide_size), L'\0');
  MultiByteToWideChar(code_page, 0, body.data(), in_size, wide.data(), wide_size);
  return Utf16ToUtf8(wide);
}

}  // namespace base::charset::internal
