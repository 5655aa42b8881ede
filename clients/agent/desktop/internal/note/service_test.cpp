#include "clients/agent/desktop/internal/note/service.h"

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/fs/io.h"
#include "base/fs/open_file.h"
#include "base/fs/remove_all.h"
#include "base/fs/utf8_path.h"
#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/internal/paths/test_home.h"

namespace desktop::note {
namespace {

using ::base::testing::HasValue;
using ::base::testing::IsOk;
using ::testing::Not;

namespace stdfs = std::filesystem;
#ifndef _WIN32
using paths::testing::ModeOf;
#endif
using paths::testing::ReadFile;
using paths::testing::TestHome;
using paths::testing::Tree;
using paths::testing::WriteFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr char kId1[] = "0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b";
constexpr char kId2[] = "1a2b3c4d-0000-4000-8000-00000000000b";
constexpr char kId3[] = "2b3c4d5e-0000-4000-8000-00000000000c";

#ifndef _WIN32
// Caps the size of files this process writes while it lives; a write past
// the cap fails (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit capped = old_;
    capped.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &capped);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};
#endif

// 2026-03-05T06:07:09Z.
const base::text::Time kStart{std::chrono::seconds(1772690829)};

// A data folder in a temporary home, a clock that ticks one second per
// reading, ids handed out from a list, and a record of the change hook.
class NotesTest : public ::testing::Test {
 protected:
  NotesTest() : folders_(home_.env()) {}

  std::shared_ptr<Service> Open(std::vector<std::string> ids = {kId1, kId2, kId3}) {
    ServiceOptions options;
    options.now = [this] { return kStart + std::chrono::seconds(ticks_++); };
    options.new_id = [this, ids = std::move(ids)]() -> base::Result<std::string> {
      size_t n = next_id_++;
      if (n < ids.size()) return ids[n];
      return base::Fail("out of ids");
    };
    auto service = NewService(folders_, std::move(options));
    EXPECT_THAT(service, IsOk());
    (*service)->SetOnChange([this](std::string_view action, std::string_view id) {
      std::lock_guard lock(mu_);
      changes_.push_back(std::string(action) + " " + std::string(id));
    });
    return *service;
  }

  static Body NewBody(std::string title, std::string content = "text", std::string mode = "") {
    Body body;
    body.note.title = std::move(title);
    body.note.syllabus_id = 7;
    body.note.syllabus_name = " Biology ";
    body.note.chapter_id = 12;
    body.note.chapter_name = "\tCells";
    body.note.mode = std::move(mode);
    body.content = std::move(content);
    return body;
  }

  std::vector<std::string> changes() {
    std::lock_guard lock(mu_);
    return changes_;
  }

  stdfs::path notes() const { return home_.data() / "notes"; }

  TestHome home_;
  paths::Folders folders_;
  std::atomic<int> ticks_{0};
  std::atomic<size_t> next_id_{0};
  std::mutex mu_;  // guards changes_
  std::vector<std::string> changes_;
};

TEST_F(NotesTest, NewServiceUsesNotesInTheDataFolder) {
  auto service = Open();
  EXPECT_EQ(service->Dir(), notes());
  EXPECT_TRUE(stdfs::is_directory(notes()));

  WriteFile(home_.root() / "file", "x");
  auto blocked = NewServiceAt(home_.root() / "file" / "notes");
  ASSERT_THAT(blocked, Not(IsOk()));
  EXPECT_THAT(blocked.error().message(), StartsWith("mkdir notes: "));
}

TEST(NewServiceTest, DataFolderFailureIsReported) {
  paths::Environment env{
      .home_dir = []() -> base::Result<stdfs::path> { return base::Fail("no home here"); },
      .user_config_dir = []() -> base::Result<stdfs::path> { return base::Fail("no config"); },
      .warn = [](std::string_view) {},
  };
  paths::Folders folders(env);
  auto service = NewService(folders);
  ASSERT_THAT(service, Not(IsOk()));
  EXPECT_EQ(service.error().message(), "data dir: no home here");
}

