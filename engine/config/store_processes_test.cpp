// Settings saves from several processes: real child processes (this test
// program started again, running only StoreChildProcess.Run) write the folder
// while the test watches, kills or waits for them.
#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/fs/remove_all.h"
#include "engine/config/store.h"
#include "engine/config/test_folder.h"

extern char** environ;

namespace engine::config {
namespace {

using ::testing::IsEmpty;
using testing::TestFolder;

constexpr char kModeVariable[] = "ZK_CONFIG_CHILD_MODE";
constexpr char kFolderVariable[] = "ZK_CONFIG_CHILD_FOLDER";
constexpr char kPrefixVariable[] = "ZK_CONFIG_CHILD_PREFIX";
constexpr int kDisjointSaves = 200;

// What a child process does, by its mode: "forever" saves a new secret key
// until it is killed; "disjoint" makes kDisjointSaves saves, keys and custom
// providers in turn, named after its prefix, then exits.
TEST(StoreChildProcess, Run) {
  const char* mode = std::getenv(kModeVariable);
  if (mode == nullptr) GTEST_SKIP() << "runs only as a child of the tests below";
  auto store = Store::Open(std::getenv(kFolderVariable));
  ASSERT_TRUE(store.has_value()) << store.error().message();
  const std::string prefix = std::getenv(kPrefixVariable);
  if (std::string(mode) == "forever") {
    for (int i = 0;; ++i) {
      ASSERT_TRUE((*store)->SetKey("openai", fmt::format("sk-secret-{}-{}", prefix, i)));
    }
  }
  for (int i = 0; i < kDisjointSaves; ++i) {
    std::string id = fmt::format("{}-{}", prefix, i);
    if (i % 2 == 0) {
      ASSERT_TRUE((*store)->SetKey(id, "k" + id));
    } else {
      ASSERT_TRUE((*store)->UpsertCustomProvider(id, "http://127.0.0.1:1/" + id, "openai", "k" + id,
                                                 std::nullopt));
    }
  }
}

pid_t StartChild(const std::string& mode, const std::filesystem::path& folder,
                 const std::string& prefix) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=StoreChildProcess.Run";
  std::vector<std::string> env_text = {std::string(kModeVariable) + "=" + mode,
                                       std::string(kFolderVariable) + "=" + folder.string(),
                                       std::string(kPrefixVariable) + "=" + prefix};
  std::vector<char*> env;
  for (std::string& v : env_text) env.push_back(v.data());
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  env.push_back(nullptr);
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, env.data()) != 0) return -1;
  return pid;
}

int WaitExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The names in the folder with the shape of the store's temporaries.
std::vector<std::string> Temporaries(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.ends_with(".tmp")) out.push_back(name);
  }
  return out;
}

// A folder in memory (/dev/shm) when the machine has one, else a temporary
// folder: each save flushes its file to disk, and hundreds of them on a busy
// disk would make the test slow for nothing it checks.
class MemoryFolder {
 public:
  MemoryFolder() {
    std::string pattern = "/dev/shm/zk-config-XXXXXX";
    if (::access("/dev/shm", W_OK) == 0 && ::mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
    } else {
      fallback_.emplace();
      path_ = fallback_->path();
    }
  }
  MemoryFolder(const MemoryFolder&) = delete;
  MemoryFolder& operator=(const MemoryFolder&) = delete;
  ~MemoryFolder() {
    if (!fallback_) (void)base::fs::RemoveAll(path_);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::optional<TestFolder> fallback_;
  std::filesystem::path path_;
};

// A save killed between its temporary file and the rename leaves the
// temporary, holding the key; the next store to open the folder removes it.
TEST(StoreProcessesTest, KilledSaveLeavesNoTemporaryForTheNextStore) {
  TestFolder folder;
  pid_t child = StartChild("forever", folder.path(), "killed");
  ASSERT_GT(child, 0);
  // Stops the child whenever a temporary is seen, and kills it when the
  // temporary is still there once it stands still.
  bool caught = false;
  for (int look = 0; look < 1'000'000 && !caught; ++look) {
    if (Temporaries(folder.path()).empty()) {
      std::this_thread::yield();
      continue;
    }
    ::kill(child, SIGSTOP);
    int status = 0;
    ::waitpid(child, &status, WUNTRACED);
    if (!Temporaries(folder.path()).empty()) {
      caught = true;
    } else {
      ::kill(child, SIGCONT);
    }
  }
  ::kill(child, SIGKILL);
  WaitExit(child);
  ASSERT_TRUE(caught) << "no save was caught with its temporary file";
  ASSERT_THAT(Temporaries(folder.path()), ::testing::SizeIs(1));

  auto store = Store::Open(folder.path());
  ASSERT_TRUE(store.has_value()) << store.error().message();
  EXPECT_THAT(Temporaries(folder.path()), IsEmpty());
  ASSERT_TRUE((*store)->SetKey("openai", ""));  // the user clears the key
  EXPECT_THAT(Temporaries(folder.path()), IsEmpty());
  EXPECT_EQ(folder.Read("auth.json"), "{}\n");
}

// Two processes each save their own keys and providers, one save at a time:
// every entry of both ends up in the files.
TEST(StoreProcessesTest, ConcurrentProcessesLoseNoEntries) {
  MemoryFolder folder;
  pid_t a = StartChild("disjoint", folder.path(), "a");
  pid_t b = StartChild("disjoint", folder.path(), "b");
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_EQ(WaitExit(a), 0);
  EXPECT_EQ(WaitExit(b), 0);
  auto store = Store::Open(folder.path());
  ASSERT_TRUE(store.has_value()) << store.error().message();
  CustomProviders custom = (*store)->Custom();
  int missing_keys = 0;
  int missing_providers = 0;
  for (const char* prefix : {"a", "b"}) {
    for (int i = 0; i < kDisjointSaves; ++i) {
      std::string id = fmt::format("{}-{}", prefix, i);
      if (i % 2 == 0 && (*store)->Key(id) != "k" + id) ++missing_keys;
      if (i % 2 == 1 && !custom.contains(id)) ++missing_providers;
    }
  }
  EXPECT_EQ(missing_keys, 0);
  EXPECT_EQ(missing_providers, 0);
  EXPECT_THAT(Temporaries(folder.path()), IsEmpty());
}

}  // namespace
}  // namespace engine::config
