// Importing files: the copy into the document's folder, the record, and the
// indexing run; three imports at a time for a list.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <thread>

#include "base/fs/directories.h"
#include "base/fs/io.h"
#include "base/fs/path_error.h"
#include "base/uuid/uuid.h"
#include "clients/agent/desktop/internal/knowledge/document_files.h"
#include "clients/agent/desktop/internal/knowledge/kb_log.h"
#include "clients/agent/desktop/internal/knowledge/service.h"

namespace desktop::knowledge {
namespace {

namespace stdfs = std::filesystem;

constexpr int kImportWorkers = 3;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int Close() {
    int rc = 0;
    if (fd_ >= 0) rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// The name the copy is stored under: the source's base name, kept apart from
// the side files that share the folder.
std::string StoredName(const std::string& file_path) {
  std::string base = PathBase(file_path);
  if (base.empty() || base == "." || base == "..") return "source";
  if (IsSideFileName(base)) return "source-" + base;
  return base;
}

}  // namespace

base::Status Service::CopySource(const std::string& from, const stdfs::path& to) {
  // Non-blocking, so that opening a FIFO with no writer returns at once; only
  // a regular file is copied (a device such as /dev/zero never ends).
  Fd source(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (source.get() < 0) {
    return base::Fail(base::Error::Wrap("open source", base::fs::PathError("open", from, errno)));
  }
  struct stat info;
  if (::fstat(source.get(), &info) != 0) {
    return base::Fail(base::Error::Wrap("open source", base::fs::PathError("stat", from, errno)));
  }
  if (!S_ISREG(info.st_mode)) {
    return base::Fail(fmt::format("open source: {}: not a regular file", from),
                      base::ErrorKind::kInvalidArgument);
  }
  if (info.st_size > options_.max_import_bytes) {
    return base::Fail(fmt::format("copy file: {}: file is larger than the import limit of {} bytes",
                                  from, options_.max_import_bytes),
                      base::ErrorKind::kTooLarge);
  }
  Fd dest(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (dest.get() < 0) {
    return base::Fail(base::Error::Wrap("create dest", base::fs::PathError("open", to, errno)));
  }
  auto copy_error = [&](base::Error e) {
    dest.Close();
    return base::Fail(base::Error::Wrap("copy file", std::move(e)));
  };
  // The size is checked again while copying: the file may grow meanwhile.
  int64_t copied = 0;
  std::vector<char> buf(size_t{1} << 20);
  for (;;) {
    ssize_t n = ::read(source.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return copy_error(base::fs::PathError("read", from, errno));
    if (n == 0) break;
    copied += n;
    if (copied > options_.max_import_bytes) {
      return copy_error(
          base::Error(fmt::format("{}: file is larger than the import limit of {} bytes", from,
                                  options_.max_import_bytes),
                      base::ErrorKind::kTooLarge));
    }
    if (base::Status written =
            base::fs::WriteAll(dest.get(), std::string_view(buf.data(), static_cast<size_t>(n)));
        !written.has_value()) {
      return copy_error(base::fs::PathError("write", to, base::fs::ErrnoOf(written.error())));
    }
  }
  if (dest.Close() != 0) {
    return base::Fail(base::Error::Wrap("close dest", base::fs::PathError("close", to, errno)));
  }
  return base::Ok();
}

ImportOutcome Service::ImportDocument(const base::Context& ctx, const std::string& file_path,
                                      const std::string& name, const DocumentType& doc_type) {
  ImportOutcome out;
  Document doc;
  doc.name = DisplayName(name, file_path);
  doc.doc_type = doc_type.empty() ? TypeFromPath(file_path) : doc_type;
  base::Result<std::string> id = base::uuid::NewV4();
  if (!id) {
    out.status = base::Fail(base::Error::Wrap("new id", std::move(id).error()));
    return out;
  }
  doc.id = *id;
  doc.content_type = ContentTypeFromPath(file_path);
  doc.file_path = file_path;

  const stdfs::path dir = DocumentDir(doc.id);
  if (base::Status made = base::fs::CreateDirectories(dir); !made) {
    out.status = base::Fail(base::Error::Wrap("mkdir storage", std::move(made).error()));
    return out;
  }
  const stdfs::path stored = dir / StoredName(file_path);
  doc.storage_path = stored.string();
  if (base::Status copied = CopySource(file_path, stored); !copied) {
    // No record names the folder yet: the part copied goes now, not at the
    // next start (on a full disk it holds the space the user must free).
    std::error_code ignored;
    stdfs::remove_all(dir, ignored);
    out.status = std::move(copied);
    return out;
  }
  if (base::Status created = store_->CreateDocument(doc); !created) {
    if (base::Result<std::optional<Document>> recorded = store_->GetDocument(doc.id);
        recorded && !recorded->has_value()) {
      std::error_code ignored;
      stdfs::remove_all(dir, ignored);
    }
    out.status = base::Fail(base::Error::Wrap("create doc record", std::move(created).error()));
    return out;
  }

  if (base::Status indexed = IndexDocument(ctx, doc.id); !indexed) {
    // A stopped import, or one that met a full disk, stays unfinished; the
    // next start's resume ends it.
    if (ctx.Done() || OutOfSpace(indexed.error())) {
      // The record as the run left it: its stage, and why it stopped.
      base::Result<std::optional<Document>> recorded = store_->GetDocument(doc.id);
      out.document = recorded && recorded->has_value() ? std::move(**recorded) : std::move(doc);
      out.status = std::move(indexed);
      return out;
    }
    doc.status = "error";
    doc.error = indexed.error().message();
    if (base::Status updated = store_->UpdateDocumentStatus(doc.id, "error", doc.error); !updated) {
      KBLog("ImportDocument failed to update error status doc={} err={}", doc.id,
            updated.error().message());
    }
    out.document = std::move(doc);
    out.status = std::move(indexed);
    return out;
  }
  base::Result<Document> stored_doc = GetDocument(ctx, doc.id);
  if (!stored_doc) {
    out.status = base::Fail(std::move(stored_doc).error());
    return out;
  }
  out.document = std::move(*stored_doc);
  return out;
}

ImportBatchOutcome Service::ImportDocuments(const base::Context& ctx,
                                            const std::vector<ImportRequest>& requests) {
  ImportBatchOutcome out;
  if (requests.empty()) return out;
  out.documents.resize(requests.size());
  std::mutex mu;  // guards next, first_error
  size_t next = 0;
  std::optional<base::Error> first_error;
  {
    std::vector<std::jthread> workers;
    for (int w = 0; w < kImportWorkers; ++w) {
      workers.emplace_back([&] {
        for (;;) {
          size_t i;
          {
            std::lock_guard lock(mu);
            if (next == requests.size()) return;
            i = next++;
          }
          const ImportRequest& r = requests[i];
          ImportOutcome one = ImportDocument(ctx, r.file_path, r.name, r.doc_type);
          // Each worker writes only its own positions.
          out.documents[i] = std::move(one.document);
          if (!one.status) {
            std::lock_guard lock(mu);
            if (!first_error) {
              first_error = base::Error::Wrap(fmt::format("import {}", r.file_path),
                                              std::move(one.status).error());
            }
          }
        }
      });
    }
  }
  if (first_error) out.status = base::Fail(std::move(*first_error));
  return out;
}

}  // namespace desktop::knowledge
