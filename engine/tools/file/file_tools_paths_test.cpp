// The file tools on the forms of paths a user's system gives them: on
// Windows both separators, drive letters, names that differ only in case;
// everywhere long paths, CRLF text kept byte for byte, and a file that
// another handle holds open while a tool replaces it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/fs/directory_entries.h"
#include "base/fs/utf8_path.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "base/testing/tree_paths.h"
#include "engine/tools/file/file_tools_testing.h"
#include "engine/tools/file/ls_tool.h"
#include "engine/tools/file/read_file_tool.h"
#include "engine/tools/file/replace_in_file_tool.h"
#include "engine/tools/file/write_file_tool.h"

namespace engine::tools {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string Quoted(const std::string& s) {
  return base::json::Write(base::json::Value(s), base::json::WriteOptions{});
}

// The names in `dir`, as UTF-8.
std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  EXPECT_TRUE(base::fs::ForEachEntry(base::fs::PathFromUtf8(dir),
                                     [&](const base::fs::DirectoryEntry& entry) {
                                       names.push_back(entry.name);
                                       return true;
                                     }));
  std::sort(names.begin(), names.end());
  return names;
}

class FileToolsPathsTest : public ::testing::Test {
 protected:
  base::Result<std::string> Write(const std::string& path, const std::string& content) {
    return write_.Execute(ctx_,
                          "{\"path\":" + Quoted(path) + ",\"content\":" + Quoted(content) + "}");
  }
  base::Result<std::string> Read(const std::string& path) {
    return read_.Execute(ctx_, "{\"path\":" + Quoted(path) + "}");
  }
  base::Result<std::string> Edit(const std::string& path, const std::string& search,
                                 const std::string& replace) {
    return edit_.Execute(ctx_, "{\"path\":" + Quoted(path) + ",\"search\":" + Quoted(search) +
                                   ",\"replace\":" + Quoted(replace) + "}");
  }
  base::Result<std::string> List(const std::string& path) {
    return ls_.Execute(ctx_, "{\"path\":" + Quoted(path) + "}");
  }

  base::Context ctx_ = base::Context::Background();
  testing::TempDir dir_;
  WriteFileTool write_;
  ReadFileTool read_;
  ReplaceInFileTool edit_;
  LsTool ls_;
};

// Every tool takes each written form of a path to the same file: write makes
// it (and its folders), read shows it, edit changes it, ls lists its folder.
TEST_F(FileToolsPathsTest, EveryToolTakesEveryFormOfAPath) {
  struct Case {
    const char* name;
    std::string folder;  // as the model writes it
    std::string file;    // the same folder's file, as the model writes it
  };
  const std::string root = dir_.path();
  std::string generic = root;
  std::string backslashed = root;
#ifdef _WIN32
  std::replace(generic.begin(), generic.end(), '\\', '/');
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
#endif
  const std::string long_folder = std::string(150, 'l') + "/" + std::string(150, 'm');
  std::vector<Case> cases = {
      {"as given", root + "/plain", root + "/plain/notes.txt"},
      {"dot parts", root + "/./dots/../dots", root + "/dots/./x/../notes.txt"},
      {"past 300 characters", root + "/" + long_folder, root + "/" + long_folder + "/notes.txt"},
      {"non-ASCII names", root + "/\xc3\xa9t\xc3\xa9",
       root + "/\xc3\xa9t\xc3\xa9/\xe6\x97\xa5.txt"},
#ifdef _WIN32
      {"forward slashes", generic + "/fwd", generic + "/fwd/notes.txt"},
      {"backslashes", backslashed + "\\back", backslashed + "\\back\\notes.txt"},
      {"mixed separators", generic + "\\mixed/sub", backslashed + "/mixed\\sub/notes.txt"},
      {"doubled separators", backslashed + "\\\\dbl", backslashed + "\\dbl\\\\notes.txt"},
      {"lower-case drive letter",
       std::string(1, static_cast<char>(std::tolower(root[0]))) + root.substr(1) + "\\lower",
       root + "\\lower\\notes.txt"},
#endif
  };
  ASSERT_GT(cases[2].file.size(), 300u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<std::string> written = Write(c.file, "first line\nsecond line\n");
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_THAT(*written, StartsWith("File created successfully: "));

    base::Result<std::string> read = Read(c.file);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_THAT(*read, HasSubstr("first line\nsecond line\n"));

    base::Result<std::string> edited = Edit(c.file, "second", "2nd");
    ASSERT_TRUE(edited) << edited.error().message();
    EXPECT_THAT(*edited, StartsWith("File modified successfully: "));

    base::Result<std::string> listed = List(c.folder);
    ASSERT_TRUE(listed) << listed.error().message();
    const std::string leaf = c.file.substr(c.file.find_last_of("/\\") + 1);
    EXPECT_THAT(*listed, HasSubstr(leaf + "\n"));

    std::vector<std::string> names = NamesIn(c.folder);
    ASSERT_EQ(names.size(), 1u) << "a temporary file was left behind";
    EXPECT_EQ(testing::ReadAll(c.folder + "/" + names[0]), "first line\n2nd line\n");
  }
}

