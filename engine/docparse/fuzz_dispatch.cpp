// The extraction's entry point as the tools call it: the first byte picks the
// file's extension, the rest are its bytes, written to a file of that name
// (the PDF and workbook readers read the file again). Extraction never
// crashes, and what it returns is valid UTF-8.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text/utf8.h"
#include "engine/docparse/docparse.h"
#include "engine/docparse/fuzz_lsan_suppressions.h"

namespace {

std::string folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char name[] = "/tmp/zk_dispatch_fuzz_XXXXXX";
  if (mkdtemp(name) == nullptr) std::abort();
  folder = name;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine::docparse;
  static constexpr const char* kNames[] = {"a.pdf",  "a.docx", "a.xlsx", "a.pptx", "a.doc",
                                           "a.xls",  "a.ppt",  "a.rtf",  "a.odt",  "a.epub",
                                           "a.html", "a.txt",  "a.csv",  "a.zip",  "a"};
  if (size == 0) return 0;
  const std::string path = folder + "/" + kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
  std::fclose(file);
  Limits limits;
  limits.max_member_bytes = 4 << 20;
  limits.max_document_bytes = 8 << 20;
  auto text = ExtractText(path, bytes, limits);
  unlink(path.c_str());
  if (text && !base::text::IsValidUtf8(*text)) {
    std::fprintf(stderr, "extracted text is not UTF-8\n");
    std::abort();
  }
  return 0;
}
