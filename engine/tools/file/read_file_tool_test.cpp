/*
 * Runs the read tool against files in a temporary folder and compares its replies, mostly word for
 * word, with the expected text. Most tests go through the fixture, which builds the JSON request,
 * calls Execute and returns either the result or the error message. They follow the order of the
 * tool's work loosely: line ranges, byte cuts, pictures, documents, path handling and input
 * errors, with a separate table for ClassifyImage. Because whole messages are compared, a change
 * of wording in the tool has to be made here as well.
 */
#include "engine/tools/file/read_file_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "base/json/reader.h"
#include "base/text/utf8.h"
#include "engine/docparse/testing/document_makers.h"
#include "engine/tools/file/file_tools_testing.h"

namespace engine::tools {
namespace {

using namespace std::string_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kPngHead[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR";
// The length is passed explicitly because the header holds zero bytes; built from the pointer
// alone, the string would stop after eight of its sixteen bytes.
const std::string kPng(kPngHead, sizeof kPngHead - 1);

// Gives each test its own folder and a tool whose home folder is "home" inside it, so "~" paths do
// not depend on the account running the tests.
class ReadFileToolTest : public ::testing::Test {
 protected:
  ReadFileToolTest() : tool_([this] { return base::Result<std::string>(dir_.Path("home")); }) {}

  base::Result<std::string> Read(const std::string& args) {
    return tool_.Execute(base::Context::Background(), args);
  }
  base::Result<std::string> ReadPath(const std::string& path) {
    // The path is pasted into the JSON unescaped, so test file names must not contain quotes or
    // backslashes.
    return Read(R"({"path":")" + path + R"("})");
  }
  std::string Error(const std::string& args) {
    auto r = Read(args);
    // An unexpected success is returned as marked text, so the comparison fails and shows the
    // output instead of reading an error that is not there.
    return r ? "(no error) " + *r : r.error().message();
  }

  // Declared before tool_ so that it is built first and destroyed last, as the tool's home lookup
  // reads it.
  testing::TempDir dir_;
  ReadFileTool tool_;
};

// Lines "line1" .. "lineN", the last without a line feed.
std::string NumberedLines(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) out += '\n';
    out += "line" + std::to_string(i);
  }
  return out;
}

TEST_F(ReadFileToolTest, NameDescriptionAndSchema) {
  EXPECT_EQ(tool_.Name(), "read");
  EXPECT_THAT(tool_.Description(),
              StartsWith("Read lines from a file. Supports ~ (home), relative, and absolute paths. "
                         "Reads 1000 lines by default starting at line_number; pass limit for more "
                         "(max 2000 per read). Documents (PDF, Word incl. .doc,"));
  EXPECT_THAT(tool_.Description(), EndsWith("Do not use run (cat/head/tail) to read files."));
  // Parsing proves that the pieces of the schema literal join into valid JSON.
  auto schema = base::json::Parse(tool_.InputSchema());
  ASSERT_TRUE(schema) << tool_.InputSchema();
  EXPECT_EQ(schema->Find("type")->AsString(), "object");
  const base::json::Value* props = schema->Find("properties");
  ASSERT_NE(props, nullptr);
  EXPECT_EQ(props->Find("line_number")->Find("type")->AsString(), "integer");
  // Pins the literal numbers in the schema, which do not follow the constants.
  EXPECT_EQ(props->Find("limit")->Find("description")->AsString(),
            "Optional number of lines to read (default 1000, max 2000).");
  // Asserted rather than expected, since the next line indexes the array.
  ASSERT_EQ(schema->Find("required")->AsArray().size(), 1u);
  EXPECT_EQ(schema->Find("required")->AsArray()[0].AsString(), "path");
}

// Two line feeds make three lines, the third being empty.
TEST_F(ReadFileToolTest, FinalLineFeedOpensAnEmptyLine) {
  std::string path = dir_.Write("two.txt", "alpha\nbeta\n");
  EXPECT_EQ(*ReadPath(path), "[Lines 1-3 of " + path + " (total 3 lines)]\nalpha\nbeta\n");
}

TEST_F(ReadFileToolTest, StartAndLimitAreClamped) {
  std::string path = dir_.Write("many.txt", NumberedLines(2500));
  struct Case {
    std::string args;  // after the path
    std::string header;
    std::string first_line;
    int64_t next;  // 0: no continuation notice
  };
  // Starts below 1 become 1, limits below 1 become 1000 and larger ones stop at 2000. The row
  // starting at 2001 ends at 2500, the last line, so it has no notice. The "LINE_NUMBER" row shows
  // that keys match whatever their letter case.
  const Case cases[] = {
      {"", "[Lines 1-1000 of", "line1\n", 1001},
      {R"(,"line_number":0)", "[Lines 1-1000 of", "line1\n", 1001},
      {R"(,"line_number":-7)", "[Lines 1-1000 of", "line1\n", 1001},
      {R"(,"limit":0)", "[Lines 1-1000 of", "line1\n", 1001},
      {R"(,"limit":-1)", "[Lines 1-1000 of", "line1\n", 1001},
      {R"(,"limit":5000)", "[Lines 1-2000 of", "line1\n", 2001},
      {R"(,"line_number":2001,"limit":5000)", "[Lines 2001-2500 of", "line2001\n", 0},
      {R"(,"line_number":2500,"limit":1)", "[Lines 2500-2500 of", "line2500", 0},
      {R"(,"line_number":10,"limit":5)", "[Lines 10-14 of", "line10\n", 15},
      {R"(,"LINE_NUMBER":10,"Limit":5)", "[Lines 10-14 of", "line10\n", 15},
  };
  for (const Case& c : cases) {
    // Each args string begins with its own comma, because it is placed right after the closing
    // quote of the path.
    auto r = Read(R"({"path":")" + path + "\"" + c.args + "}");
    ASSERT_TRUE(r) << c.args << ": " << r.error().message();
    EXPECT_THAT(*r, StartsWith(c.header + " " + path + " (total 2500 lines)]\n" + c.first_line))
        << c.args;
    if (c.next == 0) {
      EXPECT_THAT(*r, Not(HasSubstr("[File continues"))) << c.args;
    } else {
      EXPECT_THAT(*r, HasSubstr("Use line_number=" + std::to_string(c.next) + " to read"))
          << c.args;
    }
  }
}

