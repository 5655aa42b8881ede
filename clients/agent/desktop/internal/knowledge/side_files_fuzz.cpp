// The side files of a document's folder in, records out. The first byte
// picks the file (progress, chunks or embeddings; for embeddings the second
// byte is the number of chunks), the rest is its content. Reading never
// crashes, what was read is written and read again to the same records, and
// the vectors read are the file's bytes.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "clients/agent/desktop/internal/knowledge/document_files.h"

namespace {

using desktop::knowledge::IndexProgress;
using retrieval::storage::Chunk;

// Aborting turns a broken check into a crash, which libFuzzer reports together with the input;
// since this never returns, callers may rely on the checked condition afterwards.
[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

bool Same(const IndexProgress& a, const IndexProgress& b) {
  return a.stage == b.stage && a.chunk_count == b.chunk_count &&
         a.embedded_count == b.embedded_count && a.error == b.error;
}

bool Same(const Chunk& a, const Chunk& b) {
  return a.id == b.id && a.document_id == b.document_id && a.text == b.text && a.index == b.index &&
         a.page == b.page && a.section == b.section && a.created_at == b.created_at &&
         std::ranges::equal(a.embedding, b.embedding, [](float x, float y) {
           return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(y);
         });
}

// DecodeProgress has no failure result, so even garbage text must yield a record with a stage and
// no negative counts.
void CheckProgress(std::string_view text) {
  const IndexProgress p = desktop::knowledge::DecodeProgress(text);
  if (p.stage.empty() || p.chunk_count < 0 || p.embedded_count < 0) {
    Fault("a progress record without a stage or with a negative count");
  }
  // Compares records rather than text, so the input may be laid out differently from what
  // EncodeProgress writes.
  if (!Same(desktop::knowledge::DecodeProgress(desktop::knowledge::EncodeProgress(p)), p)) {
    Fault("a progress record changes when written again");
  }
}

void CheckChunks(std::string_view text) {
  auto chunks = desktop::knowledge::DecodeChunks(text);
  // Refusing malformed text is a valid outcome; only accepted chunks must survive the round trip.
  if (!chunks) return;
  auto again = desktop::knowledge::DecodeChunks(desktop::knowledge::EncodeChunks(*chunks));
  if (!again) Fault("chunks read from a file cannot be read again once written");
  // Must precede the loop, which indexes both lists by the same i.
  if (again->size() != chunks->size()) Fault("chunks get lost when written again");
  for (size_t i = 0; i < chunks->size(); ++i) {
    if (!Same((*again)[i], (*chunks)[i])) Fault("a chunk changes when written again");
  }
}

void CheckEmbeddings(std::string_view bytes, size_t count) {
  std::vector<Chunk> chunks(count);
  if (!desktop::knowledge::DecodeEmbeddings(bytes, chunks)) {
    // A failed decode must leave no chunk with a partial result.
    for (const Chunk& c : chunks) {
      if (!c.embedding.empty()) Fault("a failed read left vectors behind");
    }
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    const std::vector<float>& v = chunks[i].embedding;
    if (v.empty() || v.size() != chunks[0].embedding.size()) Fault("vectors of unequal size");
    // Vectors lie back to back after the first 4 bytes: with 2 floats each, vector 1 starts at 4 +
    // 1 * 2 * 4 = 12.
    if (std::memcmp(v.data(), bytes.data() + 4 + i * v.size() * 4, v.size() * 4) != 0) {
      Fault("a vector is not the bytes at its offset");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The embeddings case reads content[0], so a byte must follow the selector.
  if (size < 2) return 0;
  const std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      CheckProgress(content);
      break;
    case 1:
      CheckChunks(content);
      break;
    default:
      // The cast keeps the count in 0 to 15 where char is signed: 0xFF gives 255 % 16 = 15, not
      // -1.
      CheckEmbeddings(content.substr(1), static_cast<unsigned char>(content[0]) % 16);
      break;
  }
  return 0;
}
