// Builds small documents in memory for the tests and benchmarks of docparse:
// ZIP archives (libzip), OLE compound files (libgsf, or Windows' structured
// storage) and plain PDF files with text or image pages.
#ifndef ENGINE_DOCPARSE_TESTING_DOCUMENT_MAKERS_H_
#define ENGINE_DOCPARSE_TESTING_DOCUMENT_MAKERS_H_

#include <string>
#include <utility>
#include <vector>

namespace engine::docparse::testing {

// (name, content) in the order they are stored.
using Members = std::vector<std::pair<std::string, std::string>>;

// A ZIP archive holding `members`, deflated (or stored when `store`).
std::string MakeZip(const Members& members, bool store = false);

// An OLE compound file whose root holds `streams`.
std::string MakeCompoundFile(const Members& streams);

// One PDF page: lines of text drawn top to bottom, or (when `image`) only a
// small grey picture and no text at all.
struct PdfPage {
  std::vector<std::string> lines;  // ASCII; drawn in Helvetica
  bool image = false;
};
std::string MakePdf(const std::vector<PdfPage>& pages);

// A file under the temporary folder holding `data`, removed when this goes
// out of scope; its name ends with `suffix`.
class TempFile {
 public:
  TempFile(const std::string& suffix, const std::string& data);
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace engine::docparse::testing

#endif  // ENGINE_DOCPARSE_TESTING_DOCUMENT_MAKERS_H_