TEST_F(NotesTest, CreateChecksTitleThenIdsThenMode) {
  struct Case {
    const char* name;
    Body body;
    const char* error;  // empty: succeeds with `mode`
    const char* mode;
  };
  Body blank_title_no_ids = NewBody(" \t ");
  blank_title_no_ids.note.syllabus_id = 0;
  blank_title_no_ids.note.chapter_id = 0;
  Body no_syllabus = NewBody("T", "x", "slides");
  no_syllabus.note.syllabus_id = 0;
  Body no_chapter = NewBody("T");
  no_chapter.note.chapter_id = 0;
  const Case cases[] = {
      {"blank title before the ids", blank_title_no_ids, "title is required", ""},
      {"no syllabus before the mode", no_syllabus,
       "syllabus_id and chapter_id are required: a note is filed under a chapter", ""},
      {"no chapter", no_chapter,
       "syllabus_id and chapter_id are required: a note is filed under a chapter", ""},
      {"unknown mode", NewBody("T", "x", "slides"),
       R"(mode must be one of note | slide | both, got "slides")", ""},
      {"upper-case mode", NewBody("T", "x", "NOTE"), "", "note"},
      {"no mode", NewBody("T", "x", ""), "", "both"},
  };
  auto service = Open({kId1, kId2, kId3});
  size_t created = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<Body> body = service->Create(c.body);
    if (*c.error != '\0') {
      ASSERT_THAT(body, Not(IsOk()));
      EXPECT_EQ(body.error().message(), c.error);
    } else {
      ASSERT_THAT(body, IsOk());
      EXPECT_EQ(body->note.mode, c.mode);
      EXPECT_EQ(service->Get(body->note.id)->note.mode, c.mode);
      ++created;
    }
  }
  // Failures made no folder and told nobody.
  EXPECT_EQ(service->List()->size(), created);
  EXPECT_EQ(changes(), (std::vector<std::string>{std::string("create ") + kId1,
                                                 std::string("create ") + kId2}));
}

TEST_F(NotesTest, CreateStoresTrimmedFilesAndMetaMatchesTheGoldenFile) {
  auto service = Open();
  Body body = NewBody("  细胞周期 <I> & \"M\" ", "\n# Cells\n\nMitosis.\n\n", " Slide ");
  body.note.syllabus_id = 9007199254740993u;
  body.note.syllabus_name = " 生物 ";
  body.note.chapter_name = "第一章\n";
  ServiceOptions fixed;
  auto clock = std::make_shared<std::vector<base::text::Time>>(std::vector<base::text::Time>{
      kStart + std::chrono::milliseconds(120), kStart + std::chrono::seconds(1)});
  auto reading = std::make_shared<std::atomic<size_t>>(0);
  fixed.now = [clock, reading] { return (*clock)[(*reading)++]; };
  fixed.new_id = []() -> base::Result<std::string> { return std::string(kId1); };
  auto golden_service = NewServiceAt(notes(), fixed);
  ASSERT_THAT(golden_service, IsOk());

  auto created = (*golden_service)->Create(body);
  ASSERT_THAT(created, IsOk());
  EXPECT_EQ(created->note.title, "细胞周期 <I> & \"M\"");
  EXPECT_EQ(created->content, "# Cells\n\nMitosis.");
  auto updated = (*golden_service)->Update(kId1, "", "# Cells\n\nMitosis.");
  ASSERT_THAT(updated, IsOk());

  const stdfs::path folder = notes() / kId1;
  const std::string golden =
      ReadFile(std::string(std::getenv("ZK_SOURCE_DIR")) +
               "/clients/agent/desktop/internal/note/testdata/meta.golden.json");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(ReadFile(folder / "meta.json"), golden);
  EXPECT_EQ(ReadFile(folder / "note.md"), "# Cells\n\nMitosis.");
#ifndef _WIN32
  EXPECT_EQ(ModeOf(folder / "meta.json"), 0600u);
  EXPECT_EQ(ModeOf(folder / "note.md"), 0600u);
#endif
  EXPECT_THAT(Tree(folder), ElementsAre("meta.json", "note.md"));
  EXPECT_EQ(*service->Get(kId1), *updated);
}

