// The format readers behind the dispatch, one per document kind. Each returns
// the document's trimmed text, or an error; an error that means "this document
// has no readable text" carries the NoTextLayer sentinel.
#ifndef ENGINE_DOCPARSE_READERS_H_
#define ENGINE_DOCPARSE_READERS_H_

#include <string>
#include <string_view>

#include "base/error/error.h"
#include "engine/docparse/budget.h"
#include "engine/docparse/docparse.h"

namespace engine::docparse::internal {

class ZipArchive;

// "no text layer: <what>", wrapping the sentinel.
base::Error NoText(std::string what);

// Reads a whole file; the error text is "open <path>: <reason>" or
// "read <path>: <reason>".
base::Result<std::string> ReadWholeFile(const std::string& path);

std::string StripHTML(std::string_view html);
// The text of an HTML file or EPUB chapter as UTF-8: its bytes decoded by the
// charset it declares or the one sniffed from its bytes, then stripped.
std::string HtmlText(std::string_view html);

// The error of a read its TextSink stopped.
base::Error Stopped();

// The PDF reader hands each page's text to `sink` (when set) once read.
base::Result<std::string> ParsePDFBytes(std::string_view data, std::string_view path,
                                        Budget& budget, const TextSink& sink = {});
base::Result<std::string> ParseRTF(std::string_view data, Budget& budget);

// Where a workbook found in a ZIP container is read from: the file at `path`
// again, as the dispatch reads it, or `data` itself (for callers without a
// file, such as the fuzz targets).
enum class WorkbookSource { kPath, kData };

base::Result<std::string> ParseZipContainer(std::string_view path, std::string_view data,
                                            Budget& budget,
                                            WorkbookSource workbook = WorkbookSource::kPath);
base::Result<std::string> ParseDOCX(std::string_view data, Budget& budget);
base::Result<std::string> ParsePPTX(std::string_view data, Budget& budget);
base::Result<std::string> ParseXLSX(const std::string& path, Budget& budget);
base::Result<std::string> ParseXLSXBytes(std::string_view data, Budget& budget);
base::Result<std::string> ParseODF(ZipArchive& archive, Budget& budget);
base::Result<std::string> ParseEPUB(ZipArchive& archive, Budget& budget);
std::string ArchiveListing(const ZipArchive& archive);

base::Result<std::string> ParseLegacyOffice(std::string_view path, std::string_view data,
                                            Budget& budget);
// The legacy Office readers, over the compound file (compound_file.h).
base::Result<std::string> ExtractWordDoc(std::string_view data, Budget& budget);
base::Result<std::string> ExtractXLS(std::string_view data, Budget& budget);
// `ext` names the file in the message when there is no text.
base::Result<std::string> ExtractPPT(std::string_view ext, std::string_view data, Budget& budget);
std::string BestEffortText(std::string_view data);
// The text atoms of a legacy PowerPoint file; empty when there are none or
// the file cannot be walked.
std::string PowerPointAtomText(std::string_view data, Budget& budget);

}  // namespace engine::docparse::internal

#endif  // ENGINE_DOCPARSE_READERS_H_
