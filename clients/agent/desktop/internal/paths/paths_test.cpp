#include "clients/agent/desktop/internal/paths/paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <thread>

#include "base/fs/utf8_path.h"
#include "clients/agent/desktop/internal/paths/test_home.h"

namespace desktop::paths {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ModeOf;
using testing::ReadFile;
using testing::TempDir;
using testing::TestHome;
using testing::Tree;
using testing::WriteFile;
namespace stdfs = std::filesystem;

// A folder on another file system than the temporary folder, when the machine
// has one, so that renames into the home folder fail and copies take over.
std::optional<stdfs::path> OtherDevice() {
  struct stat tmp {
  }, shm{};
  if (::stat(stdfs::temp_directory_path().c_str(), &tmp) != 0) return std::nullopt;
  if (::stat("/dev/shm", &shm) != 0 || !S_ISDIR(shm.st_mode)) return std::nullopt;
  if (tmp.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0) return std::nullopt;
  return stdfs::path("/dev/shm");
}

void MakeSocket(const stdfs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);  // the socket file stays
}

TEST(DataDirTest, FreshInstallCreatesAnOwnerOnlyFolderSilently) {
  TestHome home;
  Folders folders(home.env());
  base::Result<stdfs::path> dir = folders.DataDir();
  ASSERT_TRUE(dir) << dir.error().message();
  EXPECT_EQ(*dir, home.data());
  EXPECT_TRUE(stdfs::is_directory(*dir));
  EXPECT_EQ(ModeOf(*dir), 0700u);
  EXPECT_THAT(home.warnings(), IsEmpty());
  // Later calls find it again and leave it alone.
  EXPECT_EQ(folders.DataDir().value(), home.data());
}

TEST(DataDirTest, ExistingFolderOpenToOthersBecomesOwnerOnly) {
  for (mode_t mode : {0755u, 0777u, 0750u}) {
    TestHome home;
    stdfs::create_directories(home.data());
    ::chmod(home.data().c_str(), mode);
    Folders folders(home.env());
    ASSERT_TRUE(folders.DataDir());
    EXPECT_EQ(ModeOf(home.data()), 0700u) << "was " << std::oct << mode;
  }
}

TEST(DataDirTest, HomeFolderFailureIsReturnedUnchanged) {
  TestHome home;
  Environment env = home.env();
  env.home_dir = []() -> base::Result<stdfs::path> {
    return base::Fail("home directory not found: $HOME is not set", base::ErrorKind::kNotFound);
  };
  base::Result<stdfs::path> dir = Folders(env).DataDir();
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().message(), "home directory not found: $HOME is not set");
}

TEST(DataDirTest, DataFolderThatCannotBeCreatedFails) {
  TestHome home;
  WriteFile(home.data(), "a file in the way");
  base::Result<stdfs::path> dir = Folders(home.env()).DataDir();
  ASSERT_FALSE(dir);
  EXPECT_THAT(dir.error().message(), HasSubstr(home.data().string()));
}

