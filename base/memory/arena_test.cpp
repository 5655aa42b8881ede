#include "base/memory/arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace base {
namespace {

struct Piece {
  char* at;
  size_t size;
  char fill;
};

// Writes a distinct byte over every piece, then checks that none was
// overwritten by a later one: pieces must never overlap.
void ExpectDisjoint(const std::vector<Piece>& pieces) {
  for (const Piece& p : pieces) std::memset(p.at, p.fill, p.size);
  for (const Piece& p : pieces) {
    for (size_t i = 0; i < p.size; ++i) {
      ASSERT_EQ(p.at[i], p.fill) << "piece of " << p.size << " bytes overwritten at " << i;
    }
  }
}

TEST(ArenaTest, PiecesAreAlignedAndDisjoint) {
  struct Case {
    size_t first_block;
    size_t max_block;
    std::vector<std::pair<size_t, size_t>> requests;  // bytes, alignment
  };
  const std::vector<Case> cases = {
      // Small pieces filling several growing blocks.
      {64, 1024, {{1, 1}, {7, 8}, {3, 4}, {64, 64}, {100, 16}, {1, 1}, {500, 8}, {900, 4096}}},
      // A piece larger than any block, between small ones.
      {256, 512, {{10, 1}, {5000, 16}, {10, 1}, {300, 8}}},
      // Zero-byte pieces among others.
      {64, 64, {{0, 1}, {8, 8}, {0, 16}, {60, 4}}},
      // Blocks of huge-page size and more.
      {Arena::kHugePage, Arena::kHugePage * 2, {{4096, 64}, {Arena::kHugePage, 64}, {100, 8}}},
  };
  for (const Case& c : cases) {
    Arena arena(c.first_block, c.max_block);
    std::vector<Piece> pieces;
    char fill = 1;
    for (auto [bytes, align] : c.requests) {
      char* at = static_cast<char*>(arena.Allocate(bytes, align));
      ASSERT_NE(at, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(at) % align, 0u) << bytes << " bytes at " << align;
      pieces.push_back({at, bytes, fill++});
    }
    ExpectDisjoint(pieces);
    EXPECT_GE(arena.reserved(), c.first_block);
  }
}

#if defined(__linux__) || defined(_WIN32)
TEST(ArenaTest, HugeBlocksStartOnHugePageBoundaries) {
  // Huge pages back only aligned 2 MiB ranges; a block that starts elsewhere
  // would get none. Each case's first piece starts a block.
  for (size_t size : {Arena::kHugePage, Arena::kHugePage + 1, 3 * Arena::kHugePage}) {
    Arena arena(size, size);
    auto* first = static_cast<char*>(arena.Allocate(1, 1));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % Arena::kHugePage, 0u) << size;
    EXPECT_EQ(arena.reserved() % Arena::kHugePage, 0u) << size;
    // The whole block is usable.
    std::memset(first, 1, arena.reserved());
  }
}
#endif

TEST(ArenaTest, LargePieceKeepsTheCurrentBlockInUse) {
  Arena arena(1024, 1024);
  arena.Allocate(10, 1);
  const size_t before = arena.reserved();
  arena.Allocate(100000, 8);
  EXPECT_EQ(arena.reserved(), before + 100000);
  // The first block still has room: no third block.
  arena.Allocate(10, 1);
  EXPECT_EQ(arena.reserved(), before + 100000);
}

TEST(ArenaTest, CopiesOutliveTheirSource) {
  Arena arena(64, 128);
  std::vector<std::string_view> copies;
  for (int i = 0; i < 50; ++i) {
    std::string source = "text number " + std::to_string(i);
    copies.push_back(arena.Copy(source));
  }
  EXPECT_TRUE(arena.Copy("").empty());
  for (int i = 0; i < 50; ++i) EXPECT_EQ(copies[i], "text number " + std::to_string(i));
}

TEST(ArenaTest, MovedFromArenaStartsOver) {
  Arena first(256, 256);
  std::string_view kept = first.Copy("kept");
  Arena second = std::move(first);
  EXPECT_EQ(first.reserved(), 0u);  // NOLINT(bugprone-use-after-move): reuse is allowed
  // The moved-from arena must not hand out the tail of the block it gave away.
  std::string_view other = first.Copy("overwrite");
  std::string_view more = second.Copy("more");
  EXPECT_EQ(kept, "kept");
  EXPECT_EQ(other, "overwrite");
  EXPECT_EQ(more, "more");
  EXPECT_GT(first.reserved(), 0u);
}

}  // namespace
}  // namespace base
