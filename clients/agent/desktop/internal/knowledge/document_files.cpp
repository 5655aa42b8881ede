/*
 * Turns an indexing run's progress, passages and vectors into file contents and back, keeping the
 * decoding of bytes apart from the disk access. Progress is read leniently and falls back to a
 * starting record, while chunks and embeddings report their failures to the caller. The embeddings
 * bytes carry no chunk count, so the chunk list must exist before the vectors are loaded; they are
 * matched to it purely by position.
 */
#include "clients/agent/desktop/internal/knowledge/document_files.h"

#include "base/fs/io.h"
#include "base/fs/open_file.h"
#include "base/fs/path_error.h"
#include "base/json/reader.h"
#include "base/json/typed_read.h"
#include "base/json/writer.h"
#include "base/text/rfc3339.h"
#include "clients/agent/desktop/internal/knowledge/writable_file.h"
#include "retrieval/storage/embedding_blob.h"

namespace desktop::knowledge {
namespace {

using base::json::Value;

}  // namespace

bool IsSideFileName(std::string_view name) {
  return name == kProgressFile || name == kParsedFile || name == kChunksFile ||
         name == kEmbeddingsFile;
}

// The negative rank puts a failed run below even an unknown stage: AtLeast("error", "parsing")
// compares -1 with 0 and is false.
int StageRank(std::string_view stage) {
  if (stage == "parsed") return 1;
  if (stage == "chunked") return 2;
  if (stage == "embedding") return 3;
  if (stage == "indexing") return 4;
  if (stage == "indexed") return 5;
  if (stage == "error") return -1;
  return 0;
}

// An unknown `than` ranks 0, so every stage but "error" reaches it.
bool AtLeast(std::string_view stage, std::string_view than) {
  return StageRank(stage) >= StageRank(than);
}

IndexProgress DecodeProgress(std::string_view text) {
  IndexProgress p;
  p.stage = "parsing";
  base::Result<Value> root = base::json::Parse(text);
  if (!root || !root->is_object()) return p;
  // Members are gathered in a second record, so that a failure halfway returns the untouched
  // fallback and no mixture of both.
  IndexProgress read;
  bool ok = true;
  for (const auto& [key, value] : root->AsObject()) {
    // A null member counts as absent and keeps its default; unknown keys are passed over too.
    if (value.is_null()) continue;
    if (key == "stage") {
      // Once `ok` is false it stays false: later members are neither stored nor able to make the
      // record valid again.
      ok = ok && value.is_string();
      if (ok) read.stage = value.AsString();
    } else if (key == "chunk_count" || key == "embedded_count") {
      // A count that is no int64, such as the string "x", rejects the whole record and not just
      // this member.
      std::optional<int64_t> n = value.GetInt64();
      ok = ok && n.has_value();
      if (ok) (key == "chunk_count" ? read.chunk_count : read.embedded_count) = *n;
    } else if (key == "error") {
      ok = ok && value.is_string();
      if (ok) read.error = value.AsString();
    }
  }
  if (!ok) return p;
  if (read.stage.empty()) read.stage = "parsing";
  // Counts from a damaged file must not send an index out of range.
  if (read.chunk_count < 0) read.chunk_count = 0;
  if (read.embedded_count < 0) read.embedded_count = 0;
  return read;
}

IndexProgress LoadProgress(const std::filesystem::path& dir) {
  base::Result<std::string> text = ReadWholeFile(dir / kProgressFile);
  // A failed read becomes empty text, which holds no JSON object and so takes DecodeProgress's
  // fallback path.
  return DecodeProgress(text ? std::string_view(*text) : std::string_view());
}

std::string EncodeProgress(const IndexProgress& progress) {
  Value v = Value::MakeObject({{"stage", progress.stage},
                               {"chunk_count", Value(progress.chunk_count)},
                               {"embedded_count", Value(progress.embedded_count)}});
  // Set after the other members, so the error comes last in the written text.
  if (!progress.error.empty()) v.AsObject().Set("error", progress.error);
  return base::json::Write(v, base::json::kCompact);
}

void SaveProgress(const std::filesystem::path& dir, const IndexProgress& progress) {
  // Ignored on purpose: the stage file only saves work on a later run.
  (void)WriteFileInPlace(dir / kProgressFile, EncodeProgress(progress));
}

std::string EncodeChunks(const std::vector<retrieval::storage::Chunk>& chunks) {
  base::json::Array list;
  list.reserve(chunks.size());
  for (const retrieval::storage::Chunk& c : chunks) {
    Value v = Value::MakeObject({{"id", c.id},
                                 {"document_id", c.document_id},
                                 {"text", c.text},
                                 {"page", Value(c.page)},
                                 {"section", c.section},
                                 {"index", Value(c.index)}});
    if (!c.embedding.empty()) {
      base::json::Array components;
      // A double holds every finite float exactly, so widening loses no precision.
      for (float x : c.embedding) components.emplace_back(static_cast<double>(x));
      v.AsObject().Set("embedding", Value(std::move(components)));
    }
    // Added after the optional embedding to keep created_at the last key whether or not there is a
    // vector.
    v.AsObject().Set("created_at", base::text::FormatRfc3339Utc(c.created_at, true));
    list.push_back(std::move(v));
  }
  return base::json::Write(Value(std::move(list)), base::json::kCompact);
}

base::Result<std::vector<retrieval::storage::Chunk>> DecodeChunks(std::string_view json) {
  ASSIGN_OR_RETURN(Value root, base::json::Parse(json));
  std::vector<retrieval::storage::Chunk> chunks;
  // A JSON null stands for an empty list, not for an error.
  if (root.is_null()) return chunks;
  if (!root.is_array())
    return base::Fail("chunks file is not a JSON list", base::ErrorKind::kParse);
  for (const Value& item : root.AsArray()) {
    if (!item.is_object()) return base::Fail("chunk is not a JSON object", base::ErrorKind::kParse);
    retrieval::storage::Chunk c;
    std::string created;
    // Members may be missing: an object with nothing but an embedding decodes, and the other
    // fields keep their defaults. A wrong type in one chunk fails the whole list.
    if (!base::json::ReadString(item, "id", &c.id) ||
        !base::json::ReadString(item, "document_id", &c.document_id) ||
        !base::json::ReadString(item, "text", &c.text) ||
        !base::json::ReadInt(item, "page", &c.page) ||
        !base::json::ReadString(item, "section", &c.section) ||
        !base::json::ReadInt(item, "index", &c.index) ||
        !base::json::ReadString(item, "created_at", &created)) {
      return base::Fail("chunk has a field of the wrong type", base::ErrorKind::kParse);
    }
    // An embedding that is absent or not an array leaves the vector empty without failing the
    // chunk.
    if (const Value* e = base::json::Member(item, "embedding"); e != nullptr && e->is_array()) {
      for (const Value& x : e->AsArray()) {
        // A component beyond a float's range would become infinity and
        // poison every similarity computed with the vector.
        std::optional<float> f = x.is_number() ? x.GetFloat() : 0.0f;
        // Null and other non-numbers were turned into 0 above, which keeps the later components at
        // their positions; only a number without a float value ends up here.
        if (!f) {
          return base::Fail("chunk embedding component beyond a 32-bit float's range",
                            base::ErrorKind::kParse);
        }
        c.embedding.push_back(*f);
      }
    }
    // A chunk without a creation time keeps the default one; a time that is present must parse, or
    // decoding fails.
    if (!created.empty()) {
      ASSIGN_OR_RETURN(c.created_at, base::text::ParseRfc3339(created));
    }
    chunks.push_back(std::move(c));
  }
  return chunks;
}

base::Status WriteFileInPlace(const std::filesystem::path& path, std::string_view data) {
  ASSIGN_OR_RETURN(WritableFile file, WritableFile::Open(path, WritableFile::Mode::kReplace));
  base::Status written = base::fs::WriteAll(file.fd(), data);
  // Closing can report a write error the system had put off, so its status counts as part of the
  // write. After a failed write the first error is kept.
  if (written.has_value()) written = file.Close();
  if (!written.has_value()) {
    // The error is rebuilt from its errno to name the operation and the path.
    return base::Fail(base::fs::PathError("write", path, base::fs::ErrnoOf(written.error())));
  }
  return base::Ok();
}

base::Result<std::string> ReadWholeFile(const std::filesystem::path& path) {
  // The scoped descriptor is released on both the failing and the successful return.
  ASSIGN_OR_RETURN(base::fs::ScopedFd fd, base::fs::OpenForReading(path));
  base::Result<std::string> data = base::fs::ReadAll(fd.get());
  if (!data.has_value()) {
    return base::Fail(base::fs::PathError("read", path, base::fs::ErrnoOf(data.error())));
  }
  return data;
}

// Each cast keeps the low eight bits, so 300 (0x012C) becomes 2C 01 00 00 whatever the machine's
// own byte order.
std::array<unsigned char, 4> EncodeDimension(uint32_t dim) {
  return {static_cast<unsigned char>(dim), static_cast<unsigned char>(dim >> 8),
          static_cast<unsigned char>(dim >> 16), static_cast<unsigned char>(dim >> 24)};
}

// Every byte is widened to uint32_t before its shift, because a byte of 0x80 or more promoted to
// int would not fit after shifting by 24. The bytes 2C 01 00 00 give 44 + 256 = 300.
uint32_t DecodeDimension(std::span<const unsigned char, 4> h) {
  return uint32_t{h[0]} | uint32_t{h[1]} << 8 | uint32_t{h[2]} << 16 | uint32_t{h[3]} << 24;
}

base::Status DecodeEmbeddings(std::string_view bytes,
                              std::vector<retrieval::storage::Chunk>& chunks) {
  if (bytes.size() < 4) {
    return base::Fail(
        base::Error("embeddings file has no dimension header", base::ErrorKind::kUnexpectedEof));
  }
  // The fixed-size span needs four readable bytes, which the size check above guarantees.
  const uint32_t dim = DecodeDimension(
      std::span<const unsigned char, 4>(reinterpret_cast<const unsigned char*>(bytes.data()), 4));
  if (dim == 0) return base::Fail(base::Errorf("invalid embedding dimension {}", dim));
  if (dim > kMaxEmbeddingDimension) {
    return base::Fail(
        base::Errorf("invalid embedding dimension {} (more than {})", dim, kMaxEmbeddingDimension));
  }
  // Computed in 64 bits: with the dimension capped at 65536 a vector takes at most 2^18 bytes, so
  // the product could wrap only from 2^46 chunks on. Three chunks of dimension 3 need 4 + 4*3*3 =
  // 40 bytes.
  const uint64_t need = 4 + uint64_t{4} * dim * chunks.size();
  if (bytes.size() < need) {
    return base::Fail(
        base::Errorf("embeddings file holds {} bytes, {} chunks of dimension {} need {}",
                     bytes.size(), chunks.size(), dim, need));
  }
  const size_t vector_bytes = size_t{4} * dim;
  // Nothing is stored before this point, so each failure above leaves the chunks alone. With
  // dimension 3 a vector takes 12 bytes, and chunk 1 reads bytes 16 to 27.
  for (size_t i = 0; i < chunks.size(); ++i) {
    // Sized beforehand, because the decoder writes through a bare pointer and cannot grow the
    // vector.
    std::vector<float> v(dim);
    retrieval::storage::DecodeFloat32s(bytes.substr(4 + vector_bytes * i, vector_bytes), v.data());
    chunks[i].embedding = std::move(v);
  }
  return base::Ok();
}

base::Status LoadEmbeddings(const std::filesystem::path& path,
                            std::vector<retrieval::storage::Chunk>& chunks) {
  ASSIGN_OR_RETURN(std::string bytes, ReadWholeFile(path));
  return DecodeEmbeddings(bytes, chunks);
}

}  // namespace desktop::knowledge