TEST_F(NotesTest, GetFailuresAndAMissingBody) {
  auto service = Open();
  ASSERT_THAT(service->Create(NewBody("T", "body")), IsOk());

  std::string upper = kId1;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  auto invalid = service->Get(upper);
  ASSERT_THAT(invalid, Not(IsOk()));
  EXPECT_EQ(invalid.error().message(), "invalid note id \"" + upper + "\"");
  auto traversal = service->Get("../notes");
  ASSERT_THAT(traversal, Not(IsOk()));
  EXPECT_EQ(traversal.error().message(), "invalid note id \"../notes\"");

  auto missing = service->Get(kId2);
  ASSERT_THAT(missing, Not(IsOk()));
  EXPECT_EQ(missing.error().message(), std::string("note ") + kId2 + " not found");

  stdfs::remove(notes() / kId1 / "note.md");
  auto bodiless = service->Get(kId1);
  ASSERT_THAT(bodiless, IsOk());
  EXPECT_EQ(bodiless->content, "");
  EXPECT_EQ(bodiless->note.title, "T");

  WriteFile(notes() / kId2 / "meta.json", "{not json");
  auto garbled = service->Get(kId2);
  ASSERT_THAT(garbled, Not(IsOk()));
  EXPECT_THAT(garbled.error().message(), StartsWith("parse note meta: "));

  stdfs::create_directories(notes() / kId3 / "meta.json");
  auto unreadable = service->Get(kId3);
  ASSERT_THAT(unreadable, Not(IsOk()));
  EXPECT_THAT(unreadable.error().message(), StartsWith("read note meta: "));
}

TEST_F(NotesTest, ListSkipsWhatIsNoNoteAndPutsTheLatestWriteFirst) {
  auto service = Open();
  ASSERT_THAT(service->Create(NewBody("first")), IsOk());
  ASSERT_THAT(service->Create(NewBody("second")), IsOk());
  // A valid note's metadata, but under a name that is no note id.
  WriteFile(notes() / "drafts" / "meta.json", ReadFile(notes() / kId1 / "meta.json"));
  stdfs::create_directories(notes() / kId3);  // no meta.json
  WriteFile(notes() / "4c5d6e7f-0000-4000-8000-00000000000d", "a plain file");
  WriteFile(notes() / "5d6e7f80-0000-4000-8000-00000000000e" / "meta.json", "[]");

  auto listed = service->List();
  ASSERT_THAT(listed, IsOk());
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].title, "second");
  EXPECT_EQ((*listed)[1].title, "first");

  auto updated = service->Update(kId1, "", "new text");
  ASSERT_THAT(updated, IsOk());
  listed = service->List();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id, kId1);
}

TEST_F(NotesTest, UpdateKeepsTitleWhenNoneGivenAndAlwaysReplacesTheContent) {
  auto service = Open();
  auto created = service->Create(NewBody("Title", "old body", "slide"));
  ASSERT_THAT(created, IsOk());

  auto emptied = service->Update(kId1, "  ", "");
  ASSERT_THAT(emptied, IsOk());
  EXPECT_EQ(emptied->note.title, "Title");
  EXPECT_EQ(emptied->content, "");
  EXPECT_EQ(emptied->note.mode, "slide");
  EXPECT_EQ(emptied->note.created_at, created->note.created_at);
  EXPECT_GT(emptied->note.updated_at, created->note.updated_at);
  EXPECT_TRUE(stdfs::exists(notes() / kId1 / "note.md"));
  EXPECT_EQ(ReadFile(notes() / kId1 / "note.md"), "");

  auto renamed = service->Update(kId1, " New ", " body ");
  ASSERT_THAT(renamed, IsOk());
  EXPECT_EQ(renamed->note.title, "New");
  EXPECT_EQ(service->Get(kId1)->content, "body");
}

