// An arena: memory handed out in pieces from a few large blocks and given
// back all at once, when the arena is destroyed.
//
// For data that is built once and kept whole, such as a search corpus of
// many small strings and vectors: it costs a handful of allocations instead
// of one per item, no per-item header, and no copying as it grows. Blocks
// double from `first_block` bytes up to `max_block`; a piece larger than that
// gets a block of its own. Blocks of 2 MiB or more sit on 2 MiB boundaries
// and, where the system offers it, ask to be backed by huge pages, so filling
// a few hundred megabytes takes a few hundred page faults instead of a
// hundred thousand. An arena is used by one thread at a time.
#ifndef BASE_MEMORY_ARENA_H_
#define BASE_MEMORY_ARENA_H_

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

namespace base {

class Arena {
 public:
  static constexpr size_t kHugePage = size_t{2} << 20;

  explicit Arena(size_t first_block = size_t{64} << 10, size_t max_block = size_t{32} << 20);
  // A moved-from arena is empty and may be used again.
  Arena(Arena&& other) noexcept;
  Arena& operator=(Arena&& other) noexcept;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() = default;

  // `bytes` uninitialised bytes aligned to `align`, a power of two of at
  // most 4096. Never null.
  void* Allocate(size_t bytes, size_t align = alignof(std::max_align_t));

  // Room for `n` objects of a trivially copyable type, uninitialised.
  template <typename T>
  T* AllocateArray(size_t n) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    return static_cast<T*>(Allocate(n * sizeof(T), alignof(T)));
  }

  // A copy of `text` kept by the arena.
  std::string_view Copy(std::string_view text) {
    if (text.empty()) return {};
    char* to = AllocateArray<char>(text.size());
    std::memcpy(to, text.data(), text.size());
    return {to, text.size()};
  }

  // Bytes of the blocks taken from the system.
  size_t reserved() const { return reserved_; }

 private:
  struct BlockDeleter {
    size_t size;
    void operator()(char* block) const;
  };
  using Block = std::unique_ptr<char[], BlockDeleter>;
  static Block NewBlock(size_t size);

  std::vector<Block> blocks_;
  char* free_ = nullptr;  // the unused tail of the newest block
  size_t left_ = 0;       // its length
  size_t next_block_;
  size_t max_block_;
  size_t reserved_ = 0;
};

}  // namespace base

#endif  // BASE_MEMORY_ARENA_H_