TEST_F(ReadFileToolTest, ContinuationNoticeOfTheDefaultChunk) {
  std::string path = dir_.Write("many.txt", NumberedLines(2500));
  std::string want = "[Lines 1-1000 of " + path + " (total 2500 lines)]\n";
  for (int i = 1; i <= 1000; ++i) want += "line" + std::to_string(i) + "\n";
  want +=
      "\n\n[File continues: showing lines 1-1000 of 2500 (1500 remaining). Use line_number=1001 "
      "to read the next chunk, or raise limit (max 2000).]";
  EXPECT_EQ(*ReadPath(path), want);
}

// The boundary from both sides: with three lines, 4 is refused and 3 is accepted.
TEST_F(ReadFileToolTest, StartBeyondTheLastLineFails) {
  std::string path = dir_.Write("three.txt", "a\nb\nc");
  EXPECT_EQ(Error(R"({"path":")" + path + R"(","line_number":4})"),
            "line_number 4 is beyond end of file (" + path + " has 3 lines)");
  EXPECT_TRUE(Read(R"({"path":")" + path + R"(","line_number":3})"));
}

// With no line feed to cut at, exactly 51200 bytes are shown. No line was completed, so the next
// number is 1 + 0 = 1.
TEST_F(ReadFileToolTest, LongSingleLineIsCutAtTheByteLimit) {
  std::string path = dir_.Write("long.txt", std::string(60000, 'x'));
  std::string header = "[Lines 1-1 of " + path + " (total 1 lines)]\n";
  EXPECT_EQ(*ReadPath(path), header + std::string(51200, 'x') +
                                 "\n\n[Chunk truncated: 50.0 KB byte limit reached (chunk was "
                                 "58.6 KB). Continue with line_number=1.]");
}

