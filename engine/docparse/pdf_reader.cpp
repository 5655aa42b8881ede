// The PDF reader over poppler-cpp: one line per text line in reading order,
// pages separated by an empty line.
#include <fmt/format.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <limits>
#include <memory>
#include <mutex>

#ifdef _WIN32
#include <windows.h>

#include <filesystem>

#include "base/fs/utf8_path.h"
#endif

#include "base/text/trim.h"
#include "engine/docparse/readers.h"

namespace engine::docparse::internal {
namespace {

base::Error PdfError(std::string text) {
  return base::Error(std::move(text), base::ErrorKind::kParse);
}

#ifdef _WIN32
// poppler's encoding data (the CMaps of CJK fonts that carry no Unicode map)
// is looked for in "poppler-data" beside the program, where an installation
// puts it, rather than at the folder compiled into the library, which names
// one on the build machine.
std::string DataDirBesideProgram() {
  std::wstring exe(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n == 0) return "";
    if (n < exe.size()) {
      exe.resize(n);
      break;
    }
    exe.resize(exe.size() * 2);
  }
  // check-paths: wide text
  return base::fs::Utf8FromPath(std::filesystem::path(exe).parent_path() / L"poppler-data");
}
#endif

// poppler reports every oddity of a damaged file on standard error; the
// outcome reaches the caller as an error value instead.
void QuietPoppler() {
  static std::once_flag once;
  std::call_once(once, [] {
    poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
#ifdef _WIN32
    poppler::set_data_dir(DataDirBesideProgram());
#endif
  });
}

// poppler keeps process-wide state (colour management, font caches) that is
// not safe for two documents at once: documents are parsed one at a time.
std::mutex& PopplerMutex() {
  static std::mutex mu;
  return mu;
}

}  // namespace

base::Result<std::string> ParsePDF(const std::string& path, Budget& budget) {
  ASSIGN_OR_RETURN(auto data, ReadWholeFile(path), "open pdf");
  return ParsePDFBytes(data, path, budget);
}

base::Result<std::string> ParsePDFBytes(std::string_view data, std::string_view path,
                                        Budget& budget) {
  if (data.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return base::Fail(
        base::Error::Wrap("open pdf", base::Error("file too large", base::ErrorKind::kTooLarge)));
  }
  QuietPoppler();
  std::lock_guard lock(PopplerMutex());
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
