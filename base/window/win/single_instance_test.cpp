#include "base/window/win/single_instance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "base/context/context.h"
#include "base/process/process.h"
#include "base/testing/tree_paths.h"

namespace base::window {
namespace {

using ::testing::HasSubstr;

// A fresh instance id per test, so tests never meet each other's mutex.
std::string TestId() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("org.example.test.") + info->name() + "." +
         std::to_string(GetCurrentProcessId());
}

base::process::Completion RunProbe(const std::string& id, const std::string& mode) {
  base::process::Options options;
  options.program = base::testing::BuildPath(ZK_SINGLE_INSTANCE_PROBE);
  options.args = {id, mode};
  auto done = base::process::Run(base::Context::Background(), options);
  if (!done) {
    ADD_FAILURE() << done.error().message();
    return base::process::Completion();
  }
  return std::move(*done);
}

// A probe serving as the instance on a thread of the test; Started() waits
// until it has taken the instance.
class ServingProbe {
 public:
  explicit ServingProbe(std::string id) {
    thread_ = std::thread([this, id] {
      base::process::Options options;
      options.program = base::testing::BuildPath(ZK_SINGLE_INSTANCE_PROBE);
      options.args = {id, "serve"};
      options.on_stdout = [this](std::string_view chunk) {
        std::lock_guard lock(mu_);
        output_ += chunk;
        changed_.notify_all();
      };
      auto done = base::process::Run(base::Context::Background(), options);
      std::lock_guard lock(mu_);
      exit_code_ = done ? done->exit_code : -1;
      ended_ = true;
      changed_.notify_all();
    });
  }
  ~ServingProbe() { thread_.join(); }

  // The probe's output once it said `line` or ended.
  std::string WaitFor(const std::string& line) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return ended_ || output_.find(line) != std::string::npos; });
    return output_;
  }
  int ExitCode() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return ended_; });
    return exit_code_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::string output_;
  bool ended_ = false;
  int exit_code_ = -1;
  std::thread thread_;
};

TEST(SingleInstanceTest, ASecondStartHandsOverToTheFirstAndExitsZero) {
  std::string id = TestId();
  ServingProbe first(id);
  ASSERT_THAT(first.WaitFor("first\n"), HasSubstr("first\n"));

  base::process::Completion second = RunProbe(id, "serve");
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.stdout_buffer.Text(), "handed over\n");

  EXPECT_THAT(first.WaitFor("second launch"), HasSubstr("second launch on the interface thread\n"));
  EXPECT_EQ(first.ExitCode(), 0);
}

TEST(SingleInstanceTest, AProcessThatDiedHoldingTheInstanceBlocksNoStart) {
  std::string id = TestId();
  auto name = SingleInstance::InstanceName(id);
  ASSERT_TRUE(name.has_value());
  // A handle of another process keeps the mutex alive past its holder's
  // death, so the system marks it abandoned rather than deleting it.
  HANDLE other = CreateMutexW(nullptr, FALSE, (L"Local\\" + *name).c_str());
  ASSERT_NE(other, nullptr);
  base::process::Completion crashed = RunProbe(id, "crash");
  ASSERT_EQ(crashed.exit_code, 9);
  ASSERT_EQ(crashed.stdout_buffer.Text(), "first\n");

  auto claim = SingleInstance::Acquire(GetModuleHandleW(nullptr), {.id = id});
  ASSERT_TRUE(claim.has_value()) << claim.error().message();
  ASSERT_FALSE(claim->handed_over());
  EXPECT_TRUE(claim->instance->holds_mutex());
  CloseHandle(other);
}

TEST(SingleInstanceTest, AHolderWithoutAnAnsweringWindowIsTakenOverAndLaterStartsFindUs) {
  std::string id = TestId();
  auto name = SingleInstance::InstanceName(id);
  ASSERT_TRUE(name.has_value());
  // Another thread holds the mutex and has no window, as a copy would that
  // hangs or is ending after closing its window.
  std::mutex mu;
  std::condition_variable cv;
  bool holding = false;
  bool release = false;
  std::thread holder([&] {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, (L"Local\\" + *name).c_str());
    {
      std::lock_guard lock(mu);
      holding = true;
      cv.notify_all();
    }
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return release; });
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  });
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return holding; });
  }

  bool second_launch = false;
  auto claim = SingleInstance::Acquire(GetModuleHandleW(nullptr),
                                       {.id = id,
                                        .on_second_launch =
                                            [&] {
                                              second_launch = true;
                                              PostQuitMessage(0);
                                            },
                                        .answer_wait = std::chrono::milliseconds(200)});
  ASSERT_TRUE(claim.has_value()) << claim.error().message();
  ASSERT_FALSE(claim->handed_over());
  EXPECT_FALSE(claim->instance->holds_mutex());

  // A later start finds this process's window; the hook runs from this
  // thread's loop.
  std::thread later([&] {
    base::process::Completion done = RunProbe(id, "serve");
    EXPECT_EQ(done.exit_code, 0);
    EXPECT_EQ(done.stdout_buffer.Text(), "handed over\n");
  });
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  later.join();
  EXPECT_TRUE(second_launch);

  {
    std::lock_guard lock(mu);
    release = true;
    cv.notify_all();
  }
  holder.join();
}

TEST(SingleInstanceTest, NamesDifferByIdAndHoldNoNamespaceSeparator) {
  auto a = SingleInstance::InstanceName("org.example.a");
  auto b = SingleInstance::InstanceName("org.example.b");
  auto slashed = SingleInstance::InstanceName("org\\example");
  ASSERT_TRUE(a && b && slashed);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(slashed->find(L'\\'), std::wstring::npos);
  EXPECT_FALSE(SingleInstance::InstanceName("").has_value());
}

}  // namespace
}  // namespace base::window
