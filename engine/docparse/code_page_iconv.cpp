// The code pages through iconv.
#include <iconv.h>

#include <cerrno>
#include <string>

#include "base/text/truncate.h"
#include "base/text/utf8.h"
#include "engine/docparse/code_page.h"

namespace engine::docparse::internal {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

std::string IconvName(int code_page) {
  switch (code_page) {
    case 65001:
      return "UTF-8";
    case 10000:
      return "MACINTOSH";
    case 1200:
      return "UTF-16LE";
    case 1201:
      return "UTF-16BE";
    case 20127:
      return "ASCII";
    case 28591:
      return "ISO-8859-1";
    case 1361:
      return "JOHAB";
    case 20932:
      return "EUC-JP";
    case 936:
      return "GBK";
    case 950:
      return "BIG5";
    default:
      return "CP" + std::to_string(code_page);
  }
}

}  // namespace

CodePageDecoder::~CodePageDecoder() {
  for (auto& [cp, cd] : converters_) {
    if (cd != kNoConverter) iconv_close(static_cast<iconv_t>(cd));
  }
}

void* CodePageDecoder::Converter(int code_page) {
  auto it = converters_.find(code_page);
  void* cd;
  if (it != converters_.end()) {
    cd = it->second;
  } else {
    cd = iconv_open("UTF-8", IconvName(code_page).c_str());
    converters_[code_page] = cd;
  }
  // An unknown code page is read as the Western default.
  if (cd == kNoConverter && code_page != 1252) return Converter(1252);
  return cd;
}

void CodePageDecoder::Decode(int code_page, std::string_view bytes, std::string& out) {
  if (bytes.empty()) return;
  auto cd = static_cast<iconv_t>(Converter(code_page));
  if (cd == kNoConverter) {
    // No converter at all: keep ASCII, mark the rest.
    for (char c : bytes) {
      if (static_cast<unsigned char>(c) < 0x80) {
        out.push_back(c);
      } else {
        base::text::AppendRune(out, 0xFFFD);
      }
    }
    return;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // reset shift state
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char buf[4096];
  while (in_left > 0) {
    char* o = buf;
    size_t o_left = sizeof buf;
    size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buf, static_cast<size_t>(o - buf));
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (a cut-off sequence): one byte becomes U+FFFD.
    base::text::AppendRune(out, 0xFFFD);
    ++in;
    --in_left;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Flush any state-dependent output.
  char* o = buf;
  size_t o_left = sizeof buf;
  iconv(cd, nullptr, nullptr, &o, &o_left);
  out.append(buf, static_cast<size_t>(o - buf));
}

}  // namespace engine::docparse::internal
