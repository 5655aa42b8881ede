/*
 * Builds one-shot, file and hexadecimal helpers on the incremental Sha256 hasher. Data goes
 * through Update and Finish into a 32-byte digest, and ToHex gives the text form that Sha256Hex
 * and DigestMatchesHex share.
 */
#include "base/crypto/sha256.h"

#include <vector>

#include "base/fs/io.h"
#include "base/fs/open_file.h"
#include "base/fs/utf8_path.h"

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
    // High four bits first: 0xba gives 'b', then 'a'.
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::string Sha256Hex(std::string_view data) { return ToHex(Sha256Of(data)); }

Result<Sha256Digest> Sha256OfFile(const std::string& path) {
  // Opened as UTF-8 (and past MAX_PATH) on every system, shared on Windows
  // with a program that holds the file.
  ASSIGN_OR_RETURN(fs::ScopedFd in, fs::OpenForReading(fs::SystemPathFromUtf8(path)));
  Sha256 h;
  std::vector<char> buf(64 * 1024);
  for (;;) {
    ASSIGN_OR_RETURN(size_t n, fs::ReadFull(in.get(), buf.data(), buf.size()), "read " + path);
    h.Update(std::string_view(buf.data(), n));
    // A short read is taken as the end of the file, so a size that is an exact multiple of the
    // buffer needs one more, empty read.
    if (n < buf.size()) break;
  }
  return h.Finish();
}

bool DigestMatchesHex(const Sha256Digest& digest, std::string_view hex) {
  if (hex.size() != 64) return false;
  std::string want = ToHex(digest);
  unsigned diff = 0;
  for (size_t i = 0; i < 64; ++i) {
    char c = hex[i];
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    // Gathering differences with OR keeps the loop at 64 steps wherever the first mismatch lies.
    diff |= static_cast<unsigned>(c ^ want[i]);
  }
  return diff == 0;
}

}  // namespace base::crypto
