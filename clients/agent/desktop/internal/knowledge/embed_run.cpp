/*
 * Writes a document's vectors behind a 4-byte dimension header and keeps the progress count in
 * step with them, so that a stopped run can be continued. Open must succeed first, because it sets
 * the file and dimension that Take writes with; Embed then has EmbedInOrder call Take for each
 * batch. Cut may arrive from another thread meanwhile, so both work under mu_. Whichever ends the
 * run leaves its outcome in ended_; Finish, which takes no lock and so must come after both, runs
 * that outcome or judges by the counts.
 */
#include "clients/agent/desktop/internal/knowledge/embed_run.h"

#include <algorithm>
#include <array>

#include "base/fs/io.h"
#include "base/fs/path_error.h"
#include "clients/agent/desktop/internal/knowledge/kb_log.h"

namespace desktop::knowledge {

base::Status Service::EmbedRun::Open() {
  const std::filesystem::path path = dir_ / kEmbeddingsFile;
  base::Result<WritableFile> opened = WritableFile::Open(path, WritableFile::Mode::kUpdate);
  if (!opened) {
    return base::Fail(
        service_.Fail(id_, base::Error::Wrap("open embeddings file", std::move(opened).error())));
  }
  file_.emplace(std::move(*opened));
  if (progress_.embedded_count == 0) {
    std::shared_ptr<Embedder> e = service_.embedder();
    // A dimension of 0 means not known yet: the header is written all the same, the first batch
    // replaces it, and Finish fails the document if it is still 0.
    dim_ = e ? std::clamp<int64_t>(e->Dimension(), 0, kMaxEmbeddingDimension) : 0;
    if (base::Status w = WriteHeader(static_cast<uint32_t>(dim_)); !w) {
      return base::Fail(service_.Fail(id_, base::Error::Wrap("write dim header", w.error())));
    }
    return base::Ok();
  }
  // Resuming: the vectors already written must be readable, or the next run
  // starts the embedding over.
  unsigned char h[4];
  base::Result<size_t> n = file_->ReadAt(h, 4, 0);
  const uint64_t size = file_->Size().value_or(0);
  std::string damage;
  // A size that cannot be read counts as 0 and so as too short. With a header of 1536 and 10
  // recorded chunks the file needs 4 + 4 * 1536 * 10 = 61444 bytes; a longer file passes, since it
  // may hold room or vectors beyond the recorded count.
  if (!n || *n != 4) {
    damage = "embeddings file is damaged: no dimension header";
  } else if (const uint32_t header = DecodeDimension(h);
             header == 0 || header > kMaxEmbeddingDimension) {
    damage = fmt::format("embeddings file is damaged: invalid embedding dimension {}", header);
  } else if (const uint64_t need =
                 4 + uint64_t{4} * header * static_cast<uint64_t>(progress_.embedded_count);
             size < need) {
    damage = fmt::format("embeddings file is damaged: {} bytes, {} embedded chunks need {}", size,
                         progress_.embedded_count, need);
  } else {
    dim_ = header;
  }
  if (!damage.empty()) {
    file_.reset();
    // Saved before the failure is returned, so that the next Open takes the new-file branch
    // instead of meeting the same damage again.
    progress_.embedded_count = 0;
    SaveProgress(dir_, progress_);
    return base::Fail(service_.Fail(id_, base::Error(damage)));
  }
  KBLog("IndexDocument resuming embedding doc={} dim={} embedded={}", id_, dim_,
        progress_.embedded_count);
  return base::Ok();
}

// Reads embedded_count without mu_: during the run only Take changes it, and EmbedInOrder calls
// Take on this same thread.
void Service::EmbedRun::Embed(const base::Context& ctx, const PassageFeed& feed) {
  const EmbedInOrderOptions options{
      .slots = &service_.embed_slots_,
      .slots_count = kEmbedRequestsInFlight,
      .embedder = [this] { return service_.embedder(); },
      .estimate = [this](std::string_view t) { return service_.chunker_.TokenCount(t); }};
  // Called for each batch in order, as if the batches were sent one after another.
  EmbedInOrder(ctx, feed, static_cast<size_t>(progress_.embedded_count), options,
               [&](EmbeddedBatch got) { return Take(ctx, std::move(got)); });
}

base::Status Service::EmbedRun::Cut(int64_t count) {
  std::lock_guard lock(mu_);
  cut_ = true;
  progress_.chunk_count = count;
  if (!AtLeast(progress_.stage, "chunked")) {
    // Read in this run: the passages and the vectors written meanwhile are
    // recorded together.
    progress_.stage = handed_any_ ? "embedding" : "chunked";
    SaveProgress(dir_, progress_);
    if (progress_.embedded_count > 0) {
      KBLog("IndexDocument embedding progress doc={} embedded={}/{}", id_, progress_.embedded_count,
            progress_.chunk_count);
    }
  }
  service_.Report(id_, "embedding", progress_.embedded_count, progress_.chunk_count);
  base::Status marked = service_.store_->UpdateDocumentStatus(id_, "embedding", "");
  // An outcome already left by a batch is kept. Otherwise ended_ makes Take refuse the next batch,
  // which stops Embed on its thread.
  if (!marked && !ended_) End([marked] { return marked; });
  return marked;
}

bool Service::EmbedRun::Take(const base::Context& ctx, EmbeddedBatch got) {
  std::lock_guard lock(mu_);
  if (ended_) return false;
  handed_any_ = true;
  const size_t start = got.start;
  const size_t end = got.end;
  if (!got.vectors) {
    file_.reset();
    // Batches come in order, so the passages before start are written: if 4-6 fails, the count is
    // 4 and, once recorded, a later run starts at passage 4.
    progress_.embedded_count = static_cast<int64_t>(start);
    Record();
    // A stopped run is no failure of the document: it stays "embedding".
    if (ctx.Done()) {
      KBLog("IndexDocument stopped doc={}", id_);
      return End([s = ctx.Check()] { return s; });
    }
    const std::string message = got.vectors.error().message();
    const base::Error error = base::Error::Wrap(fmt::format("embed batch {}-{}", start, end),
                                                std::move(got.vectors).error());
    return End([this, message, error] {
      // Ignored on purpose: the error is returned to the caller.
      (void)service_.store_->UpdateDocumentStatus(id_, "error", "embedding: " + message);
      return base::Status(base::Fail(error));
    });
  }
  // A failure that marks the document failed and returns `error` as it is.
  const auto failed = [this](base::Error error) {
    file_.reset();
    return End([this, error] {
      (void)service_.Fail(id_, error);
      return base::Status(base::Fail(error));
    });
  };
  // A failure that marks the document failed and returns what Fail returns.
  const auto failed_wrapped = [this](base::Error error) {
    file_.reset();
    return End([this, error] { return base::Status(base::Fail(service_.Fail(id_, error))); });
  };
  std::vector<Vector>& vectors = *got.vectors;
  // Places in the file follow from the passage numbers, so a missing vector would leave a gap and
  // an extra one would land in the next batch's place.
  if (vectors.size() != end - start) {
    return failed(
        base::Errorf("embedding returned {} vectors for {} chunks", vectors.size(), end - start));
  }
  if (first_batch_ && !vectors.empty()) {
    const int64_t got_dim = static_cast<int64_t>(vectors.front().size());
    if (got_dim > kMaxEmbeddingDimension) {
      return failed_wrapped(
          base::Errorf("embedding dimension {} is above {}", got_dim, kMaxEmbeddingDimension));
    }
    // The header of a new file holds only the announced length; the vectors decide. Announced 1536
    // but got 1024, with 10 chunks known: the file is set to 4 + 4 * 1024 * 10 = 40964 bytes and
    // the header rewritten before the first vector goes in.
    if (got_dim != dim_) {
      // Room for every passage known now; a document still being read grows
      // the file as its vectors come.
      if (base::Status t = Truncate(4 + uint64_t{4} * static_cast<uint64_t>(got_dim) *
                                            static_cast<uint64_t>(progress_.chunk_count));
          !t) {
        return failed_wrapped(base::Error::Wrap("allocate embeddings file", t.error()));
      }
      if (base::Status w = WriteHeader(static_cast<uint32_t>(got_dim)); !w) {
        return failed_wrapped(base::Error::Wrap("write dim header", w.error()));
      }
      KBLog("IndexDocument calibrated embedding dimension doc={} dim={}", id_, got_dim);
    }
    dim_ = got_dim;
  }
  first_batch_ = false;
  for (size_t j = 0; j < vectors.size(); ++j) {
    const Vector& v = vectors[j];
    // A vector of another length would not fit its place. Those of this batch written before it do
    // not count, as embedded_count still stands at the batch's start.
    if (static_cast<int64_t>(v.size()) != dim_) {
      return failed(base::Errorf("embedding dimension mismatch: got {}, want {}", v.size(), dim_));
    }
    // start + j is the passage's number in the whole document. With dim_ 3, start 2 and j 1 the
    // vector begins at byte 4 + 4 * 3 * 3 = 40.
    const uint64_t offset = 4 + uint64_t{4} * static_cast<uint64_t>(dim_) * (start + j);
    if (base::Status w = WriteAt(v.data(), v.size() * sizeof(float), offset); !w) {
      file_.reset();
      return End([this, w] {
        (void)service_.Fail(id_, base::Error::Wrap("write embedding", w.error()));
        return w;  // as it is
      });
    }
  }
  progress_.embedded_count = static_cast<int64_t>(end);
  Record();
  if (cut_) {
    service_.Report(id_, "embedding", progress_.embedded_count, progress_.chunk_count);
    KBLog("IndexDocument embedding progress doc={} embedded={}/{}", id_, progress_.embedded_count,
          progress_.chunk_count);
  }
  return true;
}

// Callers hold mu_. A non-empty ended_ is also the flag that the run is over, and the false lets
// Take return this call directly.
bool Service::EmbedRun::End(std::function<base::Status()> outcome) {
  ended_ = std::move(outcome);
  return false;
}

void Service::EmbedRun::Record() {
  if (!cut_) return;
  progress_.stage = "embedding";
  SaveProgress(dir_, progress_);
}

base::Status Service::EmbedRun::Finish(const base::Context& ctx) {
  file_.reset();
  if (ended_) return ended_();
  // A context that ends after the last batch was written does not stop the document: the counts
  // are equal and the run goes on to "indexing".
  if (progress_.embedded_count < progress_.chunk_count && ctx.Done()) {
    // No batch failed, yet some were never sent: the run was stopped before
    // them.
    KBLog("IndexDocument stopped doc={}", id_);
    return ctx.Check();
  }
  // Comes before the next count check, so that a new run without an embedder from the start is
  // reported here and not as one whose embedder was removed.
  if (dim_ == 0) {
    (void)service_.Fail(id_, base::Error("could not determine embedding dimension"));
    return base::Fail("could not determine embedding dimension");  // the plain text
  }
  if (progress_.embedded_count < progress_.chunk_count) {
    // The embedder was removed mid-run; a later run continues from here.
    return base::Fail(service_.Fail(id_, base::Error("embedder removed while embedding")));
  }
  progress_.stage = "indexing";
  SaveProgress(dir_, progress_);
  return base::Ok();
}

base::Status Service::EmbedRun::WriteHeader(uint32_t dim) {
  const std::array<unsigned char, 4> header = EncodeDimension(dim);
  return WriteAt(header.data(), header.size(), 0);
}

base::Status Service::EmbedRun::WriteAt(const void* data, size_t size, uint64_t offset) {
  // file_ is set here: Open fills it, and the paths in Take that reset it also end the run.
  if (base::Status done = file_->WriteAt(data, size, offset); !done) {
    return base::Fail(
        base::fs::PathError("write", dir_ / kEmbeddingsFile, base::fs::ErrnoOf(done.error())));
  }
  return base::Ok();
}

base::Status Service::EmbedRun::Truncate(uint64_t size) {
  if (base::Status done = file_->Truncate(size); !done) {
    return base::Fail(
        base::fs::PathError("truncate", dir_ / kEmbeddingsFile, base::fs::ErrnoOf(done.error())));
  }
  return base::Ok();
}

}  // namespace desktop::knowledge
