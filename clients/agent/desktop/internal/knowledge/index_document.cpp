// The indexing pipeline of one recorded document: parse, chunk, embed,
// store. Each stage runs only when the stage file is below it, so a second
// run resumes at the first unfinished stage (and embedding at the failed
// batch). A document read in this run is parsed, chunked and embedded at
// once: its passages are sent as they are cut, and recorded once all are.
#include <algorithm>
#include <optional>
#include <thread>

#include "base/fs/utf8_path.h"
#include "clients/agent/desktop/internal/knowledge/document_files.h"
#include "clients/agent/desktop/internal/knowledge/embed_run.h"
#include "clients/agent/desktop/internal/knowledge/kb_log.h"
#include "clients/agent/desktop/internal/knowledge/service.h"
#include "engine/docparse/docparse.h"

namespace desktop::knowledge {

namespace stdfs = std::filesystem;

base::Result<std::vector<Chunk>> Service::ReadAndCut(const base::Context& ctx, const Document& doc,
                                                     const stdfs::path& dir, PassageFeed* feed) {
  Chunker::Stream stream(chunker_);
  std::vector<std::string> passages;
  size_t fed = 0;
  const auto feed_new = [&] {
    if (feed && passages.size() > fed) {
      feed->Add({passages.begin() + static_cast<std::ptrdiff_t>(fed), passages.end()});
    }
    fed = passages.size();
  };
  base::Result<std::string> text =
      engine::docparse::ParseDocument(doc.storage_path, {}, [&](std::string_view piece) {
        if (ctx.Done()) return false;
        stream.Add(piece, passages);
        feed_new();
        return true;
      });
  if (!text) {
    if (ctx.Done()) {
      // A stopped run is no failure of the document: a later one reads it again.
      KBLog("IndexDocument stopped doc={}", doc.id);
      return base::Fail(*ctx.Err());
    }
    return base::Fail(Fail(doc.id, text.error()));
  }
  stream.Finish(passages);
  feed_new();
  if (base::Status written = WriteFileInPlace(dir / kParsedFile, *text); !written) {
    return base::Fail(Fail(doc.id, base::Error::Wrap("write parsed text", written.error())));
  }
  Report(doc.id, "chunked", 0, 0);
  return SavePassages(doc.id, dir, std::move(passages));
}

base::Result<std::vector<Chunk>> Service::CutSavedText(const std::string& id,
                                                       const stdfs::path& dir) {
  Report(id, "chunked", 0, 0);
  base::Result<std::string> text = ReadWholeFile(dir / kParsedFile);
  if (!text) return base::Fail(Fail(id, base::Error::Wrap("read parsed text", text.error())));
  return SavePassages(id, dir, chunker_.Split(*text));
}

base::Result<std::vector<Chunk>> Service::SavePassages(const std::string& id,
                                                       const stdfs::path& dir,
                                                       std::vector<std::string> passages) {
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
  if (base::Status written = WriteFileInPlace(dir / kChunksFile, EncodeChunks(chunks)); !written) {
    return base::Fail(Fail(id, base::Error::Wrap("write chunks", written.error())));
  }
  return chunks;
}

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

  std::vector<Chunk> chunks;
  if (!AtLeast(progress.stage, "parsed")) {
    RETURN_IF_ERROR(stopped());
    Report(id, "parsing", 0, 0);
    RETURN_IF_ERROR(store_->UpdateDocumentStatus(id, "parsing", ""));
    if (embedder()) {
      // Read, cut and embed at once.
      progress.embedded_count = 0;
      EmbedRun run(*this, id, dir, progress);
      RETURN_IF_ERROR(run.Open());
      PassageFeed feed;
      base::Result<std::vector<Chunk>> read = base::Fail("not read");
      auto [embed_ctx, stop_embedding] = ctx.WithCancel();
      {
        std::jthread reader([&, stop = stop_embedding] {
          read = ReadAndCut(ctx, doc, dir, &feed);
          if (read) {
            // Its outcome is also Finish's.
            (void)run.Cut(static_cast<int64_t>(read->size()));
          } else {
            stop();  // nothing is embedded for a document that cannot be read
          }
          feed.Close();
        });
        run.Embed(embed_ctx, feed);
      }  // the reader is done
      if (!read) return base::Fail(read.error());
      chunks = std::move(*read);
      RETURN_IF_ERROR(run.Finish(ctx));
    } else {
      ASSIGN_OR_RETURN(chunks, ReadAndCut(ctx, doc, dir, nullptr));
      progress.stage = "chunked";
      progress.chunk_count = static_cast<int64_t>(chunks.size());
      SaveProgress(dir, progress);
    }
  } else if (!AtLeast(progress.stage, "chunked")) {
    RETURN_IF_ERROR(stopped());
    ASSIGN_OR_RETURN(chunks, CutSavedText(id, dir));
    progress.stage = "chunked";
    progress.chunk_count = static_cast<int64_t>(chunks.size());
    SaveProgress(dir, progress);
  } else {
    base::Result<std::vector<Chunk>> loaded = [&]() -> base::Result<std::vector<Chunk>> {
      ASSIGN_OR_RETURN(std::string json, ReadWholeFile(dir / kChunksFile));
      return DecodeChunks(json);
    }();
    if (!loaded) return base::Fail(Fail(id, base::Error::Wrap("load chunks", loaded.error())));
    chunks = std::move(*loaded);
    if (progress.chunk_count == 0) progress.chunk_count = static_cast<int64_t>(chunks.size());
  }

  // Embed what a run before this one read.
  if (embedder() && !AtLeast(progress.stage, "indexing")) {
    RETURN_IF_ERROR(stopped());
    progress.embedded_count =
        std::min(progress.embedded_count, static_cast<int64_t>(chunks.size()));
    EmbedRun run(*this, id, dir, progress);
    RETURN_IF_ERROR(run.Cut(static_cast<int64_t>(chunks.size())));
    RETURN_IF_ERROR(run.Open());
    std::vector<std::string> texts;
    texts.reserve(chunks.size());
    for (const Chunk& c : chunks) texts.push_back(c.text);
    run.Embed(ctx, PassageFeed(std::move(texts)));
    RETURN_IF_ERROR(run.Finish(ctx));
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
