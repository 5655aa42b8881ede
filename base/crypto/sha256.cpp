#include "base/crypto/sha256.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace base::crypto {

Sha256Digest Sha256Of(std::string_view data) {
  Sha256 h;
  h.Update(data);
  return h.Finish();
}

std::string ToHex(const Sha256Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (uint8_t b : digest) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::string Sha256Hex(std::string_view data) { return ToHex(Sha256Of(data)); }

Result<Sha256Digest> Sha256OfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("open " + path + ": " + std::strerror(errno), ErrorKind::kIo);
  Sha256 h;
  std::vector<char> buf(64 * 1024);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    h.Update(std::string_view(buf.data(), static_cast<size_t>(in.gcount())));
  }
  if (in.bad()) return Fail("read " + path, ErrorKind::kIo);
  return h.Finish();
}

bool DigestMatchesHex(const Sha256Digest& digest, std::string_view hex) {
  if (hex.size() != 64) return false;
  std::string want = ToHex(digest);
  unsigned diff = 0;
  for (size_t i = 0; i < 64; ++i) {
    char c = hex[i];
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    diff |= static_cast<unsigned>(c ^ want[i]);
  }
  return diff == 0;
}

}  // namespace base::crypto
