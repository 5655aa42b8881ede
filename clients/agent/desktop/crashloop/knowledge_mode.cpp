// Knowledge base: imports of notes and PDFs (with a local embedder, so chunks carry vectors),
// re-indexing of ready documents and deletions.
#include <fmt/core.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <system_error>

#include "base/fs/utf8_path.h"
#include "clients/agent/desktop/crashloop/acks.h"
#include "clients/agent/desktop/crashloop/modes.h"
#include "clients/agent/desktop/internal/knowledge/service.h"
#include "engine/docparse/testing/document_makers.h"

namespace desktop::crashloop {
namespace {

namespace stdfs = std::filesystem;

constexpr int64_t kDimension = 8;

// The vector of a text, drawn from its bytes.
knowledge::Vector VectorOf(const std::string& text) {
  knowledge::Vector v(kDimension, 0.0f);
  for (size_t i = 0; i < text.size(); ++i) v[i % kDimension] += static_cast<uint8_t>(text[i]);
  return v;
}

// Vectors drawn from the text's bytes: no network, same text same vector.
// Each call takes a few milliseconds, as an endpoint's reply does, so an
// import has several batches out at once when the kill lands.
class LocalEmbedder : public knowledge::Embedder {
 public:
  int64_t Dimension() const override { return kDimension; }
  base::Result<std::vector<knowledge::Vector>> Embed(
      const base::Context& ctx, const std::vector<std::string>& texts) override {
    if (ctx.WaitFor(std::chrono::milliseconds(3))) RETURN_IF_ERROR(ctx.Check());
    std::vector<knowledge::Vector> out;
    for (const std::string& text : texts) out.push_back(VectorOf(text));
    return out;
  }
  int64_t MaxBatchSize() const override { return 4; }
  int64_t MaxInputTokens() const override { return 100000; }
  std::string ModelName() const override { return "local"; }
};

base::Result<std::unique_ptr<knowledge::Service>> Open(const stdfs::path& data) {
  ASSIGN_OR_RETURN(std::unique_ptr<knowledge::Service> service,
                   knowledge::NewService({.data_dir = data}));
  service->SetEmbedder(std::make_shared<LocalEmbedder>());
  return service;
}

// A source file outside the data folder, as the user's documents are: notes,
// or a PDF of 40 pages, whose passages are embedded while it is read.
base::Result<std::string> WriteSource(const stdfs::path& data, uint64_t token) {
  const stdfs::path dir = data.parent_path() / "sources";
  std::error_code ec;
  stdfs::create_directories(dir, ec);
  const bool pdf = token % 2 == 1;
  const stdfs::path path =
      dir / base::fs::PathFromUtf8(fmt::format("doc-{}.{}", token, pdf ? "pdf" : "md"));
  std::ofstream out(path, std::ios::binary);
  if (pdf) {
    std::vector<engine::docparse::testing::PdfPage> pages(40);
    for (size_t p = 0; p < pages.size(); ++p) {
      for (int line = 0; line < 6; ++line) {
        pages[p].lines.push_back(Filler(fmt::format("w{}p{}l{}", token, p, line), 80));
      }
    }
    out << engine::docparse::testing::MakePdf(pages);
  } else {
    for (int section = 0; section < 12; ++section) {
      out << "# Section " << section << "\n\n"
          << Filler(fmt::format("w{}s{}", token, section), 900) << "\n\n";
    }
  }
  if (!out.flush()) return base::Fail("write source " + base::fs::Utf8FromPath(path));
  return base::fs::Utf8FromPath(path);
}

}  // namespace

base::Status RunKnowledge(const stdfs::path& data, std::mt19937_64& rng) {
  ASSIGN_OR_RETURN(std::unique_ptr<knowledge::Service> kb, Open(data));
  const base::Context ctx = base::Context::Background();
  // What an earlier run left half done is finished before anything new.
  RETURN_IF_ERROR(kb->ResumeImports(ctx));
  std::vector<std::string> ready;
  ASSIGN_OR_RETURN(std::vector<knowledge::Document> docs, kb->ListDocuments(0, 0));
  for (const knowledge::Document& d : docs) ready.push_back(d.id);
  while (true) {
    const uint64_t dice = rng() % 10;
    if (ready.size() < 2 || dice < 5) {
      ASSIGN_OR_RETURN(std::string source, WriteSource(data, rng() % 1'000'000'000));
      knowledge::ImportOutcome outcome = kb->ImportDocument(ctx, source, "", "");
      RETURN_IF_ERROR(outcome.status);
      ready.push_back(outcome.document.id);
      Ack("import " + outcome.document.id);
      continue;
    }
    const size_t which = rng() % ready.size();
    if (dice < 8) {
      RETURN_IF_ERROR(kb->IndexDocument(ctx, ready[which]));
      Ack("reindex " + ready[which]);
    } else {
      Intend("delete " + ready[which]);
      RETURN_IF_ERROR(kb->DeleteDocument(ctx, ready[which]));
      Ack("delete " + ready[which]);
      ready.erase(ready.begin() + static_cast<long>(which));
    }
  }
}

base::Status VerifyKnowledge(const stdfs::path& data, const AckLines& acks) {
  ASSIGN_OR_RETURN(std::unique_ptr<knowledge::Service> kb, Open(data));
  const base::Context ctx = base::Context::Background();
  // Only a round that fills the disk makes imports, re-indexing runs and
  // resumes fail on their own (and mark their document so).
  const bool allow_errors = std::getenv("ZK_CRASH_ALLOW_ERRORS") != nullptr;
  if (base::Status resumed = kb->ResumeImports(ctx); !resumed && !allow_errors) {
    return base::Fail(base::Error::Wrap("resume", resumed.error()));
  }
  enum class Expect { kPresent, kAbsent, kEither };
  std::map<std::string, Expect> acked;
  for (const std::vector<std::string>& line : acks) {
    if (line[0] == "try") {
      // A delete cut short by the kill may or may not have happened.
      if (line.size() == 3 && line[1] == "delete") acked[line[2]] = Expect::kEither;
      continue;
    }
    acked[line[1]] = line[0] == "delete" ? Expect::kAbsent : Expect::kPresent;
  }
  ASSIGN_OR_RETURN(std::vector<knowledge::Document> docs, kb->ListDocuments(0, 0));
  std::map<std::string, const knowledge::Document*> stored;
  for (const knowledge::Document& d : docs) stored[d.id] = &d;
  for (const auto& [id, expect] : acked) {
    if (expect == Expect::kEither) continue;
    const bool present = expect == Expect::kPresent;
    if (present != stored.contains(id)) {
      return base::Fail(fmt::format("document {} {}", id, present ? "lost" : "deleted but back"));
    }
  }
  std::shared_ptr<retrieval::storage::Storage> store = kb->store();
  for (const knowledge::Document& d : docs) {
    // Every import, acknowledged or cut short, is finished by the resume.
    if (allow_errors && d.status != "indexed") continue;
    if (d.status != "indexed") {
      return base::Fail(fmt::format("document {} is {:?}: {}", d.id, d.status, d.error));
    }
    ASSIGN_OR_RETURN(std::vector<retrieval::storage::Chunk> chunks,
                     store->GetChunksByDocument(d.id));
    if (chunks.empty()) return base::Fail("indexed document without chunks: " + d.id);
    for (size_t i = 0; i < chunks.size(); ++i) {
      if (chunks[i].embedding.size() != kDimension) {
        return base::Fail(fmt::format("chunk {} of {} has no vector", i, d.id));
      }
      // Batches come back in any order: each vector must be its own chunk's.
      if (chunks[i].embedding != VectorOf(chunks[i].text)) {
        return base::Fail(fmt::format("chunk {} of {} has another chunk's vector", i, d.id));
      }
    }
  }
  ASSIGN_OR_RETURN(int64_t orphans, store->CountOrphanChunks());
  if (orphans != 0) return base::Fail(fmt::format("{} chunks without document", orphans));
  std::error_code ec;
  for (const stdfs::directory_entry& entry :
       stdfs::directory_iterator(kb->root_dir() / "files", ec)) {
    if (!stored.contains(entry.path().filename().string())) {
      return base::Fail("folder without record: " + base::fs::Utf8FromPath(entry.path()));
    }
  }
  const stdfs::path db = kb->root_dir() / "db.sqlite";
  RETURN_IF_ERROR(kb->Close());
  return CheckSqliteIntegrity(db);
}

}  // namespace desktop::crashloop
