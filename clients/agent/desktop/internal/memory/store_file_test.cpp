// A store's file as Windows users meet it: a second handle on the same file,
// another program holding a side file open, names that differ only in case,
// and folders past the old 260-character path limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/fs/utf8_path.h"
#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/internal/memory/fact_store.h"
#include "clients/agent/desktop/internal/memory/store_test_util.h"

namespace desktop::memory {
namespace {

namespace fs = std::filesystem;
using ::base::testing::IsOk;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

Fact MakeFact(const std::string& predicate, const std::string& object) {
  Fact f;
  f.category = "preference";
  f.subject = "User";
  f.predicate = predicate;
  f.object = object;
  return f;
}

class StoreFileTest : public ::testing::Test {
 protected:
  std::unique_ptr<FactStore> Open(const fs::path& path) {
    auto store = NewFactStore(path, StoreOptions{});
    EXPECT_THAT(store, IsOk()) << path.string();
    return store ? std::move(*store) : nullptr;
  }

  // The objects of every stored fact, sorted.
  std::vector<std::string> Objects(FactStore& store) {
    auto all = store.ExportAll(ctx_);
    EXPECT_THAT(all, IsOk());
    std::vector<std::string> out;
    if (all) {
      for (const Fact& f : *all) out.push_back(f.object);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // The side files SQLite keeps beside the database that are there now.
  static std::vector<std::string> SideFiles(const fs::path& db) {
    std::vector<std::string> found;
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      if (fs::exists(db.string() + suffix)) found.push_back(suffix);
    }
    return found;
  }

  testing::TempFolder folder_;
  base::Context ctx_;
};

TEST_F(StoreFileTest, TwoHandlesShareTheFileAndTheLastCloseRemovesTheSideFiles) {
  const fs::path path = folder_.path() / "memory" / "facts.db";
  auto first = Open(path);
  auto second = Open(path);
  ASSERT_TRUE(first && second);
  ASSERT_THAT(first->Add(ctx_, MakeFact("likes", "tea")), IsOk());
  EXPECT_THAT(Objects(*second), ElementsAre("tea"));
  ASSERT_THAT(second->Add(ctx_, MakeFact("reads", "novels")), IsOk());
  EXPECT_THAT(Objects(*first), ElementsAre("novels", "tea"));
  EXPECT_THAT(SideFiles(path), Contains("-wal"));

  ASSERT_THAT(first->Close(), IsOk());
  ASSERT_THAT(second->Add(ctx_, MakeFact("plays", "chess")), IsOk());
  ASSERT_THAT(second->Close(), IsOk());
  EXPECT_THAT(SideFiles(path), IsEmpty());

  auto again = Open(path);
  ASSERT_TRUE(again);
  EXPECT_THAT(Objects(*again), ElementsAre("chess", "novels", "tea"));
}

TEST_F(StoreFileTest, WritersOnTwoHandlesTakeTurnsAndLoseNothing) {
  const fs::path path = folder_.path() / "facts.db";
  auto first = Open(path);
  auto second = Open(path);
  ASSERT_TRUE(first && second);
  constexpr int kEach = 25;
  auto write = [&](FactStore* store, const std::string& prefix) {
    for (int i = 0; i < kEach; ++i) {
      const std::string n = prefix + std::to_string(i);
      EXPECT_THAT(store->Add(ctx_, MakeFact("p" + n, "o" + n)), IsOk()) << n;
    }
  };
  std::thread one(write, first.get(), "a");
  std::thread two(write, second.get(), "b");
  one.join();
  two.join();
  EXPECT_EQ(Objects(*first).size(), 2u * kEach);
  EXPECT_EQ(Objects(*second).size(), 2u * kEach);
}

// A backup program or a virus scanner may hold the write-ahead log open while
// the store closes (on Windows the log then cannot be removed).
TEST_F(StoreFileTest, ASideFileHeldOpenByAnotherProgramLosesNoWrites) {
  const fs::path path = folder_.path() / "facts.db";
  {
    auto store = Open(path);
    ASSERT_TRUE(store);
    ASSERT_THAT(store->Add(ctx_, MakeFact("likes", "tea")), IsOk());
    std::ifstream held(path.string() + "-wal", std::ios::binary);
    ASSERT_TRUE(held.is_open());
    EXPECT_THAT(store->Close(), IsOk());
    auto during = Open(path);
    ASSERT_TRUE(during);
    EXPECT_THAT(Objects(*during), ElementsAre("tea"));
    ASSERT_THAT(during->Add(ctx_, MakeFact("reads", "novels")), IsOk());
    EXPECT_THAT(during->Close(), IsOk());
  }
  auto after = Open(path);
  ASSERT_TRUE(after);
  EXPECT_THAT(Objects(*after), ElementsAre("novels", "tea"));
}

TEST_F(StoreFileTest, NamesDifferingOnlyInCase) {
  auto upper = Open(folder_.path() / "Facts.db");
  auto lower = Open(folder_.path() / "facts.db");
  ASSERT_TRUE(upper && lower);
  ASSERT_THAT(upper->Add(ctx_, MakeFact("likes", "tea")), IsOk());
#ifdef _WIN32
  // One file on Windows: both names reach the same store.
  EXPECT_THAT(Objects(*lower), ElementsAre("tea"));
#else
  EXPECT_THAT(Objects(*lower), IsEmpty());
#endif
}

TEST_F(StoreFileTest, FolderPastTheOldPathLimit) {
  fs::path dir = folder_.path();
  for (int i = 0; i < 6; ++i)
    dir /= base::fs::PathFromUtf8("folder-" + std::to_string(i) + std::string(50, 'x'));
  const fs::path path = dir / "facts.db";
  ASSERT_GT(path.string().size(), 300u);
  {
    auto store = Open(path);
    ASSERT_TRUE(store);
    ASSERT_THAT(store->Add(ctx_, MakeFact("likes", "tea")), IsOk());
    ASSERT_THAT(store->Close(), IsOk());
  }
  EXPECT_THAT(SideFiles(path), IsEmpty());
  auto again = Open(path);
  ASSERT_TRUE(again);
  EXPECT_THAT(Objects(*again), ElementsAre("tea"));
}

}  // namespace
}  // namespace desktop::memory
