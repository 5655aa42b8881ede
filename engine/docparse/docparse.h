// Turns a document file into plain text for the model and the knowledge base.
//
// The kind of a document is recognised by its leading bytes first (PDF, RTF,
// ZIP container, OLE compound file) and by its file-name extension second;
// plain text passes through unchanged and everything else is refused with an
// error that carries the "no text layer" sentinel. Apart from the folder of
// SetDataFolder the package keeps no state: any number of calls may run at
// once.
#ifndef ENGINE_DOCPARSE_DOCPARSE_H_
#define ENGINE_DOCPARSE_DOCPARSE_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/error/error.h"

namespace engine::docparse {

// Bounds on what one document may expand to. Archives and compound files can
// claim or decompress to far more than they hold (a "zip bomb"); past a bound
// the reader fails with a kTooLarge error instead of running out of memory.
struct Limits {
  // Most bytes one archive member or compound-file stream may decompress to.
  uint64_t max_member_bytes = uint64_t{256} << 20;
  // Most bytes all members of one document may decompress to together, and the
  // most text one document may yield.
  uint64_t max_document_bytes = uint64_t{512} << 20;
};

// The typed detail of the "no text layer" sentinel. Every error meaning that a
// document has no readable text carries it in its chain, whatever step decided.
struct NoTextLayer {};

// The sentinel itself: the text "no text layer" with the NoTextLayer detail.
base::Error ErrNoTextLayer();

// True when `error` or an error it wraps is the "no text layer" sentinel.
bool IsNoTextLayer(const base::Error& error);

// The program's data folder, below which PDF reading keeps the encoding tables
// of CJK fonts that documents name without embedding them. Windows has no
// such tables: the program carries them and writes them to
// "poppler-data/VERSION" there the first time a PDF is read, and again
// whenever what stands there is not exactly its own tables (pdf_tables.h).
// Without a call they go to the system's temporary folder, as after a call
// with an empty path. Elsewhere the system's poppler-data package holds them
// and the folder is not used. May be called at any time; later reads use the
// new folder.
void SetDataFolder(const std::filesystem::path& folder);

// Receives a document's text while it is read, in order: a PDF's a page at a
// time, any other kind's whole once read. Joined, the pieces are the text the
// read returns but for white space at either end. Returning false stops the
// read, which then fails with a kCanceled error.
using TextSink = std::function<bool(std::string_view piece)>;

// Reads the whole file at `path` and extracts its text. A read failure is
// returned as it is.
base::Result<std::string> ParseDocument(const std::string& path, const Limits& limits = {},
                                        const TextSink& sink = {});

// Extracts the text of a document whose bytes are `data`. `path` gives the
// extension and names the file in messages; the workbook readers read the
// file at `path` again, so it must hold the same bytes.
base::Result<std::string> ExtractText(std::string_view path, std::string_view data,
                                      const Limits& limits = {}, const TextSink& sink = {});

// True when `data` begins with one of the four document signatures. Looks at
// the first eight bytes only, so a prefix of the file will do.
bool NeedsExtraction(std::string_view data);

// True when `data` is valid UTF-8 without zero bytes and at most one byte in
// twenty is a control byte other than tab, line feed, vertical tab, form feed
// and carriage return. Empty data passes.
bool LooksLikePlainText(std::string_view data);

}  // namespace engine::docparse

#endif  // ENGINE_DOCPARSE_DOCPARSE_H_
