// The encoding tables poppler reads for CJK fonts (pdf_data.h) as files in a
// folder of the program's own: one folder per version of the tables, named
// after a digest of the archive that carries them, looked at before each use
// and written again whenever what is there is not exactly the program's own.
#ifndef ENGINE_DOCPARSE_PDF_TABLES_H_
#define ENGINE_DOCPARSE_PDF_TABLES_H_

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto/sha256.h"
#include "base/error/error.h"

namespace engine::docparse::internal {

class PdfTables {
 public:
  // The tables of `archive`, a ZIP archive with one member per table named
  // as below poppler's data folder ("cMap/Adobe-GB1/UniGB-UCS2-H"); it must
  // outlive the object. Every member is read once, for its digest.
  static base::Result<PdfTables> FromArchive(std::string_view archive);

  // Sixteen hexadecimal digits of the archive's digest: the name of this
  // version's folder.
  const std::string& version() const { return version_; }

  // Makes `root` hold this version's tables, whole and byte for byte as the
  // archive has them, and returns their folder, `root`/version():
  //  - `root` must be a folder itself: a link, junction or file there is
  //    removed (what a link names is left alone) and a folder made;
  //  - a version folder holding a link anywhere, missing a table, holding
  //    anything else, or a table of another size or digest is removed
  //    (links removed, never followed) and written again whole under a
  //    temporary name, then renamed into place;
  //  - everything else in `root` goes once the tables are whole: older
  //    versions, and temporaries a writer left when it died.
  // Writers in several processes take turns through the lock file
  // `root`/.lock, so a temporary found while holding it is a dead writer's.
  // The tables are read for their digests when first looked at and again
  // only when a size or a time of last write changes. Calls on one object
  // must not overlap.
  base::Result<std::filesystem::path> Install(const std::filesystem::path& root);

 private:
  struct Table {
    std::string name;  // "/" between parts
    uint64_t size = 0;
    base::crypto::Sha256Digest digest{};
  };
  // What a table's file looked like when it was last found whole.
  struct Stamp {
    uint64_t size = 0;
    std::filesystem::file_time_type written;
    bool operator==(const Stamp&) const = default;
  };

  PdfTables() = default;

  // Whether `dir` holds exactly the tables (nothing less, nothing more, no
  // link), remembering their stamps when it does.
  bool Holds(const std::filesystem::path& dir);
  base::Status Write(const std::filesystem::path& dir) const;

  std::string_view archive_;
  std::string version_;
  std::vector<Table> tables_;      // sorted by name
  std::set<std::string> folders_;  // the folders they sit in: "cMap", "cMap/Adobe-GB1", ...
  // The folder last found whole, and its tables' stamps in tables_' order.
  std::filesystem::path checked_;
  std::vector<Stamp> stamps_;
};

}  // namespace engine::docparse::internal

#endif  // ENGINE_DOCPARSE_PDF_TABLES_H_
