// The embedding of one document's passages into its embeddings file. The
// batches come back in order (EmbedInOrder); each one's vectors are written
// at their place and, once the document's passages are all cut and saved,
// recorded in the stage file before the next, so that a later run resumes
// at the first batch not recorded. While the document is still being read,
// the vectors are written but nothing is recorded: Cut then records them at
// once.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_EMBED_RUN_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_EMBED_RUN_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/context/context.h"
#include "base/error/error.h"
#include "clients/agent/desktop/internal/knowledge/document_files.h"
#include "clients/agent/desktop/internal/knowledge/embed_in_order.h"
#include "clients/agent/desktop/internal/knowledge/service.h"
#include "clients/agent/desktop/internal/knowledge/writable_file.h"

namespace desktop::knowledge {

class Service::EmbedRun {
 public:
  // `progress` is the document's, read at the start of the run and kept up
  // to date by the run.
  EmbedRun(Service& service, std::string id, std::filesystem::path dir, IndexProgress& progress)
      : service_(service), id_(std::move(id)), dir_(std::move(dir)), progress_(progress) {}

  // Opens the embeddings file: a resumed run checks that the vectors already
  // recorded are there, a new one writes the dimension header. A failure
  // has marked the document failed.
  base::Status Open();

  // Sends the passages of `feed` from the first not recorded and writes
  // them back, until the feed is closed and every passage was sent or a
  // batch ends the run.
  void Embed(const base::Context& ctx, const PassageFeed& feed);

  // The document's `count` passages are all cut and saved: records the
  // stage and the vectors written so far, and marks the document
  // "embedding". May be called from another thread while Embed runs; a
  // failure is also what Finish returns.
  base::Status Cut(int64_t count);

  // After Embed and Cut: the run's outcome, the document marked failed or
  // the stage "indexing" recorded.
  base::Status Finish(const base::Context& ctx);

 private:
  // One batch, in order; false ends the run.
  bool Take(const base::Context& ctx, EmbeddedBatch got);
  // Ends the run: Finish calls `outcome`, which marks the document as the
  // failure needs, once the stage file is recorded, and returns what Finish
  // returns.
  bool End(std::function<base::Status()> outcome);
  // Once the passages are cut: records the stage "embedding" with the
  // vectors written so far.
  void Record();

  base::Status WriteHeader(uint32_t dim);
  base::Status WriteAt(const void* data, size_t size, uint64_t offset);
  base::Status Truncate(uint64_t size);

  Service& service_;
  const std::string id_;
  const std::filesystem::path dir_;

  std::mutex mu_;  // guards the fields below; held by Take and Cut
  IndexProgress& progress_;

  std::optional<WritableFile> file_;
  int64_t dim_ = 0;
  bool first_batch_ = true;
  bool cut_ = false;
  bool handed_any_ = false;  // a batch's outcome came back
  // Set when a batch ended the run; the batches before it are written.
  std::function<base::Status()> ended_;
};

}  // namespace desktop::knowledge

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_EMBED_RUN_H_