// CRLF line ends reach the disk as written and only the bytes an edit
// matches change: nothing translates line ends on the way.
TEST_F(FileToolsPathsTest, CrlfTextIsKeptByteForByte) {
  struct Case {
    const char* name;
    std::string content;
    std::string search;
    std::string replace;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"one line", "alpha\r\nbeta\r\ngamma\r\n", "beta", "BETA", "alpha\r\nBETA\r\ngamma\r\n"},
      {"across a line end", "alpha\r\nbeta\r\n", "a\r\nb", "a\r\n\r\nb", "alpha\r\n\r\nbeta\r\n"},
      {"mixed line ends", "one\ntwo\r\nthree\r", "two", "2", "one\n2\r\nthree\r"},
      {"lone carriage returns", "a\rb\rc", "b", "B\r\n", "a\rB\r\n\rc"},
      {"Ctrl-Z and NUL", std::string("x\r\n\x1a\0y\r\n", 7), "y", "z",
       std::string("x\r\n\x1a\0z\r\n", 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Path("crlf.txt");
    ASSERT_TRUE(Write(path, c.content));
    EXPECT_EQ(testing::ReadAll(path), c.content);
    base::Result<std::string> edited = Edit(path, c.search, c.replace);
    ASSERT_TRUE(edited) << edited.error().message();
    EXPECT_EQ(testing::ReadAll(path), c.after);
  }
}

// Documents read as their text wherever they lie: a PDF, a Word 97 file, a
// legacy workbook and presentation, copied into a folder whose name is not
// ASCII and named with the platform's own separators.
TEST_F(FileToolsPathsTest, DocumentsReadAsTheirText) {
  struct Case {
    const char* file;
    const char* ext;
    const char* line;  // a line of the document's text
  };
  const Case cases[] = {
      {"sample.pdf", ".pdf",
       "Plants turn light, water and carbon dioxide into glucose and oxygen."},
      {"sample.doc", ".doc", "Calvin cycle\tStroma"},
      {"grades.xls", ".xls", "[sheet: Scores]"},
      {"slides.ppt", ".ppt", "Ribosomes build proteins"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = dir_.Write(std::string("\xe7\xac\x94\xe8\xae\xb0/") + c.file,
                                  testing::ReadAll(base::testing::SourcePath(
                                      std::string("engine/docparse/testdata/") + c.file)));
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    base::Result<std::string> read = Read(path);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_THAT(*read, HasSubstr(std::string(" lines, text extracted from ") + c.ext + ")]\n"));
    EXPECT_THAT(*read, HasSubstr(c.line));
  }
}

// A reader holding the file keeps what it opened. The tool's replacement of
// the file goes through (POSIX, Windows with POSIX rename semantics), or it
// fails with the old file whole and no temporary left (older Windows, Wine,
// where a handle without delete sharing blocks the rename).
TEST_F(FileToolsPathsTest, AFileHeldOpenIsReplacedWholeOrNotAtAll) {
  struct Case {
    const char* name;
    bool edit;
  };
  for (const Case& c : {Case{"write", false}, Case{"edit", true}}) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Write("held/doc.txt", "old text\r\n");
    std::ifstream holder(base::fs::PathFromUtf8(path), std::ios::binary);
    ASSERT_TRUE(holder.is_open());
    base::Result<std::string> done =
        c.edit ? Edit(path, "old", "new") : Write(path, "new text\r\n");
#ifndef _WIN32
    ASSERT_TRUE(done) << done.error().message();
#endif
    std::string held((std::istreambuf_iterator<char>(holder)), {});
    EXPECT_EQ(held, "old text\r\n");
    holder.close();
    if (done) {
      EXPECT_EQ(testing::ReadAll(path), "new text\r\n");
    } else {
      EXPECT_THAT(done.error().message(), HasSubstr("doc.txt"));
      EXPECT_EQ(testing::ReadAll(path), "old text\r\n");
    }
    EXPECT_EQ(NamesIn(dir_.Path("held")), std::vector<std::string>{"doc.txt"});
    // Once the other handle is gone, the same change goes through.
    if (!done) {
      done = c.edit ? Edit(path, "old", "new") : Write(path, "new text\r\n");
      ASSERT_TRUE(done) << done.error().message();
      EXPECT_EQ(testing::ReadAll(path), "new text\r\n");
    }
  }
}

#ifdef _WIN32
// Windows names differ only in case name one file: every tool reaches it by
// any case, and a replacement keeps the name the file had.
TEST_F(FileToolsPathsTest, NamesDifferingOnlyInCaseAreOneFile) {
  ASSERT_TRUE(Write(dir_.Path("Notes/Plan.md"), "step 1\r\n"));
  struct Case {
    const char* name;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"upper", dir_.Path("NOTES/PLAN.MD")},
      {"lower", dir_.Path("notes/plan.md")},
      {"mixed", dir_.Path("nOtEs\\pLaN.Md")},
  };
  int step = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<std::string> read = Read(c.path);
    ASSERT_TRUE(read) << read.error().message();
    const std::string before = "step " + std::to_string(step);
    EXPECT_THAT(*read, HasSubstr(before));
    ++step;
    ASSERT_TRUE(Edit(c.path, before, "step " + std::to_string(step)));
    base::Result<std::string> listed = List(dir_.Path("NOTES"));
    ASSERT_TRUE(listed) << listed.error().message();
    EXPECT_THAT(*listed, HasSubstr("Plan.md\n"));
    EXPECT_EQ(NamesIn(dir_.Path("Notes")), std::vector<std::string>{"Plan.md"});
  }
  EXPECT_EQ(NamesIn(dir_.path()), std::vector<std::string>{"Notes"});
  // Overwriting through another case keeps the file's own name as well.
  ASSERT_TRUE(Write(dir_.Path("NOTES/plan.MD"), "rewritten\r\n"));
  EXPECT_EQ(NamesIn(dir_.Path("Notes")), std::vector<std::string>{"Plan.md"});
  EXPECT_EQ(testing::ReadAll(dir_.Path("Notes/Plan.md")), "rewritten\r\n");
}
#endif

}  // namespace
}  // namespace engine::tools
