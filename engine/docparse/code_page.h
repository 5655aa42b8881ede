// Decodes text in Windows code pages (as legacy Office files and RTF name
// them by number) to UTF-8: through iconv on POSIX systems, through the
// system's own code pages on Windows. Bytes that do not decode become U+FFFD;
// an unknown code page is read as Windows-1252.
#ifndef ENGINE_DOCPARSE_CODE_PAGE_H_
#define ENGINE_DOCPARSE_CODE_PAGE_H_

#include <map>
#include <string>
#include <string_view>

namespace engine::docparse::internal {

class CodePageDecoder {
 public:
  CodePageDecoder() = default;
  CodePageDecoder(const CodePageDecoder&) = delete;
  CodePageDecoder& operator=(const CodePageDecoder&) = delete;
  ~CodePageDecoder();

  // Appends `bytes`, in code page `code_page`, to `out` as UTF-8.
  void Decode(int code_page, std::string_view bytes, std::string& out);

  // True for the double-byte code pages (Japanese, Chinese, Korean), where a
  // lead byte and the byte after it make one character.
  static bool IsDoubleByte(int code_page);
  // True when `b` starts a two-byte character in double-byte `code_page`.
  static bool IsLeadByte(int code_page, unsigned char b);

 private:
  // iconv only: the converter for a code page, (void*)-1 when unavailable.
  void* Converter(int code_page);

  std::map<int, void*> converters_;  // open iconv handles by code page, owned
};

}  // namespace engine::docparse::internal

#endif  // ENGINE_DOCPARSE_CODE_PAGE_H_