TEST_F(NotesTest, HookRunsOncePerSuccessfulWriteOnly) {
  auto service = Open();
  ASSERT_THAT(service->Create(NewBody("T")), IsOk());
  ASSERT_THAT(service->Update(kId1, "", "x"), IsOk());
  EXPECT_FALSE(service->Update(kId2, "", "x").has_value());  // not found
  EXPECT_FALSE(service->Create(NewBody("")).has_value());

#ifndef _WIN32
  {
    // Writes fail half way: files may grow to 64 KiB only.
    FileSizeLimit limit(64 * 1024);
    const std::string big(128 * 1024, 'x');
    auto failed = service->Update(kId1, "", big);
    ASSERT_THAT(failed, Not(IsOk()));
    EXPECT_THAT(failed.error().message(), StartsWith("write note.md: "));
    auto refused = service->Create(NewBody("big", big));
    ASSERT_THAT(refused, Not(IsOk()));
    EXPECT_THAT(refused.error().message(), StartsWith("write note.md: "));
  }
#endif
  // No temporary file or update marker stays behind, and the failed note
  // left no folder.
  EXPECT_THAT(Tree(notes()), ElementsAre(kWholeMarkName, kId1, std::string(kId1) + "/meta.json",
                                         std::string(kId1) + "/note.md"));
  EXPECT_EQ(service->Get(kId1)->content, "x");

  auto deleted = service->Delete(kId1);
  ASSERT_THAT(deleted, IsOk());
  EXPECT_EQ(deleted->title, "T");
  auto again = service->Delete(kId1);
  ASSERT_THAT(again, Not(IsOk()));
  EXPECT_EQ(again.error().message(), std::string("note ") + kId1 + " not found");

  service->SetOnChange(nullptr);
  ASSERT_THAT(service->Create(NewBody("unheard")), IsOk());
  EXPECT_EQ(changes(),
            (std::vector<std::string>{std::string("create ") + kId1, std::string("update ") + kId1,
                                      std::string("delete ") + kId1}));
}

TEST_F(NotesTest, ConcurrentUpdatesLeaveOneWritersFilesWhole) {
  auto first = Open();
  ASSERT_THAT(first->Create(NewBody("T")), IsOk());
  constexpr int kWriters = 8;
  std::vector<std::string> contents;
  for (int i = 0; i < kWriters; ++i) contents.push_back(std::string(256 * 1024, 'a' + i));

  // Separate stores over one folder: only the files' own atomicity protects them.
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters; ++i) {
    auto service = NewServiceAt(notes());
    ASSERT_THAT(service, IsOk());
    threads.emplace_back([service = *service, &contents, i] {
      for (int round = 0; round < 10; ++round) {
        auto updated = service->Update(kId1, "title " + std::to_string(i), contents[i]);
        EXPECT_THAT(updated, IsOk());
      }
    });
  }
  for (auto& t : threads) t.join();

  auto body = first->Get(kId1);
  ASSERT_THAT(body, IsOk());
  EXPECT_THAT(contents, ::testing::Contains(body->content));
  EXPECT_THAT(body->note.title, StartsWith("title "));
  EXPECT_THAT(Tree(notes() / kId1), ElementsAre("meta.json", "note.md"));
}

