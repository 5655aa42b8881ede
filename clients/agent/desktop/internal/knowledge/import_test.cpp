// Names, types and content types of imported files, and the service's own
// folders and log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "base/fs/utf8_path.h"
#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/internal/knowledge/service_fixture_test.h"

namespace desktop::knowledge {
namespace {

using ::base::testing::IsOk;
using ::testing::Not;

namespace stdfs = std::filesystem;

using ::testing::HasSubstr;
using testing::ServiceTest;

TEST(NamesTest, DisplayName) {
  struct Case {
    std::string name, path, want;
  };
  const Case cases[] = {
      {"", "/home/u/Notes.MD", "Notes.MD"},           {"   ", "/home/u/bio.pdf", "bio.pdf"},
      {"  Biology  ", "/x/y.pdf", "Biology"},         {"a/b/c.pdf", "/x/y.pdf", "c.pdf"},
      {"C:\\docs\\cell.pdf", "/x/y.pdf", "cell.pdf"}, {"", "/home/u/dir/", "dir"},
      {"", "C:\\Users\\u\\paper.docx", "paper.docx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DisplayName(c.name, c.path), c.want) << c.name << " | " << c.path;
  }
}

TEST(NamesTest, TypeAndContentTypeFromTheExtension) {
  struct Case {
    std::string path, type, content_type;
  };
  const Case cases[] = {
      {"/a/Notes.MD", "notes", ".MD"},
      {"/a/paper.docx", "generic", ".docx"},
      {"/a/README", "generic", ""},
      {"/a/book.PDF", "textbook", ".PDF"},
      {"/a/x.markdown", "notes", ".markdown"},
      {"/a/x.TxT", "notes", ".TxT"},
      {"/a.d/file", "generic", ""},
      {"C:\\a.d\\file", "generic", ""},
      {"/a/.bashrc", "generic", ".bashrc"},
      {"/a/archive.tar.gz", "generic", ".gz"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TypeFromPath(c.path), c.type) << c.path;
    EXPECT_EQ(ContentTypeFromPath(c.path), c.content_type) << c.path;
  }
}

TEST_F(ServiceTest, ImportsKeepTheGivenTypeAndRecordTheirFiles) {
  for (const auto& [file, type, want_type, want_content] :
       std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
           {"Notes.MD", "", "notes", ".MD"},
           {"paper.docx.txt", "past_paper", "past_paper", ".txt"},
           {"plain", "", "generic", ""},
           {"odd.txt", "my own type", "my own type", ".txt"}}) {
    ImportOutcome out = Import(Source(file, "Some text about " + file), "", type);
    ASSERT_THAT(out.status, IsOk());
    EXPECT_EQ(out.document.doc_type, want_type) << file;
    EXPECT_EQ(out.document.content_type, want_content) << file;
    EXPECT_EQ(out.document.status, "indexed");
    EXPECT_EQ(out.document.id.size(), 36u);
    EXPECT_EQ(out.document.id[14], '4');  // a version 4 UUID
  }
  EXPECT_TRUE(stdfs::is_regular_file(data_ / "knowledge" / "db.sqlite"));
  EXPECT_THAT(Log(),
              HasSubstr("knowledge service initializing; root=" + (data_ / "knowledge").string()));
  EXPECT_THAT(Log(), testing::ContainsStdRegex(R"(^\[kb\] [0-9]{4}/[0-9]{2}/[0-9]{2} )"
                                               R"([0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6} )"));
}

// The names a user's files have: letters beyond ASCII, spaces, folders past
// the old 260-character limit of Windows, names that differ only in case (in
// two folders, as a Windows folder holds only one of them), and "\\"
// separators where the system takes them. Each is copied, indexed and found
// by its own words.
TEST_F(ServiceTest, ImportsFilesByAnyName) {
  std::string deep;
  for (int i = 0; i < 12; ++i) deep += "a-folder-with-a-long-name-" + std::to_string(i) + "/";
  struct Case {
    std::string rel;   // under the sources folder, "/"-separated
    std::string name;  // the document's name
  };
  const Case cases[] = {
      {"Zellbiologie \xe2\x80\x93 \xc3\x9c"
       "bersicht.md",
       "Zellbiologie \xe2\x80\x93 \xc3\x9c"
       "bersicht.md"},
      {"\xe7\xac\x94\xe8\xae\xb0/\xe7\xbb\x86\xe8\x83\x9e.txt", "\xe7\xbb\x86\xe8\x83\x9e.txt"},
      {deep + "deep notes.md", "deep notes.md"},
      {"upper/Notes.md", "Notes.md"},
      {"lower/notes.md", "notes.md"},
  };
  std::set<std::string> ids;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.rel);
    const stdfs::path path = data_ / "sources" / base::fs::PathFromUtf8(c.rel);
    testing::WriteFile(path, "marker" + std::to_string(i) + " about cells\r\nsecond line");
    std::string given = base::fs::Utf8FromPath(path);
#ifdef _WIN32
    std::replace(given.begin(), given.end(), '/', '\\');
#endif
    ImportOutcome out = Import(given);
    ASSERT_THAT(out.status, IsOk());
    EXPECT_EQ(out.document.name, c.name);
    EXPECT_EQ(out.document.status, "indexed");
    EXPECT_EQ(out.document.file_path, given);
    EXPECT_EQ(testing::ReadFile(base::fs::PathFromUtf8(out.document.storage_path)),
              "marker" + std::to_string(i) + " about cells\r\nsecond line");
    auto chunks = service_->store()->GetChunksByDocument(out.document.id);
    ASSERT_THAT(chunks, IsOk());
    ASSERT_EQ(chunks->size(), 1u);
    EXPECT_THAT((*chunks)[0].text, HasSubstr("marker" + std::to_string(i)));
    ids.insert(out.document.id);
  }
  EXPECT_EQ(ids.size(), std::size(cases));
  EXPECT_GT(base::fs::Utf8FromPath(data_ / "sources" / deep).size(), 300u);
}

// A source that another program holds open, still writing to it, is copied
// as it stands.
TEST_F(ServiceTest, ImportsAFileAnotherHandleHoldsOpen) {
  const std::string path = Source("open.md", "first words");
  std::ofstream writer(base::fs::PathFromUtf8(path), std::ios::binary | std::ios::app);
  writer << " and more" << std::flush;
  ImportOutcome out = Import(path);
  ASSERT_THAT(out.status, IsOk());
  EXPECT_EQ(testing::ReadFile(base::fs::PathFromUtf8(out.document.storage_path)),
            "first words and more");
  EXPECT_EQ(out.document.status, "indexed");
}

TEST_F(ServiceTest, SettersAndVectorIndex) {
  EXPECT_EQ(service_->VectorIndexType(), "sifta_hybrid");
  service_->SetVectorIndex(nullptr);
  EXPECT_THAT(Log(),
              HasSubstr("SetVectorIndex ignored; desktop knowledge base uses sifta retriever"));
}

TEST(NewServiceTest, AFileWhereTheFolderShouldBeFails) {
  base::testing::ScopedTempDir dir("kb");
  testing::WriteFile(dir.Path("knowledge"), "not a folder");
  auto opened = NewService({.data_dir = dir.path()});
  ASSERT_THAT(opened, Not(IsOk()));
  EXPECT_THAT(opened.error().message(), ::testing::StartsWith("mkdir knowledge: "));
  CloseLogFile();
}

}  // namespace
}  // namespace desktop::knowledge
