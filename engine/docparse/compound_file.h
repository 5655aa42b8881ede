// A read-only OLE compound file over bytes in memory (libgsf, or Windows'
// structured storage), giving whole root-level streams by name with their
// sizes counted against a Budget. A damaged container fails to open with
// kParse, its text starting "compound file: ".
#ifndef ENGINE_DOCPARSE_COMPOUND_FILE_H_
#define ENGINE_DOCPARSE_COMPOUND_FILE_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error/error.h"
#include "engine/docparse/budget.h"

namespace engine::docparse::internal {

class CompoundFile {
 public:
  // Opens the container over `data`, which must outlive it.
  static base::Result<CompoundFile> Open(std::string_view data);

  CompoundFile(CompoundFile&&) noexcept;
  CompoundFile& operator=(CompoundFile&&) noexcept;
  ~CompoundFile();

  // The stream `name` at the root, or nullopt when there is none. Fails with
  // kTooLarge past the budget's bounds and kIo when the stream cannot be read.
  base::Result<std::optional<std::string>> ReadStream(const std::string& name, Budget& budget);

 private:
  struct Objects;
  explicit CompoundFile(std::unique_ptr<Objects> objects);
  std::unique_ptr<Objects> objects_;
};

}  // namespace engine::docparse::internal

#endif  // ENGINE_DOCPARSE_COMPOUND_FILE_H_
