#include "engine/tools/file/content_sniff.h"

#include <array>
#include <cstdint>

namespace engine::tools {
namespace {

using namespace std::string_view_literals;

bool IsWhitespace(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' ';
}

// Tab, line feed, form feed, carriage return and escape are not binary.
bool IsBinaryByte(unsigned char c) {
  return c <= 0x08 || c == 0x0b || (c >= 0x0e && c <= 0x1a) || (c >= 0x1c && c <= 0x1f);
}

// A markup opening tag: compared after leading white space, ASCII letters
// without regard to case, and followed by a blank or ">".
bool MatchesHtml(std::string_view data, size_t first_non_ws, std::string_view sig) {
  data.remove_prefix(first_non_ws);
  if (data.size() < sig.size() + 1) return false;
  for (size_t i = 0; i < sig.size(); ++i) {
    unsigned char want = static_cast<unsigned char>(sig[i]);
    unsigned char got = static_cast<unsigned char>(data[i]);
    if (want >= 'A' && want <= 'Z') got &= 0xDF;
    if (got != want) return false;
  }
  return data[sig.size()] == ' ' || data[sig.size()] == '>';
}

// `pattern` where `mask` has 0xFF, anything where it has 0x00.
bool MatchesMasked(std::string_view data, std::string_view pattern, std::string_view mask) {
  if (data.size() < pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if ((static_cast<unsigned char>(data[i]) & static_cast<unsigned char>(mask[i])) !=
        static_cast<unsigned char>(pattern[i])) {
      return false;
    }
  }
  return true;
}

// An ISO base media file whose "ftyp" box names an "mp4" brand.
bool MatchesMp4(std::string_view data) {
  if (data.size() < 12) return false;
  uint32_t box = (uint32_t{static_cast<unsigned char>(data[0])} << 24) |
                 (uint32_t{static_cast<unsigned char>(data[1])} << 16) |
                 (uint32_t{static_cast<unsigned char>(data[2])} << 8) |
                 uint32_t{static_cast<unsigned char>(data[3])};
  if (data.size() < box || box % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  for (size_t at = 8; at < box; at += 4) {
    if (at == 12) continue;  // the minor version, not a brand
    if (data.substr(at, 3) == "mp4") return true;
  }
  return false;
}

struct Exact {
  std::string_view prefix;
  const char* type;
};

struct Masked {
  std::string_view pattern;
  std::string_view mask;
  const char* type;
};

constexpr std::array kHtmlTags = {
    "<!DOCTYPE HTML"sv,
    "<HTML"sv,
    "<HEAD"sv,
    "<SCRIPT"sv,
    "<IFRAME"sv,
    "<H1"sv,
    "<DIV"sv,
    "<FONT"sv,
    "<TABLE"sv,
    "<A"sv,
    "<STYLE"sv,
    "<TITLE"sv,
    "<B"sv,
    "<BODY"sv,
    "<BR"sv,
    "<P"sv,
    "<!--"sv,
};

// Byte-order marks and the types after the markup rules, in order.
constexpr std::array kExact = {
    Exact{"%PDF-"sv, "application/pdf"},
    Exact{"%!PS-Adobe-"sv, "application/postscript"},
    Exact{"\xFE\xFF"sv, "text/plain; charset=utf-16be"},
    Exact{"\xFF\xFE"sv, "text/plain; charset=utf-16le"},
    Exact{"\xEF\xBB\xBF"sv, "text/plain; charset=utf-8"},
    Exact{"\x00\x00\x01\x00"sv, "image/x-icon"},
    Exact{"\x00\x00\x02\x00"sv, "image/x-icon"},
    Exact{"BM"sv, "image/bmp"},
    Exact{"GIF87a"sv, "image/gif"},
    Exact{"GIF89a"sv, "image/gif"},
};

constexpr std::array kAfterWebp = {
    Exact{"\x89PNG\x0D\x0A\x1A\x0A"sv, "image/png"},
    Exact{"\xFF\xD8\xFF"sv, "image/jpeg"},
};

constexpr std::string_view kRiffMask = "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv;

constexpr std::array kAudioVideo = {
    Masked{"FORM\x00\x00\x00\x00"
           "AIFF"sv,
           kRiffMask, "audio/aiff"},
    Masked{"ID3"sv, "\xFF\xFF\xFF"sv, "audio/mpeg"},
    Masked{"OggS\x00"sv, "\xFF\xFF\xFF\xFF\xFF"sv, "application/ogg"},
    Masked{"MThd\x00\x00\x00\x06"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "audio/midi"},
    Masked{"RIFF\x00\x00\x00\x00"
           "AVI "sv,
           kRiffMask, "video/avi"},
    Masked{"RIFF\x00\x00\x00\x00"
           "WAVE"sv,
           kRiffMask, "audio/wave"},
};

constexpr std::array kMoreAudioVideo = {
    Exact{"\x1A\x45\xDF\xA3"sv, "video/webm"},
    Exact{".snd"sv, "audio/basic"},
};

constexpr std::array kFontsAndArchives = {
    Exact{"\x00\x01\x00\x00"sv, "font/ttf"},
    Exact{"OTTO"sv, "font/otf"},
    Exact{"ttcf"sv, "font/collection"},
    Exact{"wOFF"sv, "font/woff"},
    Exact{"wOF2"sv, "font/woff2"},
    Exact{"\x1F\x8B\x08"sv, "application/x-gzip"},
    Exact{"PK\x03\x04"sv, "application/zip"},
    Exact{"Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"},
    Exact{"Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"},
    Exact{"\x00\x61\x73\x6D"sv, "application/wasm"},
};

// An embedded OpenType font: 34 bytes of anything, then "LP".
bool MatchesEot(std::string_view data) { return data.size() >= 36 && data.substr(34, 2) == "LP"; }

}  // namespace

std::string SniffContentType(std::string_view data) {
  if (data.size() > kSniffLength) data = data.substr(0, kSniffLength);
  size_t first_non_ws = 0;
  while (first_non_ws < data.size() &&
         IsWhitespace(static_cast<unsigned char>(data[first_non_ws]))) {
    ++first_non_ws;
  }
  for (std::string_view tag : kHtmlTags) {
    if (MatchesHtml(data, first_non_ws, tag)) return "text/html; charset=utf-8";
  }
  if (data.substr(first_non_ws).starts_with("<?xml")) return "text/xml; charset=utf-8";
  for (const Exact& sig : kExact) {
    if (data.starts_with(sig.prefix)) return sig.type;
  }
  if (MatchesMasked(data, "RIFF\x00\x00\x00\x00WEBPVP"sv,
                    "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv)) {
    return "image/webp";
  }
  for (const Exact& sig : kAfterWebp) {
    if (data.starts_with(sig.prefix)) return sig.type;
  }
  for (const Masked& sig : kAudioVideo) {
    if (MatchesMasked(data, sig.pattern, sig.mask)) return sig.type;
  }
  if (MatchesMp4(data)) return "video/mp4";
  for (const Exact& sig : kMoreAudioVideo) {
    if (data.starts_with(sig.prefix)) return sig.type;
  }
  if (MatchesEot(data)) return "application/vnd.ms-fontobject";
  for (const Exact& sig : kFontsAndArchives) {
    if (data.starts_with(sig.prefix)) return sig.type;
  }
  for (char c : data) {
    if (IsBinaryByte(static_cast<unsigned char>(c))) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace engine::tools