TEST_F(ReadFileToolTest, ByteCutNeverSplitsACharacter) {
  std::string han = "\xe5\x85\x89";  // three bytes
  std::string text;
  for (int i = 0; i < 20000; ++i) text += han;
  std::string path = dir_.Write("han.txt", text);
  auto r = ReadPath(path);
  ASSERT_TRUE(r);
  std::string header = "[Lines 1-1 of " + path + " (total 1 lines)]\n";
  ASSERT_THAT(*r, StartsWith(header));
  size_t notice = r->find(
      "\n\n[Chunk truncated: 50.0 KB byte limit reached (chunk was 58.6 KB). "
      "Continue with line_number=1.]");
  ASSERT_NE(notice, std::string::npos);
  std::string shown = r->substr(header.size(), notice - header.size());
  // 51200 is 3 * 17066 + 2, so the two bytes of the next character are dropped and 51198 remain.
  EXPECT_EQ(shown.size(), 51198u);  // 17066 whole characters
  EXPECT_TRUE(base::text::IsValidUtf8(shown));
}

TEST_F(ReadFileToolTest, LongChunkIsCutAtItsLastLineFeed) {
  std::string line = std::string(99, 'y') + "\n";
  std::string text;
  for (int i = 0; i < 1000; ++i) text += line;
  std::string path = dir_.Write("wide.txt", text);
  auto r = ReadPath(path);
  ASSERT_TRUE(r);
  std::string header = "[Lines 1-1000 of " + path + " (total 1001 lines)]\n";
  std::string shown;
  for (int i = 0; i < 512; ++i) shown += line;
  EXPECT_EQ(*r, header + shown +
                    "\n\n[Chunk truncated: 50.0 KB byte limit reached (chunk was 97.7 KB). "
                    "Continue with line_number=513.]");
}

// The only line feed is at index 0, so the cut is made by bytes: one line feed plus 51199 letters.
// That line feed still counts as a finished line, which gives 1 + 1 = 2.
TEST_F(ReadFileToolTest, LineFeedOnlyAtTheStartDoesNotCountAsACutPoint) {
  std::string path = dir_.Write("lead.txt", "\n" + std::string(60000, 'z'));
  auto r = ReadPath(path);
  ASSERT_TRUE(r);
  std::string header = "[Lines 1-2 of " + path + " (total 2 lines)]\n";
  EXPECT_EQ(*r, header + "\n" + std::string(51199, 'z') +
                    "\n\n[Chunk truncated: 50.0 KB byte limit reached (chunk was 58.6 KB). "
                    "Continue with line_number=2.]");
}

// Only "\n" ends a line, so "\r" is returned as part of the text. Three line feeds make four
// lines, leaving 4 - 2 = 2 after the second.
TEST_F(ReadFileToolTest, CarriageReturnsStayInTheLines) {
  std::string path = dir_.Write("crlf.txt", "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(*Read(R"({"path":")" + path + R"(","line_number":2,"limit":1})"),
            "[Lines 2-2 of " + path +
                " (total 4 lines)]\ntwo\r\n\n\n[File continues: showing "
                "lines 2-2 of 4 (2 remaining). Use line_number=3 to read the next chunk, or raise "
                "limit (max 2000).]");
}

// Only a text of no bytes counts as empty; spaces and line feeds alone are paged like any other
// text.
TEST_F(ReadFileToolTest, EmptyAndBlankFiles) {
  std::string empty = dir_.Write("empty.txt", "");
  EXPECT_EQ(*ReadPath(empty), "[Empty file: " + empty + "]");
  std::string blank = dir_.Write("blank.txt", "  \n\n");
  EXPECT_EQ(*ReadPath(blank), "[Lines 1-3 of " + blank + " (total 3 lines)]\n  \n\n");
}

