// A read-only ZIP archive over bytes in memory (libzip), with members in the
// order of the central directory and reads counted against a Budget.
#ifndef ENGINE_DOCPARSE_ZIP_ARCHIVE_H_
#define ENGINE_DOCPARSE_ZIP_ARCHIVE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "engine/docparse/budget.h"

struct zip;

namespace engine::docparse::internal {

class ZipArchive {
 public:
  struct Member {
    std::string name;   // as stored, byte for byte
    uint64_t size = 0;  // uncompressed size as the directory claims it
  };

  // Opens the archive over `data`, which must outlive it. The error text is
  // libzip's.
  static base::Result<ZipArchive> Open(std::string_view data);

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  const std::vector<Member>& members() const { return members_; }
  // The index of the first member named exactly `name`.
  std::optional<size_t> Find(std::string_view name) const;

  // Hands member `index` to `sink` in decompressed chunks. Fails when the
  // member cannot be opened (kIo) or does not decompress (kParse), when
  // `sink` fails, and with kTooLarge past the budget's bounds.
  base::Status Stream(size_t index, Budget& budget,
                      const std::function<base::Status(std::string_view)>& sink);
  // The whole member, or its first `max_bytes` bytes.
  base::Result<std::string> Read(size_t index, Budget& budget,
                                 size_t max_bytes = static_cast<size_t>(-1));

 private:
  struct Closer {
    void operator()(zip* z) const;
  };
  explicit ZipArchive(zip* z);

  std::unique_ptr<zip, Closer> zip_;
  std::vector<Member> members_;
};

}  // namespace engine::docparse::internal

#endif  // ENGINE_DOCPARSE_ZIP_ARCHIVE_H_
