#include "clients/agent/desktop/internal/knowledge/service.h"

#include <cstdio>
#include <mutex>

#include "base/fs/io.h"
#include "base/fs/remove_all.h"
#include "base/fs/utf8_path.h"
#include "base/sqlite/error.h"
#include "base/text/trim.h"
#include "clients/agent/desktop/internal/knowledge/document_files.h"
#include "clients/agent/desktop/internal/knowledge/kb_log.h"
#include "clients/agent/desktop/internal/knowledge/sifta_embedder_adapter.h"
#include "clients/agent/desktop/internal/paths/paths.h"
#include "retrieval/rag/rag.h"

namespace desktop::knowledge {

namespace stdfs = std::filesystem;

namespace {

// An import copies its file before it records the document, so a stop in
// between leaves a folder no record names; nothing would ever remove it.
base::Status RemoveUnrecordedFolders(retrieval::storage::Storage& store, const stdfs::path& files) {
  std::error_code ec;
  for (stdfs::directory_iterator it(files, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string id = base::fs::Utf8FromPath(it->path().filename());
    ASSIGN_OR_RETURN(std::optional<Document> doc, store.GetDocument(id));
    if (doc.has_value()) continue;
    KBLog("removing folder without record {}", id);
    RETURN_IF_ERROR(base::fs::RemoveAll(it->path()));
  }
  if (ec)
    return base::Fail("read " + base::fs::Utf8FromPath(files) + ": " + ec.message(),
                      base::ErrorKind::kIo);
  return base::Ok();
}

// Neither indexed nor given up on: an import that stopped part-way.
bool Unfinished(const Document& doc) { return doc.status != "indexed" && doc.status != "error"; }

}  // namespace

base::Result<std::unique_ptr<Service>> NewService(ServiceOptions options) {
  stdfs::path data_dir = options.data_dir;
  if (data_dir.empty()) {
    ASSIGN_OR_RETURN(stdfs::path dir, paths::DataDir(), "data dir");
    data_dir = dir;
  }
  const stdfs::path root = data_dir / "knowledge";
  std::error_code ec;
  stdfs::create_directories(root / "files", ec);
  if (ec) {
    return base::Fail(
        base::Error::Wrap("mkdir knowledge", base::Error(ec.message(), base::ErrorKind::kIo)));
  }
  if (base::Status log = SetLogFile(data_dir / "logs" / "knowledge.log"); !log) {
    std::fprintf(stderr, "warning: failed to set kb log file: %s\n", log.error().message().c_str());
  } else {
    KBLog("knowledge service initializing; root={}", base::fs::Utf8FromPath(root));
  }
  ASSIGN_OR_RETURN(std::unique_ptr<retrieval::storage::Storage> store,
                   retrieval::rag::NewStorage(root / "db.sqlite"), "open kb storage");
  RETURN_IF_ERROR(RemoveUnrecordedFolders(*store, root / "files"), "clean kb files");
  // Listed before the service exists, so no import of this run is among them.
  ASSIGN_OR_RETURN(std::vector<Document> docs, store->ListDocuments({}), "list documents");
  std::vector<std::string> unfinished;
  for (const Document& doc : docs) {
    if (Unfinished(doc)) unfinished.push_back(doc.id);
  }
  return std::unique_ptr<Service>(
      new Service(std::shared_ptr<retrieval::storage::Storage>(std::move(store)), root,
                  std::move(options), std::move(unfinished)));
}

base::Status Service::ResumeImports(const base::Context& ctx) {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(unfinished_mu_);
    ids.swap(unfinished_);
  }
  base::Status first = base::Ok();
  for (const std::string& id : ids) {
    RETURN_IF_ERROR(ctx.Check(), "resume imports");
    // A delete since the service opened may have taken it.
    ASSIGN_OR_RETURN(std::optional<Document> doc, store_->GetDocument(id), "get doc");
    if (!doc.has_value() || !Unfinished(*doc)) continue;
    KBLog("resuming interrupted import doc={} status={}", id, doc->status);
    if (base::Status indexed = IndexDocument(ctx, id); !indexed && first) {
      first = std::move(indexed);
    }
  }
  return first;
}

bool OutOfSpace(const base::Error& error) {
  return base::fs::IsOutOfSpace(error) || base::sqlite::IsFull(error);
}

base::Result<std::shared_ptr<Service>> DefaultService() {
  static std::mutex mu;  // guards service
  static std::shared_ptr<Service> service;
  std::lock_guard lock(mu);
  if (service) return service;
  ASSIGN_OR_RETURN(std::unique_ptr<Service> opened, NewService());
  service = std::move(opened);
  return service;
}

Service::Service(std::shared_ptr<retrieval::storage::Storage> store, stdfs::path root_dir,
                 ServiceOptions options, std::vector<std::string> unfinished)
    : store_(std::move(store)),
      root_dir_(std::move(root_dir)),
      options_(std::move(options)),
      retriever_(
          std::make_shared<retrieval::retriever::Retriever>(store_, nullptr, options_.retriever)),
      unfinished_(std::move(unfinished)) {}

Service::~Service() {
  std::shared_ptr<retrieval::retriever::Retriever> retriever = this->retriever();
  if (retriever) retriever->Close();
}

void Service::SetEmbedder(std::shared_ptr<Embedder> embedder) {
  std::shared_ptr<retrieval::embedder::Embedder> adapter;
  if (embedder) adapter = std::make_shared<SiftaEmbedderAdapter>(embedder);
  auto retriever =
      std::make_shared<retrieval::retriever::Retriever>(store_, adapter, options_.retriever);
  std::shared_ptr<retrieval::retriever::Retriever> previous;
  {
    std::unique_lock lock(mu_);
    embedder_ = std::move(embedder);
    previous = std::exchange(retriever_, std::move(retriever));
  }
  // A search still running on the old retriever keeps it alive; its corpus
  // is released now rather than when the idle time runs out.
  if (previous) previous->Close();
}

void Service::SetProgressCallback(ProgressCallback callback) {
  std::unique_lock lock(mu_);
  progress_callback_ = std::move(callback);
}

void Service::SetVectorIndex(std::shared_ptr<VectorIndex> /*index*/) {
  KBLog("SetVectorIndex ignored; desktop knowledge base uses sifta retriever");
}

std::shared_ptr<Embedder> Service::embedder() const {
  std::shared_lock lock(mu_);
  return embedder_;
}

std::shared_ptr<retrieval::retriever::Retriever> Service::retriever() const {
  std::shared_lock lock(mu_);
  return retriever_;
}

void Service::Report(const std::string& id, const std::string& stage, int64_t current,
                     int64_t total) {
  KBLog("progress doc={} stage={} current={} total={}", id, stage, current, total);
  ProgressCallback callback;
  {
    std::shared_lock lock(mu_);
    callback = progress_callback_;
  }
  if (callback) callback(id, stage, current, total);
}

base::Error Service::Fail(const std::string& id, base::Error error) {
  const std::string& message = error.message();
  KBLog("IndexDocument failed doc={} err={}", id, message);
  Report(id, "error", 0, 0);
  if (OutOfSpace(error)) {
    // The stage reached stays in the record and in the stage file, so the
    // next start resumes here once space was freed; the text says why it
    // stopped. Both writes are ignored on purpose: on a full disk they may
    // fail too, and the record then simply keeps its stage.
    if (base::Result<std::optional<Document>> now = store_->GetDocument(id); now && *now) {
      (void)store_->UpdateDocumentStatus(id, (*now)->status, message);
    }
    return base::Error::Wrap(fmt::format("index document {}", id), std::move(error));
  }
  // Ignored on purpose: the returned error already tells the caller.
  (void)store_->UpdateDocumentStatus(id, "error", message);
  const stdfs::path dir = DocumentDir(id);
  IndexProgress progress = LoadProgress(dir);
  progress.stage = "error";
  progress.error = message;
  SaveProgress(dir, progress);
  return base::Error::Wrap(fmt::format("index document {}", id), std::move(error));
}

stdfs::path Service::DocumentDir(std::string_view id) const {
  return root_dir_ / "files" / base::fs::PathFromUtf8(id);
}

base::Status Service::Close() {
  CloseLogFile();
  if (std::shared_ptr<retrieval::retriever::Retriever> r = retriever()) r->Close();
  return store_->Close();
}

std::string PathBase(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  size_t slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

std::string DisplayName(std::string_view name, std::string_view file_path) {
  std::string trimmed(base::text::TrimSpace(name));
  if (trimmed.empty()) return PathBase(file_path);
  if (trimmed.find_first_of("/\\") != std::string::npos) return PathBase(trimmed);
  return trimmed;
}

std::string ContentTypeFromPath(std::string_view file_path) {
  size_t slash = file_path.find_last_of("/\\");
  std::string_view last = slash == std::string_view::npos ? file_path : file_path.substr(slash + 1);
  size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return "";
  return std::string(last.substr(dot));
}

DocumentType TypeFromPath(std::string_view file_path) {
  std::string ext = ContentTypeFromPath(file_path);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (ext == ".md" || ext == ".markdown" || ext == ".txt") return "notes";
  if (ext == ".pdf") return "textbook";
  return "generic";
}

}  // namespace desktop::knowledge