TEST_F(ReadFileToolTest, Pictures) {
  // The s suffix keeps the embedded zeros, making 11 bytes; the 100 added to the extensionless
  // file below give the 111 B in its notice.
  const std::string jpeg = "\xff\xd8\xff\xe0\0\x10JFIF\0"s;
  std::string png3 = dir_.WriteSized("pics/shot.png", kPng, 3 * 1048576);
  std::string png11 = dir_.WriteSized("pics/big.PNG", kPng, 11 * 1048576);
  std::string bmp = dir_.Write("pics/old.bmp", "BM\x36\0\0\0\0\0\0\0"s);
  // The literal is split after \x1c because the "f" of "ftyp" is a hex digit and would be taken
  // into the escape.
  std::string avif = dir_.Write("pics/new.AVIF",
                                "\0\0\0\x1c"
                                "ftypavif\0\0\0\0avifmif1"s);
  std::string bare_jpeg = dir_.Write("pics/photo", jpeg + std::string(100, '\x01'));
  std::string text_bmp = dir_.Write("pics/not-a-picture.bmp", "plain words");
  std::string svg = dir_.Write("pics/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");

  EXPECT_EQ(*ReadPath(png3), "[image: " + png3 +
                                 "]\nImage file: shot.png (.png, 3.0 MB). The "
                                 "image itself is attached for vision models.");
  EXPECT_EQ(*ReadPath(png11),
            "[Image file: " + png11 +
                " (.png, 11.0 MB) \xe2\x80\x94 too large for the vision "
                "pipeline (limit 10 MB). Ask the user for a smaller copy or resize it with run.]");
  EXPECT_EQ(*ReadPath(bmp),
            "[Image file: " + bmp +
                " (.bmp, 10 B). This format cannot be sent "
                "to vision models (supported: png/jpg/webp/gif) \xe2\x80\x94 ask the "
                "user for a png/jpg copy, or extract metadata with run.]");
  EXPECT_THAT(*ReadPath(avif), StartsWith("[Image file: " + avif + " (.avif, 24 B). This format"));
  // Without an extension the notice has nothing before the comma; the picture is recognised by its
  // bytes alone.
  EXPECT_EQ(*ReadPath(bare_jpeg), "[image: " + bare_jpeg +
                                      "]\nImage file: photo (, 111 B). The "
                                      "image itself is attached for vision models.");
  // The content decides here: words under a picture extension, and SVG markup below, are both read
  // as lines.
  EXPECT_EQ(*ReadPath(text_bmp), "[Lines 1-1 of " + text_bmp + " (total 1 lines)]\nplain words");
  EXPECT_THAT(*ReadPath(svg), StartsWith("[Lines 1-1 of " + svg + " (total 1 lines)]\n<svg"));
}

// The limit itself is allowed, as the tool refuses only sizes above it.
TEST_F(ReadFileToolTest, PictureOfExactlyTheVisionLimitIsAttached) {
  std::string png = dir_.WriteSized("edge.png", kPng, 10 * 1048576);
  EXPECT_THAT(*ReadPath(png), StartsWith("[image: " + png + "]\n"));
}

TEST_F(ReadFileToolTest, Documents) {
  const char* source = std::getenv("ZK_SOURCE_DIR");
  // Fails rather than skips when the variable is unset, so a run without the sample files cannot
  // pass unnoticed.
  ASSERT_NE(source, nullptr) << "run through ctest";
  std::string testdata = std::string(source) + "/engine/docparse/testdata/";
  struct Case {
    const char* file;
    const char* ext;
  };
  for (const Case& c : {Case{"sample.docx", ".docx"}, Case{"sample.pdf", ".pdf"},
                        Case{"sample.odt", ".odt"}, Case{"sample.doc", ".doc"}}) {
    std::string path = testdata + c.file;
    auto r = ReadPath(path);
    ASSERT_TRUE(r) << c.file << ": " << r.error().message();
    EXPECT_THAT(*r, StartsWith("[Lines 1-"));
    EXPECT_THAT(*r, HasSubstr(" of " + path + " (total "));
    EXPECT_THAT(*r, HasSubstr(std::string(" lines, text extracted from ") + c.ext + ")]\n"))
        << c.file;
    EXPECT_THAT(*r, HasSubstr("Photosynthesis notes")) << c.file;
  }
}

