// A prefilter for expressions without a literal to look for: a run of
// single-byte classes that every match holds as one contiguous piece (in
// "[0-9]{4}-[0-9]{2}" the whole eleven bytes, each a digit or "-"), read
// from the pattern text, and a scan that tests two of the run's rarest
// positions sixteen bytes at a time before checking the rest.
#ifndef ENGINE_TOOLS_SEARCH_BYTE_CLASS_RUN_H_
#define ENGINE_TOOLS_SEARCH_BYTE_CLASS_RUN_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace engine::tools {

class ByteClassRun {
 public:
  // The longest run the reader keeps; a longer one is cut there.
  static constexpr size_t kMaxLength = 64;

  // The run for `pattern` (RE2 syntax with the default options, already
  // known to compile), or nothing when the pattern uses syntax the reader
  // does not follow (flags, alternation at the top, Unicode classes, ...) or
  // its best run would stop the scan too often to pay. Line feeds are left
  // out of every class: the search matches within lines.
  static std::optional<ByteClassRun> ForPattern(std::string_view pattern);

  // Where the first occurrence of the run in `text` starts, or npos.
  size_t Find(std::string_view text) const;

  size_t size() const { return length_; }
  // True when byte `c` may stand at position `i` of the run.
  bool Admits(size_t i, unsigned char c) const { return (masks_[c] >> i & 1) != 0; }

 private:
  // A position whose class is one range of bytes, tested by the scan.
  struct Anchor {
    size_t offset = 0;
    unsigned char low = 0;
    unsigned char width = 0;  // high - low
  };

  ByteClassRun() = default;
  bool Matches(const char* at) const;

  size_t length_ = 0;
  // Bit i of masks_[c]: byte c may stand at position i.
  std::array<uint64_t, 256> masks_{};
  Anchor first_;
  Anchor second_;
};

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_SEARCH_BYTE_CLASS_RUN_H_
