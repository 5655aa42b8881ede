// The PDF reader over poppler-cpp: one line per text line in reading order,
// pages separated by an empty line.
#include <fmt/format.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <limits>
#include <memory>
#include <mutex>

#include "base/text/trim.h"
#include "engine/docparse/pdf_data.h"
#include "engine/docparse/readers.h"

namespace engine::docparse::internal {
namespace {

base::Error PdfError(std::string text) {
  return base::Error(std::move(text), base::ErrorKind::kParse);
}

// poppler reports every oddity of a damaged file on standard error; the
// outcome reaches the caller as an error value instead.
void QuietPoppler() {
  static std::once_flag once;
  std::call_once(
      once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

// poppler keeps process-wide state (colour management, font caches) that is
// not safe for two documents at once: documents are parsed one at a time.
std::mutex& PopplerMutex() {
  static std::mutex mu;
  return mu;
}

}  // namespace

base::Result<std::string> ParsePDFBytes(std::string_view data, std::string_view path,
                                        Budget& budget, const TextSink& sink) {
  if (data.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return base::Fail(
        base::Error::Wrap("open pdf", base::Error("file too large", base::ErrorKind::kTooLarge)));
  }
  QuietPoppler();
  std::lock_guard lock(PopplerMutex());
  // No document is open here, so poppler takes the folder: it reads its
  // encoding data afresh whenever a document opens with none other open.
  poppler::set_data_dir(PdfDataDir());
  try {
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
    if (!doc)
      return base::Fail(base::Error::Wrap("open pdf", PdfError("not a readable PDF document")));
    if (doc->is_locked()) {
      return base::Fail(base::Error::Wrap("open pdf", PdfError("document is password-protected")));
    }
    std::string text;
    int pages = doc->pages();
    for (int i = 0; i < pages; ++i) {
      const size_t page_start = text.size();
      std::unique_ptr<poppler::page> page(doc->create_page(i));
      if (!page) {
        return base::Fail(base::Error::Wrap(fmt::format("extract page {}", i + 1),
                                            PdfError("page cannot be loaded")));
      }
      poppler::byte_array utf8 =
          page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
      std::string_view page_text(utf8.data(), utf8.size());
      bool any_line = false;
      while (!page_text.empty()) {
        size_t eol = page_text.find('\n');
        std::string_view line = page_text.substr(0, eol);
        page_text.remove_prefix(eol == std::string_view::npos ? page_text.size() : eol + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A form feed marks the end of the page in poppler's text, not a line.
        if (line == "\f") continue;
        any_line = true;
        if (line.empty()) continue;
        if (!text.empty()) text.push_back('\n');
        text.append(line);
      }
      if (any_line && i + 1 < pages) text.push_back('\n');
      if (text.size() > budget.max_text()) return base::Fail(budget.TextTooLarge());
      if (sink && !sink(std::string_view(text).substr(page_start))) return base::Fail(Stopped());
    }
    std::string trimmed(base::text::TrimSpace(text));
    if (trimmed.empty())
      return base::Fail(NoText(fmt::format("no text extracted from pdf: {}", path)));
    return trimmed;
  } catch (const std::exception& e) {
    return base::Fail(base::Error::Wrap("open pdf", PdfError(e.what())));
  }
}

}  // namespace engine::docparse::internal