// HTML comes out different from its raw bytes, which is what makes the header name a source; the
// extension is lowered while the path keeps its case.
TEST_F(ReadFileToolTest, ExtractedHeaderShowsTheExtensionInLowerCase) {
  std::string html =
      dir_.Write("Page.HTML", "<html><body><p>Hello there</p><p>Second</p></body></html>");
  auto r = ReadPath(html);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_THAT(*r, StartsWith("[Lines 1-"));
  EXPECT_THAT(*r, HasSubstr("text extracted from .html)]\n"));
  EXPECT_THAT(*r, HasSubstr("Hello there"));
}

TEST_F(ReadFileToolTest, ZipBundleYieldsItsListing) {
  std::string zip = dir_.Write(
      "photos.zip", docparse::testing::MakeZip({{"a.jpg", "\xff\xd8\xff"}, {"b.jpg", "x"}}));
  auto r = ReadPath(zip);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_THAT(*r, HasSubstr("text extracted from .zip)]\n[archive listing: 2 entries]"));
}

// Covers a known document type whose only content is a picture and a program file of no document
// type. Both give a result, so dereferencing the reply also checks that no error was returned.
TEST_F(ReadFileToolTest, NoTextLayerIsANoticeNotAnError) {
  std::string scan = dir_.Write("scan.pdf", docparse::testing::MakePdf({{.image = true}}));
  // Split after \x7f because "E" is a hex digit.
  std::string bin = dir_.Write("prog.bin",
                               "\x7f"
                               "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0"s);
  for (const std::string& path : {scan, bin}) {
    EXPECT_EQ(*ReadPath(path), "[binary file: " + path + ", " +
                                   std::to_string(testing::ReadAll(path).size()) +
                                   " bytes \xe2\x80\x94 no text layer (image/archive/unsupported "
                                   "format); use information already present in the "
                                   "conversation]");
  }
}

// A signature at the front is enough to make the size limit apply; the rest of the file is never
// parsed, as the refusal comes first.
TEST_F(ReadFileToolTest, DocumentsAboveTheExtractionLimitAreRefused) {
  std::string pdf = dir_.WriteSized("huge.pdf", "%PDF-1.4\n", 70 * 1048576);
  EXPECT_EQ(Error(R"({"path":")" + pdf + R"("})"),
            "file too large to extract (70 MB, max 64 MB) \xe2\x80\x94 read it in another way");
  // One byte over the limit: the size shows in whole megabytes, rounded down.
  std::string edge = dir_.WriteSized("edge.zip", "PK\x03\x04", 64 * 1048576 + 1);
  EXPECT_EQ(Error(R"({"path":")" + edge + R"("})"),
            "file too large to extract (64 MB, max 64 MB) \xe2\x80\x94 read it in another way");
}

// The signature sends the file to extraction, which then fails for a reason other than a missing
// text layer, so the message arrives without an added prefix.
TEST_F(ReadFileToolTest, ExtractionErrorsPassUnchanged) {
  // ZIP signature but no archive.
  std::string broken = dir_.Write("broken.docx", "PK\x03\x04garbage");
  EXPECT_THAT(Error(R"({"path":")" + broken + R"("})"), StartsWith("zip open: "));
}

TEST_F(ReadFileToolTest, PathsAreResolved) {
  std::string home_file = dir_.Write("home/notes/todo.md", "buy milk");
  EXPECT_EQ(*ReadPath("~/notes/todo.md"),
            "[Lines 1-1 of " + home_file + " (total 1 lines)]\nbuy milk");
  std::string work = dir_.Write("work/a.txt", "A");
  testing::ScopedChdir here(dir_.Path("work"));
  // No folder "sub" exists: the path is cleaned as text, so "sub/.." is gone before the file
  // system is asked.
  EXPECT_EQ(*ReadPath("sub/../a.txt"), "[Lines 1-1 of " + work + " (total 1 lines)]\nA");
  // The message shows the absolute path, although the request named a relative one.
  EXPECT_EQ(Error(R"({"path":"missing.txt"})"),
            "file not found: " + dir_.Path("work/missing.txt") +
                " (check the path, or use glob/grep to locate it)");
}

