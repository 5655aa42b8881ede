// The indexing pipeline of one recorded document: parse, chunk, embed,
// store. Each stage runs only when the stage file is below it, so a second
// run resumes at the first unfinished stage (and embedding at the failed
// batch).
#include <algorithm>
#include <cstring>
#include <optional>

#include "base/fs/io.h"
#include "base/fs/path_error.h"
#include "base/fs/utf8_path.h"
#include "clients/agent/desktop/internal/knowledge/document_files.h"
#include "clients/agent/desktop/internal/knowledge/embed_in_order.h"
#include "clients/agent/desktop/internal/knowledge/kb_log.h"
#include "clients/agent/desktop/internal/knowledge/service.h"
#include "clients/agent/desktop/internal/knowledge/writable_file.h"
#include "engine/docparse/docparse.h"

namespace desktop::knowledge {
namespace {

namespace stdfs = std::filesystem;

// The embeddings file, open for reading and writing while a run embeds.
class EmbeddingsFile {
 public:
  base::Status Open(const stdfs::path& path) {
    path_ = path;
    ASSIGN_OR_RETURN(file_, WritableFile::Open(path, WritableFile::Mode::kUpdate));
    return base::Ok();
  }
  void Close() { file_.reset(); }
  // The header's dimension, or nothing when fewer than 4 bytes can be read.
  std::optional<uint32_t> ReadHeader() const {
    unsigned char h[4];
    base::Result<size_t> n = file_->ReadAt(h, 4, 0);
    if (!n || *n != 4) return std::nullopt;
    return uint32_t{h[0]} | uint32_t{h[1]} << 8 | uint32_t{h[2]} << 16 | uint32_t{h[3]} << 24;
  }
  base::Status WriteHeader(uint32_t dim) {
    unsigned char h[4] = {static_cast<unsigned char>(dim), static_cast<unsigned char>(dim >> 8),
                          static_cast<unsigned char>(dim >> 16),
                          static_cast<unsigned char>(dim >> 24)};
    return WriteAt(h, 4, 0);
  }
  base::Status Truncate(uint64_t size) {
    if (base::Status done = file_->Truncate(size); !done) {
      return base::Fail(base::fs::PathError("truncate", path_, base::fs::ErrnoOf(done.error())));
    }
    return base::Ok();
  }
  uint64_t Size() const { return file_->Size().value_or(0); }
  base::Status WriteAt(const void* data, size_t size, uint64_t offset) {
    if (base::Status done = file_->WriteAt(data, size, offset); !done) {
      return base::Fail(base::fs::PathError("write", path_, base::fs::ErrnoOf(done.error())));
    }
    return base::Ok();
  }