// After creation the data folder must be a folder: a link to one is taken,
// anything else (a dangling link above all) fails naming the path.
TEST(DataDirTest, WhatIsAlreadyThereMustBeAFolder) {
  struct Case {
    const char* what;
    void (*make)(const stdfs::path& data, const stdfs::path& outside);
    bool accepted;
  } cases[] = {
      {"link to a folder",
       [](const stdfs::path& data, const stdfs::path& outside) {
         stdfs::create_directory(outside / "real");
         stdfs::create_directory_symlink(outside / "real", data);
       },
       true},
      {"dangling link",
       [](const stdfs::path& data, const stdfs::path& outside) {
         stdfs::create_directory_symlink(outside / "missing", data);
       },
       false},
      {"link to a dangling link",
       [](const stdfs::path& data, const stdfs::path& outside) {
         stdfs::create_symlink(outside / "missing", outside / "hop");
         stdfs::create_symlink(outside / "hop", data);
       },
       false},
      {"link to a file",
       [](const stdfs::path& data, const stdfs::path& outside) {
         WriteFile(outside / "file", "x");
         stdfs::create_symlink(outside / "file", data);
       },
       false},
      {"file", [](const stdfs::path& data, const stdfs::path&) { WriteFile(data, "x"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestHome home;
    TempDir outside;
    c.make(home.data(), outside.path());
    base::Result<stdfs::path> dir = Folders(home.env()).DataDir();
    if (c.accepted) {
      ASSERT_TRUE(dir) << dir.error().message();
      EXPECT_EQ(*dir, home.data());
      EXPECT_TRUE(stdfs::is_directory(*dir));
    } else {
      ASSERT_FALSE(dir) << "returned " << dir->string();
      EXPECT_THAT(dir.error().message(), HasSubstr(home.data().string()));
      EXPECT_FALSE(stdfs::exists(outside.path() / "missing")) << "the link was followed";
    }
  }
}

TEST(DataDirTest, PreviousFolderAloneBecomesTheDataFolder) {
  TestHome home;
  WriteFile(home.previous() / "config.json", "{\"secret_key\":\"s\"}", 0600);
  WriteFile(home.previous() / "memory" / "facts.db", "facts");
  ::chmod(home.previous().c_str(), 0755);

  ASSERT_TRUE(Folders(home.env()).DataDir());
  EXPECT_FALSE(stdfs::exists(home.previous()));
  EXPECT_THAT(Tree(home.data()), ElementsAre("config.json", "memory", "memory/facts.db"));
  EXPECT_EQ(ReadFile(home.data() / "config.json"), "{\"secret_key\":\"s\"}");
  EXPECT_EQ(ModeOf(home.data() / "config.json"), 0600u);
  EXPECT_EQ(ModeOf(home.data()), 0700u);
  EXPECT_THAT(home.warnings(), IsEmpty());
}

TEST(DataDirTest, ConflictingEntryStaysWithOneWarningPerProcess) {
  TestHome home;
  WriteFile(home.previous() / "A", "a");
  WriteFile(home.previous() / "B", "old b");
  WriteFile(home.data() / "B", "new b");

  Folders folders(home.env());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(folders.DataDir());

  EXPECT_EQ(ReadFile(home.data() / "A"), "a");
  EXPECT_EQ(ReadFile(home.data() / "B"), "new b");
  EXPECT_THAT(Tree(home.previous()), ElementsAre("B"));
  std::string source = (home.previous() / "B").string();
  EXPECT_THAT(home.warnings(),
              ElementsAre("warning: migration: B already exists in " + home.data().string() +
                          ", leaving " + source + " in place\n"));
}

TEST(DataDirTest, PreviousFolderOutsideHomeIsLeftWithOneWarning) {
  TestHome home;
  TempDir elsewhere;
  home.set_config_dir(elsewhere.path());
  stdfs::path previous = elsewhere.path() / "zendro-agent";
  WriteFile(previous / "config.json", "{}");

  Folders folders(home.env());
  ASSERT_TRUE(folders.DataDir());
  ASSERT_TRUE(folders.DataDir());
  EXPECT_THAT(Tree(previous), ElementsAre("config.json"));
  EXPECT_THAT(Tree(home.data()), IsEmpty());
  EXPECT_THAT(home.warnings(),
              ElementsAre("warning: migration: " + previous.string() +
                          " is outside the home directory, leaving it in place (copy manually "
                          "if wanted)\n"));
}

TEST(DataDirTest, LinkedPreviousFolderIsNotFollowed) {
  TestHome home;
  TempDir target;
  WriteFile(target.path() / "config.json", "{}");
  stdfs::create_directories(home.previous().parent_path());
  stdfs::create_directory_symlink(target.path(), home.previous());

  ASSERT_TRUE(Folders(home.env()).DataDir());
  EXPECT_TRUE(stdfs::is_symlink(home.previous()));
  EXPECT_THAT(Tree(target.path()), ElementsAre("config.json"));
  EXPECT_THAT(Tree(home.data()), IsEmpty());
}

TEST(DataDirTest, DatabaseStaysWithItsLogWhenTheDataFolderHasThatDatabase) {
  TestHome home;
  WriteFile(home.previous() / "history.db", "old db");
  WriteFile(home.previous() / "history.db-wal", "old wal");
  WriteFile(home.previous() / "vocab.db", "vocab");
  WriteFile(home.previous() / "vocab.db-wal", "vocab wal");
  WriteFile(home.previous() / "gone.db-wal", "orphan");
  WriteFile(home.data() / "history.db", "new db");

  Folders folders(home.env());
  ASSERT_TRUE(folders.DataDir());
  ASSERT_TRUE(folders.DataDir());
  // Moving the old log next to the new database would replay it into the wrong file.
  EXPECT_FALSE(stdfs::exists(home.data() / "history.db-wal"));
  EXPECT_FALSE(stdfs::exists(home.data() / "gone.db-wal"));
  EXPECT_EQ(ReadFile(home.data() / "vocab.db-wal"), "vocab wal");
  EXPECT_THAT(Tree(home.previous()), ElementsAre("gone.db-wal", "history.db", "history.db-wal"));
  EXPECT_EQ(home.warnings().size(), 2u);
}

TEST(DataDirTest, OldestLayoutMovesSettingsAndDatabaseWithItsLog) {
  TestHome home;
  WriteFile(home.oldest() / "config.json", "{\"username\":\"u\"}", 0600);
  WriteFile(home.oldest() / "history.db", "db");
  WriteFile(home.oldest() / "history.db-wal", "wal");
  WriteFile(home.oldest() / "history.db-shm", "shm");
  WriteFile(home.oldest() / "notes.txt", "mine");

  ASSERT_TRUE(Folders(home.env()).DataDir());
  EXPECT_THAT(Tree(home.data()), ElementsAre("config.json", "history.db", "history.db-wal"));
  EXPECT_EQ(ReadFile(home.data() / "history.db-wal"), "wal");
  EXPECT_EQ(ModeOf(home.data() / "config.json"), 0600u);
  EXPECT_EQ(ModeOf(home.data()), 0700u);
  EXPECT_THAT(Tree(home.oldest()), ElementsAre("history.db-shm", "notes.txt"));
  EXPECT_THAT(home.warnings(), IsEmpty());
}

TEST(DataDirTest, OldestLayoutIsIgnoredOnceTheDataFolderHasSettings) {
  TestHome home;
  WriteFile(home.data() / "config.json", "{}");
  WriteFile(home.oldest() / "history.db", "db");
  ASSERT_TRUE(Folders(home.env()).DataDir());
  EXPECT_THAT(Tree(home.oldest()), ElementsAre("history.db"));
  EXPECT_FALSE(stdfs::exists(home.data() / "history.db"));
}

TEST(DataDirTest, PreviousFolderWinsOverTheOldestOne) {
  TestHome home;
  WriteFile(home.previous() / "config.json", "previous");
  WriteFile(home.oldest() / "config.json", "oldest");
  ASSERT_TRUE(Folders(home.env()).DataDir());
  EXPECT_EQ(ReadFile(home.data() / "config.json"), "previous");
  EXPECT_EQ(ReadFile(home.oldest() / "config.json"), "oldest");
}

TEST(DataDirTest, ConcurrentCallsMoveEachEntryOnce) {
  TestHome home;
  WriteFile(home.data() / "keep", "k");
  for (int i = 0; i < 20; ++i)
    WriteFile(home.previous() / base::fs::PathFromUtf8(std::to_string(i)), std::to_string(i));
  Folders folders(home.env());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] { EXPECT_TRUE(folders.DataDir()); });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(Tree(home.data()).size(), 21u);
  EXPECT_FALSE(stdfs::exists(home.previous()));
  EXPECT_THAT(home.warnings(), IsEmpty());
}

// Builds a home folder whose configuration folder lives on another device, so
// every rename out of it fails and the copies are exercised for real.
class CrossDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<stdfs::path> other = OtherDevice();
    if (!other) GTEST_SKIP() << "no second file system to move across";
    other_ = std::make_unique<TempDir>(*other);
    stdfs::create_directories(other_->path() / "config");
    // Inside the home folder by its text, on the other device in fact.
    stdfs::create_directory_symlink(other_->path() / "config", home_.home() / ".config");
  }

  TestHome home_;
  std::unique_ptr<TempDir> other_;
};

