#include "base/window/win/single_instance.h"

#include <aclapi.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/context/context.h"
#include "base/process/process.h"
#include "base/testing/tree_paths.h"

namespace base::window {
namespace {

using ::testing::ElementsAre;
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

// A probe serving as the instance on a thread of the test; WaitFor reads
// what it said. Stop, or the end of the test, kills it if it still runs.
class ServingProbe {
 public:
  explicit ServingProbe(std::string id) {
    auto [context, cancel] = base::Context::Background().WithCancel();
    cancel_ = cancel;
    thread_ = std::thread([this, id, context] {
      base::process::Options options;
      options.program = base::testing::BuildPath(ZK_SINGLE_INSTANCE_PROBE);
      options.args = {id, "serve"};
      options.on_stdout = [this](std::string_view chunk) {
        std::lock_guard lock(mu_);
        output_ += chunk;
        changed_.notify_all();
      };
      auto done = base::process::Run(context, options);
      std::lock_guard lock(mu_);
      exit_code_ = done ? done->exit_code : -1;
      ended_ = true;
      changed_.notify_all();
    });
  }
  ~ServingProbe() {
    Stop();
    thread_.join();
  }
  void Stop() { cancel_.Cancel("the test is over"); }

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
  base::CancelFunc cancel_;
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
  // thread's loop, which a start that did not hand over ends instead.
  const DWORD loop = GetCurrentThreadId();
  std::thread later([&] {
    base::process::Completion done = RunProbe(id, "serve");
    EXPECT_EQ(done.exit_code, 0);
    EXPECT_EQ(done.stdout_buffer.Text(), "handed over\n");
    if (done.exit_code != 0) PostThreadMessageW(loop, WM_QUIT, 0, 0);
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

// The file name of process `id`'s program; empty when it cannot be read.
std::filesystem::path ProgramOf(DWORD id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (!process) return {};
  wchar_t path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  bool ok = QueryFullProcessImageNameW(process, 0, path, &size);
  CloseHandle(process);
  // check-paths: wide text
  return ok ? std::filesystem::path(path).filename() : std::filesystem::path();
}

TEST(SingleInstanceTest, AStartPassesTheForegroundToTheRunningCopysProcess) {
  std::string id = TestId();
  ServingProbe first(id);
  ASSERT_THAT(first.WaitFor("first\n"), HasSubstr("first\n"));

  // Read while the running copy is still there: it ends after the hand-over.
  std::vector<std::filesystem::path> allowed;
  auto claim = SingleInstance::Acquire(GetModuleHandleW(nullptr),
                                       {.id = id, .allow_foreground = [&](DWORD process) {
                                          allowed.push_back(ProgramOf(process));
                                        }});
  ASSERT_TRUE(claim.has_value()) << claim.error().message();
  if (!claim->handed_over()) first.Stop();
  EXPECT_TRUE(claim->handed_over());
  // check-paths: the build folder's path, ASCII
  EXPECT_THAT(allowed, ElementsAre(std::filesystem::path(ZK_SINGLE_INSTANCE_PROBE).filename()));
  EXPECT_THAT(first.WaitFor("second launch"), HasSubstr("second launch"));
  EXPECT_EQ(first.ExitCode(), 0);
}

// What reached the running copy's window and the foreground hook, in order.
struct Journal {
  std::mutex mu;
  std::vector<std::string> events;
  void Add(std::string event) {
    std::lock_guard lock(mu);
    events.push_back(std::move(event));
  }
};
Journal* watched_journal = nullptr;
WNDPROC watched_proc = nullptr;

LRESULT CALLBACK WatchHandOver(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) watched_journal->Add("hand-over");
  return CallWindowProcW(watched_proc, window, message, wparam, lparam);
}

TEST(SingleInstanceTest, TheForegroundIsPassedOnBeforeTheHandOverArrives) {
  std::string id = TestId();
  auto first = SingleInstance::Acquire(GetModuleHandleW(nullptr),
                                       {.id = id, .on_second_launch = [] { PostQuitMessage(0); }});
  ASSERT_TRUE(first.has_value()) << first.error().message();
  ASSERT_FALSE(first->handed_over());
  Journal journal;
  watched_journal = &journal;
  watched_proc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      first->instance->window(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WatchHandOver)));

  const DWORD loop = GetCurrentThreadId();
  std::thread second([&] {
    auto claim = SingleInstance::Acquire(GetModuleHandleW(nullptr),
                                         {.id = id, .allow_foreground = [&](DWORD process) {
                                            journal.Add("allow " + std::to_string(process));
                                          }});
    bool handed_over = claim.has_value() && claim->handed_over();
    EXPECT_TRUE(handed_over);
    if (!handed_over) PostThreadMessageW(loop, WM_QUIT, 0, 0);
  });
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  second.join();
  SetWindowLongPtrW(first->instance->window(), GWLP_WNDPROC,
                    reinterpret_cast<LONG_PTR>(watched_proc));
  EXPECT_THAT(journal.events,
              ElementsAre("allow " + std::to_string(GetCurrentProcessId()), "hand-over"));
}

TEST(SingleInstanceTest, AStartRefusedTheRunningCopysMutexHandsOver) {
  std::string id = TestId();
  auto name = SingleInstance::InstanceName(id);
  ASSERT_TRUE(name.has_value());
  ServingProbe first(id);
  ASSERT_THAT(first.WaitFor("first\n"), HasSubstr("first\n"));

  // An elevated copy's mutex is closed to a normal start: here nobody may
  // open the running copy's mutex any more.
  std::wstring mutex_name = L"Local\\" + *name;
  HANDLE guard = OpenMutexW(WRITE_DAC, FALSE, mutex_name.c_str());
  ASSERT_NE(guard, nullptr) << GetLastError();
  ACL none;
  ASSERT_TRUE(InitializeAcl(&none, sizeof(none), ACL_REVISION));
  ASSERT_EQ(SetSecurityInfo(guard, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &none, nullptr),
            ERROR_SUCCESS);
  HANDLE refused = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
  DWORD error = GetLastError();
  if (refused) CloseHandle(refused);
  ASSERT_EQ(refused, nullptr);
  ASSERT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));

  base::process::Completion second = RunProbe(id, "serve");
  if (second.exit_code != 0) first.Stop();
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.stdout_buffer.Text(), "handed over\n");
  EXPECT_THAT(first.WaitFor("second launch"), HasSubstr("second launch"));
  EXPECT_EQ(first.ExitCode(), 0);
  CloseHandle(guard);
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