// What a stop at each point of a write leaves on disk, built by hand: opening
// the store must leave every note all old or all new, and nothing else. A
// stop inside a note's folder is one of an update, which announced itself
// in the notes folder before it began.
TEST_F(NotesTest, OpeningMakesEveryNoteWholeAfterAStopAnywhere) {
  struct Case {
    const char* name;
    // Paths below the note's folder (or, starting with "../", the notes
    // folder) and which version's file to put there: "body" or "meta" of
    // the new write.
    std::vector<std::pair<std::string, std::string>> left;
    bool expect_new;
  };
  const Case cases[] = {
      {"update committed, nothing moved yet",
       {{".next/note.md", "body"}, {".next/meta.json", "meta"}},
       true},
      {"update committed, body moved", {{"note.md", "body"}, {".next/meta.json", "meta"}}, true},
      {"update committed, both moved, folder left",
       {{"note.md", "body"}, {"meta.json", "meta"}, {".next/x", "body"}},
       true},
      {"update staged, not committed", {{".next-a1B2c3/note.md", "body"}}, false},
      {"temporaries of cut-short writes",
       {{"note.md.tmp-a1B2c3", "body"}, {"meta.json.tmp-Zz9Yy8", "meta"}},
       false},
      {"a new note staged, not committed", {{"../.new-a1B2c3/note.md", "body"}}, false},
      {"another note's delete cut short once its folder was set aside",
       {{"../.gone-a1B2c3/meta.json", "meta"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(base::fs::RemoveAll(notes()).has_value());
    next_id_ = 0;
    auto service = Open();
    ASSERT_THAT(service->Create(NewBody("old title", "old body")), IsOk());
    auto old_body = service->Get(kId1);
    ASSERT_THAT(old_body, IsOk());
    Body next = *old_body;
    next.note.title = "new title";
    next.content = "new body";
    for (const auto& [path, which] : c.left) {
      WriteFile(notes() / kId1 / path, which == "body" ? next.content : EncodeMeta(next.note));
      if (!path.starts_with("../")) WriteFile(notes() / (kUpdatingPrefix + std::string(kId1)), "");
    }

    auto reopened = Open();
    auto body = reopened->Get(kId1);
    ASSERT_THAT(body, IsOk());
    EXPECT_EQ(body->note.title, c.expect_new ? "new title" : "old title");
    EXPECT_EQ(body->content, c.expect_new ? "new body" : "old body");
    EXPECT_THAT(Tree(notes()), ElementsAre(kWholeMarkName, kId1, std::string(kId1) + "/meta.json",
                                           std::string(kId1) + "/note.md"));
  }
}

// A start reads the notes folder alone once a repair has marked it: what no
// write of this version leaves unannounced (a note folder Create never
// filled, an update's staging folder) stays until the mark goes, as in a
// folder an earlier version wrote; then one opening clears it and marks the
// folder again.
TEST_F(NotesTest, OnlyAnUnmarkedNotesFolderIsGoneOverNoteByNote) {
  auto service = Open();
  ASSERT_THAT(service->Create(NewBody("title", "body")), IsOk());
  stdfs::create_directories(notes() / kId2);
  WriteFile(notes() / kId1 / ".next-a1B2c3" / "note.md", "unfinished");
  const std::vector<std::string> left = {kWholeMarkName,
                                         kId1,
                                         std::string(kId1) + "/.next-a1B2c3",
                                         std::string(kId1) + "/.next-a1B2c3/note.md",
                                         std::string(kId1) + "/meta.json",
                                         std::string(kId1) + "/note.md",
                                         kId2};

  Open();
  EXPECT_EQ(Tree(notes()), left) << "a start went into the note folders of a marked folder";

  stdfs::remove(notes() / kWholeMarkName);
  Open();
  EXPECT_THAT(Tree(notes()), ElementsAre(kWholeMarkName, kId1, std::string(kId1) + "/meta.json",
                                         std::string(kId1) + "/note.md"));
  EXPECT_EQ(Open()->Get(kId1)->content, "body");
}

// A start over many notes goes into the one folder whose update a stop cut
// short: every other folder holds a staging folder that a look into it would
// clear, and keeps it.
TEST_F(NotesTest, AStartRepairsOnlyTheNoteWhoseUpdateWasCutShort) {
  constexpr int kNotes = 200;
  std::vector<std::string> ids;
  for (int i = 0; i < kNotes; ++i) ids.push_back(fmt::format("00000000-0000-4000-8000-{:012}", i));
  auto service = Open(ids);
  for (int i = 0; i < kNotes; ++i) {
    ASSERT_THAT(service->Create(NewBody(fmt::format("note {}", i), "old body")), IsOk());
  }
  const std::string changed = ids[kNotes / 2];
  auto old_body = service->Get(changed);
  ASSERT_THAT(old_body, IsOk());
  Body next = *old_body;
  next.note.title = "new title";
  next.content = "new body";
  for (const std::string& id : ids)
    WriteFile(notes() / id / ".next-a1B2c3" / "note.md", "unfinished");
  // Committed, announced, and not yet moved in place.
  WriteFile(notes() / changed / ".next" / "note.md", next.content);
  WriteFile(notes() / changed / ".next" / "meta.json", EncodeMeta(next.note));
  WriteFile(notes() / (kUpdatingPrefix + changed), "");

  auto reopened = Open();
  auto body = reopened->Get(changed);
  ASSERT_THAT(body, IsOk());
  EXPECT_EQ(body->note.title, "new title");
  EXPECT_EQ(body->content, "new body");
  EXPECT_FALSE(stdfs::exists(notes() / (kUpdatingPrefix + changed)));
  std::vector<std::string> repaired;
  for (const std::string& id : ids) {
    if (!stdfs::exists(notes() / id / ".next-a1B2c3")) repaired.push_back(id);
  }
  EXPECT_THAT(repaired, ElementsAre(changed));
  EXPECT_THAT(reopened->List(), HasValue(::testing::SizeIs(kNotes)));
}

// A reader holding a note's body open, as an editor or a viewer would: on
// Windows with or without delete sharing (a program reading through the C
// runtime has none), on POSIX an open descriptor.
class HeldFile {
 public:
  HeldFile(const stdfs::path& path, bool share_delete) {
#ifdef _WIN32
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (share_delete ? FILE_SHARE_DELETE : 0);
    handle_ = ::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
#else
    auto fd = base::fs::OpenForReading(path);
    if (fd) fd_ = std::move(*fd);
#endif
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile() { Close(); }

#ifdef _WIN32
  bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
  // What the handle reads from where it stands.
  std::string Read() {
    std::string out;
    char buf[4096];
    DWORD n = 0;
    while (::ReadFile(handle_, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    return out;
  }
  void Close() {
    if (is_open()) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
#else
  bool is_open() const { return fd_.valid(); }
  std::string Read() { return base::fs::ReadAll(fd_.get()).value_or("<read failed>"); }
  void Close() { fd_ = base::fs::ScopedFd(); }
#endif

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  base::fs::ScopedFd fd_;
#endif
};

// An update while another handle holds the body open either goes through or
// fails whole (Windows refuses to replace a file held without delete
// sharing, and Wine any file held open): the note is never half old, half
// new, the reader keeps the text it opened, and once the handle is gone the
// next update goes through.
TEST_F(NotesTest, UpdateWhileTheBodyIsHeldOpenKeepsTheNoteWhole) {
  struct Case {
    const char* name;
    bool share_delete;
    bool must_fail;
  };
#ifdef _WIN32
  const Case cases[] = {{"not shared for deletion", false, true},
                        {"shared for deletion", true, false}};
#else
  const Case cases[] = {{"an open descriptor", true, false}};
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(base::fs::RemoveAll(notes()).has_value());
    next_id_ = 0;
    auto service = Open();
    ASSERT_THAT(service->Create(NewBody("old title", "old\r\nbody")), IsOk());
    HeldFile held(notes() / kId1 / "note.md", c.share_delete);
    ASSERT_TRUE(held.is_open());

    auto updated = service->Update(kId1, "new title", "new\r\nbody");
#ifndef _WIN32
    ASSERT_THAT(updated, IsOk());
#endif
    if (c.must_fail) {
      ASSERT_THAT(updated, Not(IsOk()));
    }
    EXPECT_EQ(held.Read(), "old\r\nbody");
    auto body = service->Get(kId1);
    ASSERT_THAT(body, IsOk());
    if (updated.has_value()) {
      EXPECT_EQ(body->note.title, "new title");
      EXPECT_EQ(body->content, "new\r\nbody");
    } else {
      EXPECT_THAT(updated.error().message(), StartsWith("rename "));
      EXPECT_EQ(body->note.title, "old title");
      EXPECT_EQ(body->content, "old\r\nbody");
    }

    held.Close();
    ASSERT_THAT(service->Update(kId1, "after", "after\r\n\r\nbody"), IsOk());
    EXPECT_EQ(service->Get(kId1)->content, "after\r\n\r\nbody");
    EXPECT_EQ(service->Get(kId1)->note.title, "after");
    EXPECT_THAT(Tree(notes()), ElementsAre(kWholeMarkName, kId1, std::string(kId1) + "/meta.json",
                                           std::string(kId1) + "/note.md"));
  }
}

// The notes folder where Windows users meet trouble: below a profile named
// beyond ASCII and past the old 260-character limit. Titles differing only
// in letter case are two notes, and CRLF line ends inside a note's text stay
// as they were written, on disk too.
TEST_F(NotesTest, NotesFolderNamedBeyondAsciiAndPastTheOldPathLimit) {
  struct Case {
    const char* name;
    stdfs::path dir;
  };
  const stdfs::path root = home_.root();
  const Case cases[] = {
      {"plain", root / "plain" / "notes"},
      {"beyond ASCII",
       root / base::fs::PathFromUtf8("学生 Ünïcode") / base::fs::PathFromUtf8("笔记")},
      {"past 260 characters", root / base::fs::PathFromUtf8(std::string(120, 'a')) /
                                  base::fs::PathFromUtf8(std::string(120, 'b')) / "notes"},
  };
  const std::string crlf = "# Cells\r\n\r\nMitosis:\r\n- prophase\r\n- metaphase";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceOptions options;
    options.new_id = [n = std::make_shared<int>(0)]() -> base::Result<std::string> {
      return std::string((*n)++ == 0 ? kId1 : kId2);
    };
    auto opened = NewServiceAt(c.dir, options);
    ASSERT_THAT(opened, IsOk());
    Service& service = **opened;
    ASSERT_THAT(service.Create(NewBody("Cells", crlf)), IsOk());
    ASSERT_THAT(service.Create(NewBody("cells", "lower\r\ncase")), IsOk());

    auto listed = service.List();
    ASSERT_THAT(listed, IsOk());
    ASSERT_EQ(listed->size(), 2u);
    std::vector<std::string> titles{(*listed)[0].title, (*listed)[1].title};
    EXPECT_THAT(titles, ::testing::UnorderedElementsAre("Cells", "cells"));
    EXPECT_EQ(service.Get(kId1)->content, crlf);
    EXPECT_EQ(service.Get(kId2)->content, "lower\r\ncase");

    ASSERT_THAT(service.Update(kId1, "", crlf + "\r\n- anaphase"), IsOk());
    auto file = base::fs::OpenForReading(c.dir / kId1 / "note.md");
    ASSERT_THAT(file, IsOk());
    EXPECT_EQ(base::fs::ReadAll(file->get()).value_or(""), crlf + "\r\n- anaphase");
    *file = base::fs::ScopedFd();

    ASSERT_THAT(service.Delete(kId2), IsOk());
    auto reopened = NewServiceAt(c.dir);
    ASSERT_THAT(reopened, IsOk());
    listed = (*reopened)->List();
    ASSERT_THAT(listed, IsOk());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].title, "Cells");
    EXPECT_EQ((*reopened)->Get(kId1)->content, crlf + "\r\n- anaphase");
  }
}

#ifndef _WIN32  // the C++ runtime of the Windows build makes no links
TEST_F(NotesTest, DeleteNeverFollowsALinkOutOfTheNote) {
  auto service = Open();
  ASSERT_THAT(service->Create(NewBody("T")), IsOk());
  const stdfs::path outside = home_.root() / "outside";
  WriteFile(outside / "keep.txt", "precious");
  stdfs::create_directory_symlink(outside, notes() / kId1 / "link");
  stdfs::create_symlink(outside / "keep.txt", notes() / kId1 / "file-link");

  auto deleted = service->Delete(kId1);
  ASSERT_THAT(deleted, IsOk());
  EXPECT_FALSE(stdfs::exists(notes() / kId1));
  EXPECT_EQ(ReadFile(outside / "keep.txt"), "precious");
  EXPECT_THAT(Tree(outside), ElementsAre("keep.txt"));
}
#endif

}  // namespace
}  // namespace desktop::note
