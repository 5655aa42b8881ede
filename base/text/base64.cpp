#include "base/text/base64.h"

#include <fmt/core.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace base::text {
namespace {

constexpr char kStdAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr uint8_t kNotInAlphabet = 0xFF;

bool IsUrl(Base64 e) { return e == Base64::kUrl || e == Base64::kRawUrl; }
bool IsPadded(Base64 e) { return e == Base64::kStd || e == Base64::kUrl; }

constexpr std::array<uint8_t, 256> MakeDecodeMap(const char* alphabet) {
  std::array<uint8_t, 256> map{};
  for (auto& v : map) v = kNotInAlphabet;
  for (uint8_t i = 0; i < 64; ++i) map[static_cast<unsigned char>(alphabet[i])] = i;
  return map;
}

constexpr std::array<uint8_t, 256> kStdDecode = MakeDecodeMap(kStdAlphabet);
constexpr std::array<uint8_t, 256> kUrlDecode = MakeDecodeMap(kUrlAlphabet);

Error Corrupt(size_t offset) {
  return Error(fmt::format("illegal base64 data at input byte {}", offset), ErrorKind::kParse);
}

bool IsNewline(char c) { return c == '\n' || c == '\r'; }

}  // namespace

// Writes through a pointer into a string sized up front: appending a character
// at a time is a call per byte in the unoptimised test builds, where images
// of several megabytes go through here.
std::string EncodeBase64(std::string_view data, Base64 encoding) {
  const char* alphabet = IsUrl(encoding) ? kUrlAlphabet : kStdAlphabet;
  std::string out((data.size() + 2) / 3 * 4, '\0');
  char* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
    *o++ = alphabet[(v >> 18) & 0x3F];
    *o++ = alphabet[(v >> 12) & 0x3F];
    *o++ = alphabet[(v >> 6) & 0x3F];
    *o++ = alphabet[v & 0x3F];
  }
  const size_t rest = data.size() - i;
  if (rest > 0) {
    uint32_t v = uint32_t{p[i]} << 16;
    if (rest == 2) v |= uint32_t{p[i + 1]} << 8;
    *o++ = alphabet[(v >> 18) & 0x3F];
    *o++ = alphabet[(v >> 12) & 0x3F];
    if (rest == 2) *o++ = alphabet[(v >> 6) & 0x3F];
    if (IsPadded(encoding)) {
      *o++ = '=';
      if (rest == 1) *o++ = '=';
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

// Decodes quantum by quantum, reporting the same offsets as Go's decoder; the
// bytes go through a pointer, as in EncodeBase64.
Result<std::string> DecodeBase64(std::string_view src, Base64 encoding) {
  const std::array<uint8_t, 256>& decode = IsUrl(encoding) ? kUrlDecode : kStdDecode;
  const bool padded = IsPadded(encoding);
  std::string out(src.size() / 4 * 3 + 3, '\0');
  char* o = out.data();
  const auto done = [&]() -> std::string {
    out.resize(static_cast<size_t>(o - out.data()));
    return std::move(out);
  };
  size_t si = 0;
  while (si < src.size()) {
    uint8_t quantum[4] = {0, 0, 0, 0};
    size_t len = 4;  // characters of this quantum
    for (size_t j = 0; j < 4; ++j) {
      if (si == src.size()) {
        if (j == 0) return done();
        if (j == 1 || padded) return Fail(Corrupt(si - j));
        len = j;
        break;
      }
      const char in = src[si++];
      const uint8_t v = decode[static_cast<unsigned char>(in)];
      if (v != kNotInAlphabet) {
        quantum[j] = v;
        continue;
      }
      if (IsNewline(in)) {
        --j;
        continue;
      }
      if (!padded || in != '=') return Fail(Corrupt(si - 1));
      // Padding ends the input.
      if (j < 2) return Fail(Corrupt(si - 1));
      if (j == 2) {
        while (si < src.size() && IsNewline(src[si])) ++si;
        if (si == src.size()) return Fail(Corrupt(src.size()));
        if (src[si] != '=') return Fail(Corrupt(si - 1));
        ++si;
      }
      while (si < src.size() && IsNewline(src[si])) ++si;
      if (si < src.size()) return Fail(Corrupt(si));
      len = j;
      break;
    }
    const uint32_t v = (uint32_t{quantum[0]} << 18) | (uint32_t{quantum[1]} << 12) |
                       (uint32_t{quantum[2]} << 6) | quantum[3];
    *o++ = static_cast<char>(v >> 16);
    if (len >= 3) *o++ = static_cast<char>((v >> 8) & 0xFF);
    if (len == 4) *o++ = static_cast<char>(v & 0xFF);
  }
  return done();
}

}  // namespace base::text
