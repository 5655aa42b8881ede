// Files built into the executable (skill folders, release notes, the web
// page). cmake/embed.cmake turns a set of files into a generated source that
// defines a function returning them as a FileSet; the bytes live in the
// program's read-only data for its whole run, so views into them never dangle.
#ifndef BASE_EMBED_EMBED_H_
#define BASE_EMBED_EMBED_H_

#include <cstddef>
#include <span>
#include <string_view>

namespace base::embed {

// One embedded file. Plain data so that generated tables need no code to run
// before main.
struct File {
  const char* path;            // relative to the embedding root, "/" between parts
  const unsigned char* bytes;  // followed by one NUL not counted in size
  size_t size;

  std::string_view Path() const { return path; }
  std::string_view Data() const { return {reinterpret_cast<const char*>(bytes), size}; }
};

// The files of one embedding, sorted by path in byte order.
class FileSet {
 public:
  constexpr FileSet() = default;
  constexpr explicit FileSet(std::span<const File> files) : files_(files) {}

  std::span<const File> files() const { return files_; }
  bool empty() const { return files_.empty(); }
  size_t size() const { return files_.size(); }

  // The file stored under exactly `path`, or nullptr.
  const File* Find(std::string_view path) const;

 private:
  std::span<const File> files_;
};

}  // namespace base::embed

#endif  // BASE_EMBED_EMBED_H_