TEST_F(CrossDeviceTest, MovesByCopyKeepingModesAndLinks) {
  TempDir outside;
  WriteFile(outside.path() / "precious", "not mine");
  WriteFile(home_.data() / "existing", "x");  // forces entry-by-entry moves
  WriteFile(home_.previous() / "config.json", "{}", 0600);
  WriteFile(home_.previous() / "history.db", "db", 0600);
  WriteFile(home_.previous() / "history.db-wal", "wal", 0600);
  WriteFile(home_.previous() / "knowledge" / "files" / "doc.txt", "text", 0640);
  ::chmod((home_.previous() / "knowledge").c_str(), 0750);
  stdfs::create_directory_symlink(outside.path(), home_.previous() / "knowledge" / "linked");

  ASSERT_TRUE(Folders(home_.env()).DataDir());
  EXPECT_THAT(home_.warnings(), IsEmpty());
  EXPECT_FALSE(stdfs::exists(home_.previous()));
  EXPECT_THAT(Tree(home_.data()),
              ElementsAre("config.json", "existing", "history.db", "history.db-wal", "knowledge",
                          "knowledge/files", "knowledge/files/doc.txt", "knowledge/linked"));
  EXPECT_EQ(ModeOf(home_.data() / "config.json"), 0600u);
  EXPECT_EQ(ModeOf(home_.data() / "knowledge"), 0750u);
  EXPECT_EQ(ModeOf(home_.data() / "knowledge" / "files" / "doc.txt"), 0640u);
  EXPECT_EQ(ReadFile(home_.data() / "history.db-wal"), "wal");
  EXPECT_TRUE(stdfs::is_symlink(home_.data() / "knowledge" / "linked"));
  // Removing the moved tree removed the link, not what it pointed to.
  EXPECT_EQ(ReadFile(outside.path() / "precious"), "not mine");
}

