// Extraction time of document text: a 50-page PDF against the pdftotext
// program on the same file, and a large DOCX and XLSX. The documents are
// generated at start-up.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/docparse/docparse.h"
#include "engine/docparse/testing/document_makers.h"

extern char** environ;

namespace {

using engine::docparse::testing::MakePdf;
using engine::docparse::testing::MakeZip;
using engine::docparse::testing::PdfPage;
using engine::docparse::testing::TempFile;

constexpr int kPdfPages = 50;
constexpr int kDocxParagraphs = 20000;
constexpr int kXlsxRows = 50000;

std::string Sentence(int i) {
  return fmt::format("Line {} of the revision notes: cells, energy, enzymes and membranes {}.", i,
                     i * 7);
}

const TempFile& Pdf() {
  static const auto* file = [] {
    std::vector<PdfPage> pages(kPdfPages);
    for (int p = 0; p < kPdfPages; ++p) {
      for (int l = 0; l < 50; ++l) pages[p].lines.push_back(Sentence(p * 50 + l));
    }
    return new TempFile(".pdf", MakePdf(pages));
  }();
  return *file;
}

// One page: pdftotext's process start-up, to set against its 50-page time.
const TempFile& OnePagePdf() {
  static const auto* file = new TempFile(".pdf", MakePdf({PdfPage{{Sentence(0)}}}));
  return *file;
}

const TempFile& Docx() {
  static const auto* file = [] {
    std::string body;
    for (int i = 0; i < kDocxParagraphs; ++i) {
      body += "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Paragraph " + std::to_string(i) +
              "</w:t></w:r><w:r><w:t xml:space=\"preserve\"> " + Sentence(i) + "</w:t></w:r></w:p>";
    }
    std::string xml = "<?xml version=\"1.0\"?><w:document xmlns:w=\"urn:w\"><w:body>" + body +
                      "</w:body></w:document>";
    return new TempFile(".docx",
                        MakeZip({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", xml}}));
  }();
  return *file;
}

const TempFile& Xlsx() {
  static const auto* file = [] {
    std::string strings = "<sst>";
    for (int i = 0; i < 1000; ++i) strings += "<si><t>Student " + std::to_string(i) + "</t></si>";
    strings += "</sst>";
    std::string sheet = "<worksheet><sheetData>";
    for (int r = 1; r <= kXlsxRows; ++r) {
      sheet += fmt::format(
          "<row r=\"{0}\"><c r=\"A{0}\" t=\"s\"><v>{1}</v></c><c r=\"B{0}\"><v>{2}</v></c>"
          "<c r=\"C{0}\"><v>{3}</v></c><c r=\"D{0}\" t=\"b\"><v>1</v></c>"
          "<c r=\"E{0}\" t=\"str\"><f>A{0}&amp;\"!\"</f><v>done</v></c></row>",
          r, r % 1000, r * 3, r * 0.25);
    }
    sheet += "</sheetData></worksheet>";
    return new TempFile(".xlsx", MakeZip({{"xl/workbook.xml", "<workbook/>"},
                                          {"xl/sharedStrings.xml", strings},
                                          {"xl/worksheets/sheet1.xml", sheet}}));
  }();
  return *file;
}

void Extract(benchmark::State& state, const TempFile& file) {
  size_t bytes = 0;
  for (auto _ : state) {
    auto text = engine::docparse::ParseDocument(file.path());
    if (!text) {
      state.SkipWithError(text.error().message().c_str());
      return;
    }
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["text_bytes"] = static_cast<double>(bytes);
}

void BM_Pdf50Pages_Docparse(benchmark::State& state) { Extract(state, Pdf()); }

// A file through the pdftotext program (process start included).
void RunPdftotext(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    std::vector<std::string> args = {"pdftotext", "-q", "-enc", "UTF-8", path, "/dev/null"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "pdftotext", nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("pdftotext is not installed (apt-get install poppler-utils)");
      return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("pdftotext failed");
      return;
    }
  }
}

void BM_Pdf50Pages_Pdftotext(benchmark::State& state) { RunPdftotext(state, Pdf().path()); }
void BM_Pdf1Page_Pdftotext(benchmark::State& state) { RunPdftotext(state, OnePagePdf().path()); }
void BM_Pdf1Page_Docparse(benchmark::State& state) { Extract(state, OnePagePdf()); }

void BM_LargeDocx(benchmark::State& state) { Extract(state, Docx()); }
void BM_LargeXlsx(benchmark::State& state) { Extract(state, Xlsx()); }

BENCHMARK(BM_Pdf50Pages_Docparse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pdf50Pages_Pdftotext)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pdf1Page_Docparse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pdf1Page_Pdftotext)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LargeDocx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeXlsx)->Unit(benchmark::kMillisecond);

}  // namespace