 private:
  stdfs::path path_;
  std::optional<WritableFile> file_;
};

}  // namespace

base::Status Service::IndexDocument(const base::Context& ctx, const std::string& id) {
  KBLog("IndexDocument start doc={}", id);
  // Checked between stages: a cancelled run stops at the next one and leaves
  // the record as it is, unfinished, for a later resume.
  const auto stopped = [&ctx, &id]() -> base::Status {
    if (!ctx.Done()) return base::Ok();
    KBLog("IndexDocument stopped doc={}", id);
    return ctx.Check();
  };
  RETURN_IF_ERROR(stopped());
  ASSIGN_OR_RETURN(std::optional<Document> record, store_->GetDocument(id), "get doc");
  if (!record.has_value()) {
    return base::Fail(fmt::format("get doc: document not found: {}", id),
                      base::ErrorKind::kNotFound);
  }
  const Document doc = std::move(*record);

  {
    std::error_code code;
    const stdfs::file_status info = stdfs::status(base::fs::PathFromUtf8(doc.storage_path), code);
    if (info.type() == stdfs::file_type::not_found) {
      (void)Fail(id, base::Error("storage file missing"));  // the caller gets the plain text below
      return base::Fail("storage file missing");
    }
  }
  const stdfs::path dir = DocumentDir(id);
  {
    std::error_code ignored;
    stdfs::create_directories(dir, ignored);
  }
  IndexProgress progress = LoadProgress(dir);

  // Parse.
  if (!AtLeast(progress.stage, "parsed")) {
    RETURN_IF_ERROR(stopped());
    Report(id, "parsing", 0, 0);
    RETURN_IF_ERROR(store_->UpdateDocumentStatus(id, "parsing", ""));
    base::Result<std::string> text = engine::docparse::ParseDocument(doc.storage_path);
    if (!text) return base::Fail(Fail(id, text.error()));
    if (base::Status written = WriteFileInPlace(dir / kParsedFile, *text); !written) {
      return base::Fail(Fail(id, base::Error::Wrap("write parsed text", written.error())));
    }
    progress.stage = "parsed";
    SaveProgress(dir, progress);
  }

  // Chunk.
  if (!AtLeast(progress.stage, "chunked")) {
    RETURN_IF_ERROR(stopped());
    Report(id, "chunked", 0, 0);
    base::Result<std::string> text = ReadWholeFile(dir / kParsedFile);
    if (!text) return base::Fail(Fail(id, base::Error::Wrap("read parsed text", text.error())));
    std::vector<std::string> passages = chunker_.Split(*text);
    KBLog("IndexDocument parsed doc={} chunks={}", id, passages.size());
    if (passages.empty()) return base::Fail(Fail(id, base::Error("no chunks produced")));
    const auto now =
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    std::vector<Chunk> chunks;
    chunks.reserve(passages.size());
    for (size_t i = 0; i < passages.size(); ++i) {
      Chunk c;
      c.id = fmt::format("{}-c{}", id, i);
      c.document_id = id;
      c.text = std::move(passages[i]);
      c.index = static_cast<int64_t>(i);
      c.created_at = now;
      chunks.push_back(std::move(c));
    }
    if (base::Status written = WriteFileInPlace(dir / kChunksFile, EncodeChunks(chunks));
        !written) {
      return base::Fail(Fail(id, base::Error::Wrap("write chunks", written.error())));
    }
    progress.stage = "chunked";
    progress.chunk_count = static_cast<int64_t>(chunks.size());
    SaveProgress(dir, progress);
  }

  base::Result<std::vector<Chunk>> loaded = [&]() -> base::Result<std::vector<Chunk>> {
    ASSIGN_OR_RETURN(std::string json, ReadWholeFile(dir / kChunksFile));
    return DecodeChunks(json);
  }();
  if (!loaded) return base::Fail(Fail(id, base::Error::Wrap("load chunks", loaded.error())));
  std::vector<Chunk> chunks = std::move(*loaded);
  if (progress.chunk_count == 0) progress.chunk_count = static_cast<int64_t>(chunks.size());

  // Embed.
  if (embedder() && !AtLeast(progress.stage, "indexing")) {
    RETURN_IF_ERROR(stopped());
    Report(id, "embedding", progress.embedded_count, progress.chunk_count);
    RETURN_IF_ERROR(store_->UpdateDocumentStatus(id, "embedding", ""));
    EmbeddingsFile file;
    if (base::Status opened = file.Open(dir / kEmbeddingsFile); !opened) {
      return base::Fail(Fail(id, base::Error::Wrap("open embeddings file", opened.error())));
    }
    const int64_t n_chunks = static_cast<int64_t>(chunks.size());
    if (progress.embedded_count > n_chunks) progress.embedded_count = n_chunks;
    int64_t dim = 0;
    if (progress.embedded_count > 0) {
      // Resuming: the vectors already written must be readable, or the next
      // run starts the embedding over.
      std::optional<uint32_t> header = file.ReadHeader();
      std::string damage;
      if (!header) {
        damage = "embeddings file is damaged: no dimension header";
      } else if (*header == 0 || *header > kMaxEmbeddingDimension) {
        damage = fmt::format("embeddings file is damaged: invalid embedding dimension {}", *header);
      } else if (const uint64_t need =
                     4 + uint64_t{4} * *header * static_cast<uint64_t>(progress.embedded_count);
                 file.Size() < need) {
        damage = fmt::format("embeddings file is damaged: {} bytes, {} embedded chunks need {}",
                             file.Size(), progress.embedded_count, need);
      }
      if (!damage.empty()) {
        file.Close();
        progress.embedded_count = 0;
        SaveProgress(dir, progress);
        return base::Fail(Fail(id, base::Error(damage)));
      }
      dim = *header;
      KBLog("IndexDocument resuming embedding doc={} dim={} embedded={}", id, dim,
            progress.embedded_count);
    } else {
      std::shared_ptr<Embedder> e = embedder();
      dim = e ? std::clamp<int64_t>(e->Dimension(), 0, kMaxEmbeddingDimension) : 0;
      if (base::Status w = file.WriteHeader(static_cast<uint32_t>(dim)); !w) {
        return base::Fail(Fail(id, base::Error::Wrap("write dim header", w.error())));
      }
    }

    bool first_batch = true;
    std::vector<std::string> texts;
    texts.reserve(chunks.size());
    for (const Chunk& c : chunks) texts.push_back(c.text);
    // Set when a batch ends the run; the batches before it are written.
    std::optional<base::Status> ended;
    const EmbedInOrderOptions options{
        .slots = &embed_slots_,
        .slots_count = kEmbedRequestsInFlight,
        .embedder = [this] { return embedder(); },
        .estimate = [this](std::string_view t) { return chunker_.TokenCount(t); }};
    // Called for each batch in order, as if the batches were sent one after another.
    const auto take = [&](EmbeddedBatch got) -> bool {
      const size_t start = got.start;
      const size_t end = got.end;
      if (!got.vectors) {
        file.Close();
        progress.stage = "embedding";
        progress.embedded_count = static_cast<int64_t>(start);
        SaveProgress(dir, progress);
        // A stopped run is no failure of the document: it stays "embedding".
        if (base::Status s = stopped(); !s) {
          ended = std::move(s);
          return false;
        }
        // Ignored on purpose: the error is returned to the caller.
        (void)store_->UpdateDocumentStatus(id, "error",
                                           "embedding: " + got.vectors.error().message());
        ended = base::Fail(base::Error::Wrap(fmt::format("embed batch {}-{}", start, end),
                                             std::move(got.vectors).error()));
        return false;
      }
      std::vector<Vector>& vectors = *got.vectors;
      if (vectors.size() != end - start) {
        file.Close();
        std::string message =
            fmt::format("embedding returned {} vectors for {} chunks", vectors.size(), end - start);
        (void)Fail(id, base::Error(message));  // the caller gets the plain text below
        ended = base::Fail(message);
        return false;
      }
      if (first_batch && !vectors.empty()) {
        const int64_t got_dim = static_cast<int64_t>(vectors.front().size());
        if (got_dim > kMaxEmbeddingDimension) {
          file.Close();
          ended = base::Fail(Fail(id, base::Errorf("embedding dimension {} is above {}", got_dim,
                                                   kMaxEmbeddingDimension)));
          return false;
        }
        if (got_dim != dim) {
          if (base::Status t = file.Truncate(4 + uint64_t{4} * static_cast<uint64_t>(got_dim) *
                                                     static_cast<uint64_t>(progress.chunk_count));
              !t) {
            ended = base::Fail(Fail(id, base::Error::Wrap("allocate embeddings file", t.error())));
            return false;
          }
          if (base::Status w = file.WriteHeader(static_cast<uint32_t>(got_dim)); !w) {
            ended = base::Fail(Fail(id, base::Error::Wrap("write dim header", w.error())));
            return false;
          }
          KBLog("IndexDocument calibrated embedding dimension doc={} dim={}", id, got_dim);
        }
        dim = got_dim;
      }
      first_batch = false;
      for (size_t j = 0; j < vectors.size(); ++j) {
        const Vector& v = vectors[j];
        if (static_cast<int64_t>(v.size()) != dim) {
          file.Close();
          std::string message =
              fmt::format("embedding dimension mismatch: got {}, want {}", v.size(), dim);
          (void)Fail(id, base::Error(message));  // the caller gets the plain text below
          ended = base::Fail(message);
          return false;
        }
        const uint64_t offset = 4 + uint64_t{4} * static_cast<uint64_t>(dim) * (start + j);
        if (base::Status w = file.WriteAt(v.data(), v.size() * sizeof(float), offset); !w) {
          file.Close();
          (void)Fail(id, base::Error::Wrap("write embedding", w.error()));  // `w` is returned
          ended = std::move(w);
          return false;
        }
      }
      progress.stage = "embedding";
      progress.embedded_count = static_cast<int64_t>(end);
      SaveProgress(dir, progress);
      Report(id, "embedding", progress.embedded_count, progress.chunk_count);
      KBLog("IndexDocument embedding progress doc={} embedded={}/{}", id, progress.embedded_count,
            progress.chunk_count);
      return true;
    };
    EmbedInOrder(ctx, texts, static_cast<size_t>(progress.embedded_count), options, take);
    if (ended) return std::move(*ended);
    if (progress.embedded_count < n_chunks) {
      // No batch failed, yet some were never sent: the run was stopped before
      // them, or the embedder was removed (handled below).
      if (base::Status s = stopped(); !s) {
        file.Close();
        return s;
      }
    }
    file.Close();
    if (dim == 0) {
      (void)Fail(id, base::Error("could not determine embedding dimension"));  // plain text below
      return base::Fail("could not determine embedding dimension");
    }
    if (progress.embedded_count < n_chunks) {
      // The embedder was removed mid-run; a later run continues from here.
      return base::Fail(Fail(id, base::Error("embedder removed while embedding")));
    }
    progress.stage = "indexing";
    SaveProgress(dir, progress);
  }

  // Store.
  RETURN_IF_ERROR(stopped());
  Report(id, "indexing", 0, progress.chunk_count);
  if (embedder()) {
    if (base::Status l = LoadEmbeddings(dir / kEmbeddingsFile, chunks); !l) {
      return base::Fail(Fail(id, base::Error::Wrap("load embeddings", l.error())));
    }
  }
  KBLog("IndexDocument saving chunks doc={} count={}", id, chunks.size());
  // Replacing, not adding: a resumed or repeated run finds the chunks of an
  // earlier run of this document already stored.
  if (base::Status saved = store_->ReplaceChunks(id, chunks); !saved) {
    return base::Fail(Fail(id, saved.error()));
  }
  KBLog("IndexDocument saved chunks doc={} count={}", id, chunks.size());
  progress.stage = "indexed";
  SaveProgress(dir, progress);
  const int64_t stored = static_cast<int64_t>(chunks.size());
  Report(id, "indexed", stored, stored);
  return store_->UpdateDocumentStatus(id, "indexed", "");
}

}  // namespace desktop::knowledge
