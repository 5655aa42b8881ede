// The code pages through Windows' own tables (MultiByteToWideChar). UTF-16
// has no code page there, so its bytes are paired up here.
#include <windows.h>

#include <string>

#include "base/text/utf8.h"
#include "engine/docparse/code_page.h"

namespace engine::docparse::internal {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Lone surrogates become U+FFFD.
void AppendWide(std::wstring_view wide, std::string& out) {
  if (wide.empty()) return;
  const int size = static_cast<int>(wide.size());
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  size_t at = out.size();
  out.resize(at + static_cast<size_t>(n));
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data() + at, n, nullptr, nullptr);
}

// False when `bytes` do not decode whole in `code_page`.
bool DecodeStrict(int code_page, std::string_view bytes, std::string& out) {
  const int size = static_cast<int>(bytes.size());
  int n = ::MultiByteToWideChar(static_cast<UINT>(code_page), MB_ERR_INVALID_CHARS, bytes.data(),
                                size, nullptr, 0);
  if (n <= 0) return false;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(static_cast<UINT>(code_page), MB_ERR_INVALID_CHARS, bytes.data(), size,
                        wide.data(), n);
  AppendWide(wide, out);
  return true;
}

void DecodeUtf16(std::string_view bytes, bool big_endian, std::string& out) {
  std::wstring wide;
  wide.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto first = static_cast<unsigned char>(bytes[i]);
    auto second = static_cast<unsigned char>(bytes[i + 1]);
    wide.push_back(
        static_cast<wchar_t>(big_endian ? (first << 8) | second : (second << 8) | first));
  }
  AppendWide(wide, out);
  if (bytes.size() % 2 != 0) base::text::AppendRune(out, kReplacement);
}

}  // namespace

CodePageDecoder::~CodePageDecoder() = default;

void CodePageDecoder::Decode(int code_page, std::string_view bytes, std::string& out) {
  if (bytes.empty()) return;
  switch (code_page) {
    case 65001:
      out += base::text::ReplaceInvalidUtf8(bytes);
      return;
    case 1200:
    case 1201:
      DecodeUtf16(bytes, code_page == 1201, out);
      return;
    default:
      break;
  }
  // An unknown code page is read as the Western default.
  if (code_page <= 0 || !::IsValidCodePage(static_cast<UINT>(code_page))) code_page = 1252;
  if (DecodeStrict(code_page, bytes, out)) return;
  // One character at a time: a byte that starts no character becomes U+FFFD.
  size_t i = 0;
  while (i < bytes.size()) {
    size_t len =
        IsLeadByte(code_page, static_cast<unsigned char>(bytes[i])) && i + 1 < bytes.size() ? 2 : 1;
    if (DecodeStrict(code_page, bytes.substr(i, len), out)) {
      i += len;
      continue;
    }
    base::text::AppendRune(out, kReplacement);
    ++i;
  }
}

}  // namespace engine::docparse::internal
