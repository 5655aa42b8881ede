#include "base/memory/arena.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace base {
namespace {

// Blocks are at least page-aligned, so any piece alignment up to a page holds.
constexpr size_t kBlockAlign = 4096;

size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

}  // namespace

Arena::Arena(size_t first_block, size_t max_block)
    : next_block_(std::max<size_t>(first_block, 64)),
      max_block_(std::max(max_block, next_block_)) {}

Arena::Arena(Arena&& other) noexcept
    : blocks_(std::move(other.blocks_)),
      free_(std::exchange(other.free_, nullptr)),
      left_(std::exchange(other.left_, 0)),
      next_block_(other.next_block_),
      max_block_(other.max_block_),
      reserved_(std::exchange(other.reserved_, 0)) {
  other.blocks_.clear();
}

Arena& Arena::operator=(Arena&& other) noexcept {
  if (this != &other) {
    blocks_ = std::move(other.blocks_);
    other.blocks_.clear();
    free_ = std::exchange(other.free_, nullptr);
    left_ = std::exchange(other.left_, 0);
    next_block_ = other.next_block_;
    max_block_ = other.max_block_;
    reserved_ = std::exchange(other.reserved_, 0);
  }
  return *this;
}

void Arena::BlockDeleter::operator()(char* block) const {
#if defined(__linux__)
  if (size >= kHugePage) {
    munmap(block, size);
    return;
  }
#elif defined(_WIN32)
  if (size >= kHugePage) {
    ::VirtualFree(block, 0, MEM_RELEASE);
    return;
  }
#endif
  ::operator delete[](block, std::align_val_t{kBlockAlign});
}

Arena::Block Arena::NewBlock(size_t size) {
#if defined(__linux__)
  if (size >= kHugePage) {
    size = RoundUp(size, kHugePage);
    // Mapped one huge page larger, then trimmed to a huge-page boundary at
    // both ends: the kernel only backs aligned 2 MiB ranges with huge pages.
    const size_t mapped = size + kHugePage;
    void* at = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    auto* start = static_cast<char*>(at);
    const auto address = reinterpret_cast<uintptr_t>(start);
    char* aligned = start + (RoundUp(address, kHugePage) - address);
    if (aligned != start) munmap(start, static_cast<size_t>(aligned - start));
    const size_t tail = mapped - size - static_cast<size_t>(aligned - start);
    if (tail != 0) munmap(aligned + size, tail);
    // Only advice: a kernel without transparent huge pages uses small ones.
    madvise(aligned, size, MADV_HUGEPAGE);
    return Block(aligned, BlockDeleter{size});
  }
#elif defined(_WIN32)
  if (size >= kHugePage) {
    size = RoundUp(size, kHugePage);
    // Large pages need a privilege users lack, so the block gets small ones,
    // committed as they are touched and given back whole when it goes. It
    // still starts on a huge-page boundary: a reservation cannot be trimmed,
    // so a larger one shows where such a boundary lies, is given back and
    // the aligned range inside it is taken; another thread may take that
    // range in between, and then it is tried again.
    for (int attempt = 0; attempt < 64; ++attempt) {
      void* probe = ::VirtualAlloc(nullptr, size + kHugePage, MEM_RESERVE, PAGE_NOACCESS);
      if (probe == nullptr) throw std::bad_alloc();
      const auto address = reinterpret_cast<uintptr_t>(probe);
      ::VirtualFree(probe, 0, MEM_RELEASE);
      void* at = ::VirtualAlloc(reinterpret_cast<void*>(RoundUp(address, kHugePage)), size,
                                MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
      if (at != nullptr) return Block(static_cast<char*>(at), BlockDeleter{size});
    }
    throw std::bad_alloc();
  }
#endif
  return Block(static_cast<char*>(::operator new[](size, std::align_val_t{kBlockAlign})),
               BlockDeleter{size});
}

void* Arena::Allocate(size_t bytes, size_t align) {
  auto padding = [&](const char* at) {
    return static_cast<size_t>(-reinterpret_cast<uintptr_t>(at) & (align - 1));
  };
  if (free_ != nullptr && padding(free_) + bytes <= left_) {
    char* piece = free_ + padding(free_);
    left_ -= static_cast<size_t>(piece + bytes - free_);
    free_ = piece + bytes;
    return piece;
  }
  const size_t need = std::max<size_t>(bytes, 1);
  if (need > next_block_) {
    // A piece of its own size; the newest block's tail stays in use.
    Block block = NewBlock(need);
    reserved_ += block.get_deleter().size;
    char* piece = block.get();
    blocks_.push_back(std::move(block));
    return piece;
  }
  Block block = NewBlock(next_block_);
  reserved_ += block.get_deleter().size;
  free_ = block.get() + bytes;
  left_ = block.get_deleter().size - bytes;
  char* piece = block.get();
  blocks_.push_back(std::move(block));
  next_block_ = std::min(next_block_ * 2, max_block_);
  return piece;
}

}  // namespace base