TEST_F(CrossDeviceTest, WholePreviousFolderMovesByCopyWhenTheDataFolderIsMissing) {
  WriteFile(home_.previous() / "config.json", "{}", 0600);
  ASSERT_TRUE(Folders(home_.env()).DataDir());
  EXPECT_THAT(Tree(home_.data()), ElementsAre("config.json"));
  EXPECT_EQ(ModeOf(home_.data()), 0700u);
  EXPECT_FALSE(stdfs::exists(home_.previous()));
}

TEST_F(CrossDeviceTest, FolderThatFailsHalfWayLeavesNoPartialCopy) {
  WriteFile(home_.previous() / "a.txt", "a");
  WriteFile(home_.previous() / "knowledge" / "db.sqlite", "kb");
  MakeSocket(home_.previous() / "knowledge" / "zz.sock");
  WriteFile(home_.previous() / "knowledge" / "zz.sock.d" / "after", "later");

  ASSERT_TRUE(Folders(home_.env()).DataDir());
  EXPECT_THAT(Tree(home_.data()), ElementsAre("a.txt"));
  EXPECT_THAT(Tree(home_.previous()),
              ElementsAre("knowledge", "knowledge/db.sqlite", "knowledge/zz.sock",
                          "knowledge/zz.sock.d", "knowledge/zz.sock.d/after"));
  ASSERT_EQ(home_.warnings().size(), 1u);
  EXPECT_THAT(home_.warnings()[0], HasSubstr("warning: migration: move " +
                                             (home_.previous() / "knowledge").string() + ": "));
  EXPECT_THAT(home_.warnings()[0], HasSubstr("zz.sock"));
}

}  // namespace
}  // namespace desktop::paths
