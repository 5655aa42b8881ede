// The side files an indexing run keeps in a document's folder:
//
//   progress.json   the stage reached, with the chunk and embedded counts
//   parsed.txt      the extracted text, exactly as extracted
//   chunks.json     the passages as a compact JSON list
//   embeddings.bin  u32 dimension d (little-endian), then the vector of
//                   chunk i as d float32 at byte 4 + 4*d*i
//
// Every file is written whole, in place, with mode 0600.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_DOCUMENT_FILES_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_DOCUMENT_FILES_H_

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "retrieval/storage/records.h"

namespace desktop::knowledge {

inline constexpr char kProgressFile[] = "progress.json";
inline constexpr char kParsedFile[] = "parsed.txt";
inline constexpr char kChunksFile[] = "chunks.json";
inline constexpr char kEmbeddingsFile[] = "embeddings.bin";

// The largest vector dimension an embeddings file may declare.
inline constexpr uint32_t kMaxEmbeddingDimension = 65536;

// True for the four side-file names, which a stored source must not take.
bool IsSideFileName(std::string_view name);

struct IndexProgress {
  std::string stage;
  int64_t chunk_count = 0;
  int64_t embedded_count = 0;
  std::string error;
};

// "parsing" 0, "parsed" 1, "chunked" 2, "embedding" 3, "indexing" 4,
// "indexed" 5, "error" -1; anything else 0.
int StageRank(std::string_view stage);
// True when `stage` ranks at or above `than`.
bool AtLeast(std::string_view stage, std::string_view than);

// The stage record in a progress file's text: text that does not decode,
// and an empty stage, read as "parsing" with zero counts; negative counts
// read as 0.
IndexProgress DecodeProgress(std::string_view text);
// The stage record of a folder; a missing or unreadable file reads as
// "parsing" with zero counts.
IndexProgress LoadProgress(const std::filesystem::path& dir);
// Compact JSON: stage, chunk_count, embedded_count, error (left out when empty).
std::string EncodeProgress(const IndexProgress& progress);
// Saving is best effort: an indexing run does not fail for it.
void SaveProgress(const std::filesystem::path& dir, const IndexProgress& progress);

// Compact JSON with '<', '>' and '&' escaped; keys id, document_id, text,
// page, section, index, embedding (left out when empty), created_at (RFC
// 3339 with nanoseconds, "Z").
std::string EncodeChunks(const std::vector<retrieval::storage::Chunk>& chunks);
base::Result<std::vector<retrieval::storage::Chunk>> DecodeChunks(std::string_view json);

// Replaces the file's content (created with mode 0600 when missing).
base::Status WriteFileInPlace(const std::filesystem::path& path, std::string_view data);
base::Result<std::string> ReadWholeFile(const std::filesystem::path& path);

// The embeddings file's first four bytes: its vectors' dimension, little
// endian.
std::array<unsigned char, 4> EncodeDimension(uint32_t dim);
uint32_t DecodeDimension(std::span<const unsigned char, 4> header);

// Reads the vectors of `chunks.size()` chunks from the bytes of an
// embeddings file into the chunks; bytes after the last of them are not
// read. Fails with "invalid embedding dimension 0", for a dimension above
// kMaxEmbeddingDimension and for bytes too short for every vector, leaving
// the chunks as they were.
base::Status DecodeEmbeddings(std::string_view bytes,
                              std::vector<retrieval::storage::Chunk>& chunks);
// DecodeEmbeddings of the file at `path`; fails also when it cannot be read.
base::Status LoadEmbeddings(const std::filesystem::path& path,
                            std::vector<retrieval::storage::Chunk>& chunks);

}  // namespace desktop::knowledge

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_DOCUMENT_FILES_H_
