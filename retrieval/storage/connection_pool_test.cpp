// The read pool: its bound on open connections, its idle list and closing.
#include "retrieval/storage/connection_pool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <optional>
#include <thread>

#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"

namespace retrieval::storage {
namespace {

using ::base::testing::IsOk;
using ::testing::Not;

// Opens pools on a database file inside a scratch directory that belongs to the fixture.
class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = temp_dir_.path(); }

  std::unique_ptr<ConnectionPool> Open(int max_open, int max_idle) {
    auto pool =
        ConnectionPool::Open(dir_ / "db.sqlite", {.max_open = max_open, .max_idle = max_idle});
    // An ASSERT cannot be used in a function that returns a value, so a failed open is recorded
    // here and null is returned.
    EXPECT_THAT(pool, IsOk());
    return pool ? std::move(*pool) : nullptr;
  }

  // Removed after the members below it, which may hold its files open.
  base::testing::ScopedTempDir temp_dir_{"pool"};

  std::filesystem::path dir_;
};

TEST_F(PoolTest, ConnectionsHaveTheProgramSettings) {
  auto pool = Open(2, 1);
  auto lease = pool->Acquire();
  ASSERT_THAT(lease, IsOk());
  auto conn = lease->Lock();
  auto mode = conn->Prepare("PRAGMA journal_mode");
  ASSERT_THAT(mode, IsOk());
  // value_or(false) turns an error from Step into a failed assertion, just like a missing row.
  ASSERT_TRUE(mode->Step().value_or(false));
  EXPECT_EQ(mode->Text(0), "wal");
  auto fk = conn->Prepare("PRAGMA foreign_keys");
  ASSERT_THAT(fk, IsOk());
  ASSERT_TRUE(fk->Step().value_or(false));
  EXPECT_EQ(fk->Int64(0), 1);
}

TEST_F(PoolTest, WaitsWhileEveryConnectionIsInUse) {
  auto pool = Open(2, 1);
  // Opening the pool left one idle connection. This call takes it and the next opens a second,
  // which fills both slots.
  auto a = pool->Acquire();
  auto b = pool->Acquire();
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(&a->db(), &b->db());

  // The task returns only a flag, so the lease it gets ends inside the task and does not outlive
  // it.
  auto third = std::async(std::launch::async, [&] { return pool->Acquire().has_value(); });
  // A time-out is the expected result: the third caller must still be blocked after 50 ms.
  EXPECT_EQ(third.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // Moving the lease into an optional lets reset end it at a chosen point; the emptied lease left
  // in `a` returns nothing later.
  std::optional<ConnectionPool::Lease> released(std::move(*a));
  released.reset();
  ASSERT_EQ(third.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(third.get());
}

TEST_F(PoolTest, ReusesAnIdleConnection) {
  auto pool = Open(3, 1);
  base::sqlite::Database* first = nullptr;
  {
    auto lease = pool->Acquire();
    ASSERT_THAT(lease, IsOk());
    // The address identifies the connection, since the pool moves only the owning pointer and the
    // Database object stays where it is.
    first = &lease->db();
  }
  auto again = pool->Acquire();
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(&again->db(), first);
}

TEST_F(PoolTest, CloseWaitsForLeasesAndRefusesNewOnes) {
  auto pool = Open(2, 2);
  auto lease = pool->Acquire();
  ASSERT_THAT(lease, IsOk());
  auto closing = std::async(std::launch::async, [&] { pool->Close(); });
  // The lease keeps one slot taken, so Close must still be waiting here; it can finish only after
  // the lease ends in the block below.
  EXPECT_EQ(closing.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  { std::optional<ConnectionPool::Lease> held(std::move(*lease)); }
  ASSERT_EQ(closing.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto late = pool->Acquire();
  ASSERT_THAT(late, Not(IsOk()));
  EXPECT_EQ(late.error().message(), "database is closed");
  pool->Close();  // again: nothing to do
}

TEST_F(PoolTest, OpenFailsForAFileThatCannotBeOpened) {
  // The "missing" directory is not created, so the first connection fails, and Open reports that
  // itself.
  auto pool = ConnectionPool::Open(dir_ / "missing" / "db.sqlite", {});
  EXPECT_THAT(pool, Not(IsOk()));
}

}  // namespace
}  // namespace retrieval::storage