TEST_F(ReadFileToolTest, LookupErrors) {
  std::string file = dir_.Write("file.txt", "x");
  std::string folder = dir_.Mkdir("folder");
  // The trailing slash is cleaned away before the message is formed.
  EXPECT_EQ(Error(R"({"path":")" + folder + R"(/"})"),
            "path is a directory, not a file: " + folder + " (use ls or glob to explore it)");
  // A path below a plain file fails with "not a directory" rather than "not found", so it takes
  // the general stat message without the search hint.
  EXPECT_EQ(Error(R"({"path":")" + file + R"(/inner"})"),
            "failed to stat file: stat " + file + "/inner: not a directory");
  // The stat succeeds on this file, but reading from its start fails, which exercises the error of
  // ReadWholeFile.
  EXPECT_EQ(Error(R"({"path":"/proc/self/mem"})"),
            "failed to read file: read /proc/self/mem: input/output error");
}

// Both pass the stat step, being neither missing nor folders, so the refusal has to come from the
// reading step.
TEST_F(ReadFileToolTest, PipesAndDevicesAreNotRead) {
  // A pipe would wait for a writer and /dev/zero would never end.
  std::string fifo = dir_.Path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(Error(R"({"path":")" + fifo + R"("})"),
            "failed to read file: read " + fifo + ": not a regular file");
  EXPECT_EQ(Error(R"({"path":"/dev/zero"})"),
            "failed to read file: read /dev/zero: not a regular file");
}

// A missing path and an empty one give the same message, because the field starts out empty. A
// wrong type, a fractional line number and input that is not JSON fail earlier, in parsing.
TEST_F(ReadFileToolTest, InputErrors) {
  EXPECT_EQ(Error(R"({"path":""})"), "path is required");
  EXPECT_EQ(Error(R"({})"), "path is required");
  EXPECT_THAT(Error(R"({"path":5})"), StartsWith("failed to parse input: "));
  EXPECT_THAT(Error(R"({"path":"a","line_number":1.5})"), StartsWith("failed to parse input: "));
  EXPECT_THAT(Error(""), StartsWith("failed to parse input: "));
}

TEST(ClassifyImageTest, Table) {
  struct Case {
    std::string head;
    const char* path;
    ImageKind want;
  };
  // Recognised picture bytes win over any extension, as in the PNG named "x.txt", and so do text
  // and XML. For the rest the extension decides in either letter case, even after a ZIP signature.
  // The run of zeros stands for a file whose head could not be read.
  const Case cases[] = {
      {kPng, "x.txt", ImageKind::kVision},
      {"GIF89a", "x", ImageKind::kVision},
      {"RIFF\x24\0\0\0WEBPVP8 "s, "x", ImageKind::kVision},
      {"BM\0\0"s, "x.png", ImageKind::kImage},
      {"\0\0\x01\0"s, "x", ImageKind::kImage},
      {"\x01\x02\x03"s, "x.HEIC", ImageKind::kImage},
      {"\x01\x02\x03"s, "x.tif", ImageKind::kImage},
      {"\x01\x02\x03"s, "x.raw", ImageKind::kNone},
      {"text", "x.tiff", ImageKind::kNone},
      {"<?xml version='1.0'?>", "x.ico", ImageKind::kNone},
      {"PK\x03\x04"s, "x.avif", ImageKind::kImage},
      {std::string(512, '\0'), "x.bmp", ImageKind::kImage},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyImage(c.head, c.path), c.want) << c.path << " " << c.head.size();
  }
}

}  // namespace
}  // namespace engine::tools
