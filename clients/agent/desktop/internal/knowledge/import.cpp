// Importing files: the copy into the document's folder, the record, and the
// indexing run; three imports at a time for a list.
#include <mutex>
#include <optional>
#include <thread>

#include "base/fs/directories.h"
#include "base/fs/io.h"
#include "base/fs/open_file.h"
#include "base/fs/path_error.h"
#include "base/fs/remove_all.h"
#include "base/fs/utf8_path.h"
#include "base/uuid/uuid.h"
#include "clients/agent/desktop/internal/knowledge/document_files.h"
#include "clients/agent/desktop/internal/knowledge/kb_log.h"
#include "clients/agent/desktop/internal/knowledge/service.h"
#include "clients/agent/desktop/internal/knowledge/writable_file.h"

namespace desktop::knowledge {
namespace {

namespace stdfs = std::filesystem;

constexpr int kImportWorkers = 3;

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
  const stdfs::path source_path = base::fs::PathFromUtf8(from);
  // Non-blocking, so that opening a FIFO with no writer returns at once; only
  // a regular file is copied (a device such as /dev/zero never ends).
  base::Result<base::fs::ScopedFd> source =
      base::fs::OpenForReading(source_path, {.nonblocking = true});
  if (!source) return base::Fail(base::Error::Wrap("open source", std::move(source).error()));
  base::Result<base::fs::FileType> type = base::fs::TypeOfOpenFile(source->get());
  if (!type) {
    return base::Fail(base::Error::Wrap(
        "open source", base::fs::PathError("stat", source_path, base::fs::ErrnoOf(type.error()))));
  }
  if (*type != base::fs::FileType::kRegular) {
    return base::Fail(fmt::format("open source: {}: not a regular file", from),
                      base::ErrorKind::kInvalidArgument);
  }
  const auto too_large = [&] {
    return base::Error(fmt::format("{}: file is larger than the import limit of {} bytes", from,
                                   options_.max_import_bytes),
                       base::ErrorKind::kTooLarge);
  };
  std::error_code size_error;
  const uintmax_t size = stdfs::file_size(source_path, size_error);
  if (!size_error && size > static_cast<uintmax_t>(options_.max_import_bytes)) {
    return base::Fail(base::Error::Wrap("copy file", too_large()));
  }
  base::Result<WritableFile> dest = WritableFile::Open(to, WritableFile::Mode::kReplace);
  if (!dest) return base::Fail(base::Error::Wrap("create dest", std::move(dest).error()));
  // The size is checked again while copying: the file may grow meanwhile.
  constexpr size_t kPiece = size_t{1} << 20;
  int64_t copied = 0;
  for (;;) {
    base::Result<std::string> piece = base::fs::ReadAll(source->get(), kPiece);
    if (!piece) {
      return base::Fail(base::Error::Wrap(
          "copy file", base::fs::PathError("read", source_path, base::fs::ErrnoOf(piece.error()))));
    }
    copied += static_cast<int64_t>(piece->size());
    if (copied > options_.max_import_bytes) {
      return base::Fail(base::Error::Wrap("copy file", too_large()));
    }
    if (base::Status written = base::fs::WriteAll(dest->fd(), *piece); !written) {
      return base::Fail(base::Error::Wrap(
          "copy file", base::fs::PathError("write", to, base::fs::ErrnoOf(written.error()))));
    }
    if (piece->size() < kPiece) break;
  }
  if (base::Status closed = dest->Close(); !closed) {
    return base::Fail(base::Error::Wrap(
        "close dest", base::fs::PathError("close", to, base::fs::ErrnoOf(closed.error()))));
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
  const stdfs::path stored = dir / base::fs::PathFromUtf8(StoredName(file_path));
  doc.storage_path = base::fs::Utf8FromPath(stored);
  if (base::Status copied = CopySource(file_path, stored); !copied) {
    // No record names the folder yet: the part copied goes now, not at the
    // next start (on a full disk it holds the space the user must free).
    (void)base::fs::RemoveAll(dir);
    out.status = std::move(copied);
    return out;
  }
  if (base::Status created = store_->CreateDocument(doc); !created) {
    if (base::Result<std::optional<Document>> recorded = store_->GetDocument(doc.id);
        recorded && !recorded->has_value()) {
      (void)base::fs::RemoveAll(dir);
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
