/*
 * Exercises the image upload tool end to end against a fake platform that records the requests it
 * gets. A test builds JSON input, runs the tool through the fixture, then checks the returned text
 * or error message and the multipart request the platform saw. Sources are local files, data URIs
 * and downloads, and the same loopback server plays both the platform and the download host.
 * Refusal cases also check that no upload, and mostly no request at all, was made. Tests that need
 * other options or credentials replace the fixture's tool before uploading.
 */
#include "clients/agent/desktop/internal/tools/platform/image_upload_tool.h"

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/fs/utf8_path.h"
#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"
#include "base/testing/test_server.h"
#include "base/text/ascii.h"
#include "base/text/base64.h"
#include "clients/agent/desktop/internal/tools/platform/fake_platform_test.h"
#include "clients/agent/desktop/internal/tools/platform/private_host.h"

namespace desktop::tools {
namespace {

using ::base::testing::IsOk;
using ::testing::Not;

namespace fs = std::filesystem;
using base::testing::RecordedRequest;
using base::testing::Reply;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Each sample starts with a real format signature followed by filler text, which is enough because
// the tool recognizes a picture by its content. The explicit lengths, 4 here and 8 for the PNG,
// count just the signature bytes.
const std::string kImageJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg body";
const std::string kImagePng = std::string("\x89PNG\r\n\x1a\n", 8) + "png body";
const std::string kImageGif = "GIF89a....";

constexpr char kImageUploadPath[] = "/api/v1/upload/image";
// A reply counts as success when its code is 0 and data.path is a non-empty string; UploadReplies
// breaks these conditions one at a time.
constexpr char kStored[] =
    R"({"code":0,"message":"ok","data":{"path":"https://cdn.example/i/1.png"}})";

class ImageUploadToolTest : public ::testing::Test {
 protected:
  // Every test starts with an upload endpoint that succeeds. A test that needs another answer
  // calls On again for the same path.
  void SetUp() override { platform_.server().On(kImageUploadPath, Reply::Json(kStored)); }

  std::string WriteFile(const std::string& name, const std::string& bytes) {
    return temp_.Write(name, bytes).string();
  }

  // A tool that may download from the loopback server (127.0.0.1) but, like
  // the real one, refuses "localhost" and every other private name.
  std::shared_ptr<ImageUploadTool> LoopbackTool() {
    ImageUploadOptions options;
    options.timeout = std::chrono::seconds(20);
    options.refuse_host = testing::RefusePrivateHostsButLoopback;
    return NewImageUploadTool(platform_.creds(), options);
  }

  base::Result<std::string> Upload(std::string_view input) {
    return tool_->Execute(base::Context::Background(), input);
  }
  // Quoting keeps Windows backslashes, line breaks and quotes in a source valid JSON. An empty
  // filename leaves the member out altogether, which is how the tests ask for a name derived from
  // the source.
  static std::string Source(const std::string& source, const std::string& filename = "") {
    std::string out = R"({"source": )" + base::json::Quote(source);
    if (!filename.empty()) out += R"(, "filename": )" + base::json::Quote(filename);
    return out + "}";
  }

  std::vector<RecordedRequest> Uploads() const { return platform_.requests(kImageUploadPath); }

  base::testing::ScopedTempDir temp_{"image-upload"};
  // Member order matters here: dir_ is initialized from temp_, and tool_ from platform_, so each
  // must be declared after the one it uses.
  const fs::path dir_ = temp_.path();
  testing::FakePlatform platform_;
  std::shared_ptr<ImageUploadTool> tool_ = NewImageUploadTool(platform_.creds());
};

TEST(ImageUploadDescriptionTest, NameDescriptionAndCompactSchema) {
  // An empty credentials function is enough, since the name, description and schema are read
  // without running the tool.
  auto tool = NewImageUploadTool({});
  EXPECT_EQ(tool->Name(), "image_upload");
  EXPECT_EQ(tool->Description(),
            "Upload an image from a local file path, an http(s) URL, or a data:URI and return its "
            "public URL (上传图片并返回可直接嵌入题目的 URL). Call this BEFORE creating or editing "
            "questions that contain pictures, then embed the returned url in the question HTML as "
            "<img src=\"url\">. If this tool is unavailable, skip the images and submit the "
            "question as text only.");
  std::string schema = tool->InputSchema();
  // Compact: written again without white space it is the same text.
  auto parsed = base::json::Parse(schema);
  ASSERT_THAT(parsed, IsOk());
  // Parsing and rewriting gives the same text only if the schema has no spare white space and its
  // escapes match the unescaped style, so the non-ASCII or markup characters stay as they are.
  EXPECT_EQ(base::json::Write(*parsed, base::json::kCompactUnescaped), schema);
  const base::json::Value* source = parsed->Find("properties")->Find("source");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->Find("description")->AsString(),
            "Image source: local file path (e.g. C:\\pics\\fig.png), http(s) URL, or "
            "data:image/...;base64,... (Required)");
  EXPECT_EQ(parsed->Find("properties")->Find("filename")->Find("description")->AsString(),
            "Optional filename; when omitted (or when the extension mismatches) the extension is "
            "derived from the image content");
  EXPECT_EQ(base::json::Write(*parsed->Find("required")), R"(["source"])");
}

TEST_F(ImageUploadToolTest, PicturesAreSentUnderTheirKindAsAMultipartFile) {
  // `sent` is the file name expected in the multipart part. The content decides the extension: PNG
  // bytes named photo.jpg go up as photo.png, and picture.jpeg becomes picture.jpg, while scan.JPG
  // already fits and keeps its letter case. Folders are cut at either separator, so
  // dir/sub\name.jpg becomes name.jpg. White space around the source is trimmed, and a filename of
  // one space counts as none.
  struct Case {
    std::string source, filename, sent;
  };
  const std::vector<Case> cases = {
      {WriteFile("shot.bin", kImagePng), "photo.jpg", "photo.png"},
      {WriteFile("a.jpg", kImageJpeg), "scan.JPG", "scan.JPG"},
      {WriteFile("b.jpg", kImageJpeg), "picture.jpeg", "picture.jpg"},
      {WriteFile("c.jpg", kImageJpeg), "dir/sub\\name.jpg", "name.jpg"},
      {WriteFile("fig 1.png", kImagePng), "", "fig 1.png"},
      {"data:image/gif;base64," + base::text::EncodeBase64(kImageGif), "", "image.gif"},
      {"  " + WriteFile("pad.png", kImagePng) + "\n", " ", "pad.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " " + c.filename);
    auto result = Upload(Source(c.source, c.filename));
    ASSERT_THAT(result, IsOk());
    EXPECT_EQ(*result, R"({"url":"https://cdn.example/i/1.png"})");
    // Uploads() returns a new vector by value, so the request is copied out before Part hands back
    // a pointer; a pointer taken from the temporary would not outlive the statement.
    RecordedRequest sent = Uploads().back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.Header("Authorization"), std::string("Bearer ") + testing::kToken);
    EXPECT_THAT(sent.Header("Content-Type"), StartsWith("multipart/form-data; boundary="));
    const base::testing::RecordedPart* part = sent.Part("file");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->filename, c.sent);
    // The part keeps this general type for all formats; the extension in the file name is what
    // tells them apart.
    EXPECT_EQ(part->content_type, "application/octet-stream");
  }
  // Requests are kept in order of arrival, so index 0 is the PNG from shot.bin and index 5 the
  // data URI, whose base64 must have been decoded before sending.
  EXPECT_EQ(Uploads()[0].Part("file")->content, kImagePng);
  EXPECT_EQ(Uploads()[5].Part("file")->content, kImageGif);
}

TEST_F(ImageUploadToolTest, AFileNameCannotAddOrBreakAHeader) {
  std::string path = WriteFile("x.png", kImagePng);
  // The quote would end the quoted filename parameter, and the line breaks would start a header of
  // their own and then the part's body. Checking type and content as well as the name shows that
  // the part was still parsed with its intended borders.
  auto result = Upload(Source(path, "a\"b\r\nContent-Type: text/html\r\n\r\nx.png"));
  ASSERT_THAT(result, IsOk());
  RecordedRequest sent = Uploads().back();
  const base::testing::RecordedPart* part = sent.Part("file");
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->content_type, "application/octet-stream");
  EXPECT_EQ(part->content, kImagePng);
  EXPECT_THAT(part->filename, ::testing::EndsWith("x.png"));
  EXPECT_EQ(part->filename.find_first_of("\"\r\n"), std::string::npos) << part->filename;
}

TEST_F(ImageUploadToolTest, ResultEscapesTheStoredPath) {
  platform_.server().On(
      kImageUploadPath,
      Reply::Json(R"({"code":0,"message":"","data":{"path":"/i/a.png?x=1&y=<2>"}})"));
  auto result = Upload(Source(WriteFile("a.png", kImagePng)));
  ASSERT_THAT(result, IsOk());
  EXPECT_EQ(*result, R"({"url":"/i/a.png?x=1\u0026y=\u003c2\u003e"})");
}

// The limit itself, for each kind of source: exactly 10 MiB goes up whole,
// one byte more is refused before anything is sent.
class ImageSizeLimitTest : public ImageUploadToolTest {
 protected:
  void ExpectOneExactUpload() {
    // The tests upload the oversized picture first, so finding exactly one request here also
    // proves that it was not sent. The size is asserted before indexing, as an empty list has no
    // element 0.
    auto uploads = Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].Part("file")->content, exact_);
  }
  // The filler brings the total to 10485760 bytes: the JPEG sample has 13, so 10485747 zeros
  // follow. over_ is built from exact_ and must stay declared after it; its extra byte makes the
  // 10485761 seen in the messages.
  const std::string exact_ = kImageJpeg + std::string(kImageLimit - kImageJpeg.size(), '\0');
  const std::string over_ = exact_ + "x";
};

TEST_F(ImageSizeLimitTest, LocalFile) {
  auto over = Upload(Source(WriteFile("over.jpg", over_)));
  ASSERT_THAT(over, Not(IsOk()));
  EXPECT_EQ(over.error().message(), "image exceeds the 10MB limit (10485761 bytes)");
  auto exact = Upload(Source(WriteFile("exact.jpg", exact_)));
  ASSERT_THAT(exact, IsOk());
  ExpectOneExactUpload();
}

TEST_F(ImageSizeLimitTest, DataAddress) {
  // Base64 text needs no JSON escaping.
  auto input = [](const std::string& bytes) {
    // The limit applies to the decoded bytes, not to the text: the exact picture takes 13981016
    // base64 characters and must still be accepted.
    return R"({"source":"data:image/jpeg;base64,)" + base::text::EncodeBase64(bytes) + "\"}";
  };
  auto over = Upload(input(over_));
  ASSERT_THAT(over, Not(IsOk()));
  EXPECT_EQ(over.error().message(), "image exceeds the 10MB limit (10485761 bytes)");
  auto exact = Upload(input(exact_));
  ASSERT_THAT(exact, IsOk());
  ExpectOneExactUpload();
}

TEST_F(ImageSizeLimitTest, Download) {
  tool_ = LoopbackTool();
  auto& server = platform_.server();
  server.On("/exact.jpg", Reply(200).Body(exact_));
  server.On("/over.jpg", Reply(200).Body(over_));
  auto over = Upload(Source(server.Url("/over.jpg")));
  ASSERT_THAT(over, Not(IsOk()));
  // Unlike the other two sources, the message for a download gives no byte count.
  EXPECT_EQ(over.error().message(), "image exceeds the 10MB limit");
  auto exact = Upload(Source(server.Url("/exact.jpg")));
  ASSERT_THAT(exact, IsOk());
  ExpectOneExactUpload();
}

TEST_F(ImageUploadToolTest, OnlyRegularLocalFilesAreRead) {
  // A directory, a named pipe and an endless device all have names that can be opened but are not
  // regular files. Opening a pipe without a writer could block, and /dev/zero has no end, so the
  // tool has to refuse them by file type.
  std::vector<std::string> refused = {base::fs::Utf8FromPath(dir_)};
#ifdef _WIN32
  refused.push_back("NUL");
#else
  std::string fifo = (dir_ / "pipe.png").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  refused.push_back(fifo);
  refused.push_back("/dev/zero");
#endif
  // Neither waits for a writer nor reads on without end.
  for (const std::string& path : refused) {
    SCOPED_TRACE(path);
    auto result = Upload(Source(path));
    ASSERT_THAT(result, Not(IsOk()));
    // The path must appear in the message so that the user can tell which source was refused.
    EXPECT_THAT(result.error().message(), HasSubstr(path));
  }
  // An oversized file is refused by its size: a sparse file costs nothing.
  std::string huge = WriteFile("huge.png", kImagePng);
  // Growing the file keeps its PNG signature, so size is the one reason left to refuse it. 1 << 33
  // is 8589934592 bytes, the figure expected in the message.
  fs::resize_file(huge, 1ull << 33);
  auto big = Upload(Source(huge));
  ASSERT_THAT(big, Not(IsOk()));
  EXPECT_EQ(big.error().message(), "image exceeds the 10MB limit (8589934592 bytes)");
  auto missing = Upload(Source((dir_ / "none.png").string()));
  ASSERT_THAT(missing, Not(IsOk()));
  EXPECT_THAT(missing.error().message(), StartsWith("open "));
  EXPECT_TRUE(Uploads().empty());
}

// A local picture as a user names it: in a folder named in any script and,
// on Windows, with either separator, the drive letter and the name in
// another letter case.
TEST_F(ImageUploadToolTest, LocalPathsInTheFormsAUserGivesThem) {
  // The folder name goes through the UTF-8 conversion because a path built from a narrow string on
  // Windows would be read in the system code page and could name another folder.
  const fs::path folder = dir_ / base::fs::PathFromUtf8("照片 Zoë");
  fs::create_directories(folder);
  std::ofstream(folder / "fig.png", std::ios::binary) << kPng;
  const std::string native = base::fs::Utf8FromPath(folder / "fig.png");
  struct Case {
    std::string source, sent;
  };
  std::vector<Case> cases = {{native, "fig.png"}};
#ifdef _WIN32
  std::string slashes = native;
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  std::string lower_drive = native;
  // A native absolute Windows path is taken to begin with its drive letter, so changing the first
  // character is enough.
  lower_drive[0] = base::text::ToLowerAscii(native.substr(0, 1))[0];
  cases.push_back({slashes, "fig.png"});
  cases.push_back({lower_drive, "fig.png"});
  // The upload name comes from the path as typed, not from the name on disk, so FIG.PNG is
  // expected although the file was created as fig.png. Only ASCII letters change; the rest of the
  // folder name stays as it was.
  cases.push_back({base::text::ToUpperAscii(native), "FIG.PNG"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    ASSERT_THAT(Upload(Source(c.source)), IsOk());
    const RecordedRequest sent = Uploads().back();
    const base::testing::RecordedPart* part = sent.Part("file");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->content, kPng);
    EXPECT_EQ(part->filename, c.sent);
  }
}

TEST_F(ImageUploadToolTest, WhatIsNoPictureIsNeverSent) {
  struct Case {
    std::string input, want;
  };
  const std::vector<Case> cases = {
      {Source(WriteFile("notes.png", "just some text\n")),
       "unsupported or unrecognized image format"},
      {Source(WriteFile("empty.png", "")), "image is empty"},
      {Source("data:text/plain,hello"), "unsupported or unrecognized image format"},
      {Source("data:image/png;base64"), "invalid data URI: missing payload separator"},
      {Source("   "), "source is required"},
      {"{}", "source is required"},
      {R"({"source": 5})", "invalid input: "},
      {Source("HTTP://example.com/a.png"), "open HTTP://example.com/a.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto result = Upload(c.input);
    ASSERT_THAT(result, Not(IsOk()));
    EXPECT_THAT(result.error().message(), StartsWith(c.want));
  }
  EXPECT_EQ(platform_.request_count(), 0u);
}

TEST_F(ImageUploadToolTest, DownloadsAreGuardedAndCarryNoCredentials) {
  // These hosts are refused by the default tool from the address alone, before any connection. For
  // the IPv6 literal the message shows the host without its brackets, ::1.
  for (const std::string host : {"127.0.0.1", "[::1]", "10.1.2.3", "printer.local", "localhost"}) {
    SCOPED_TRACE(host);
    auto result = Upload(Source("http://" + host + "/a.png"));
    ASSERT_THAT(result, Not(IsOk()));
    EXPECT_EQ(result.error().message(), "refusing to download from a private address: " +
                                            (host == "[::1]" ? std::string("::1") : host));
  }
  EXPECT_EQ(platform_.request_count(), 0u);

  // From here loopback downloads are allowed, but localhost is still refused, which the redirect
  // below relies on.
  tool_ = LoopbackTool();
  auto& server = platform_.server();
  server.On("/pics/fig 1.png", Reply(200).Body(kImagePng));
  server.On("/missing.png", Reply::Text("not here", 404));
  // The first address is acceptable and the redirect target is not, so this passes only if the
  // host check runs again for the new location. /p.png would serve a valid picture, and its empty
  // request list shows that it was not fetched.
  server.On("/moved.png",
            Reply(302).Header("Location", fmt::format("http://localhost:{}/p.png", server.port())));
  server.On("/p.png", Reply(200).Body(kImagePng));
  // The server is registered under the decoded path, and the upload name must be decoded too:
  // fig%201.png becomes fig 1.png.
  auto ok = Upload(Source(server.Url("/pics/fig%201.png")));
  ASSERT_THAT(ok, IsOk());
  EXPECT_EQ(Uploads().back().Part("file")->filename, "fig 1.png");
  auto missing = Upload(Source(server.Url("/missing.png")));
  ASSERT_THAT(missing, Not(IsOk()));
  EXPECT_EQ(missing.error().message(), "download failed: HTTP 404");
  auto redirected = Upload(Source(server.Url("/moved.png")));
  ASSERT_THAT(redirected, Not(IsOk()));
  EXPECT_THAT(redirected.error().message(), StartsWith("download failed: "));
  EXPECT_TRUE(server.requests("/p.png").empty());
  // Downloads and uploads reach the same server, so the upload path, which does carry the token,
  // is skipped and the remaining requests are checked.
  for (const auto& r : platform_.requests()) {
    if (r.path == kImageUploadPath) continue;
    EXPECT_FALSE(r.HasHeader("Authorization")) << "the token went to a download host";
  }
}

TEST_F(ImageUploadToolTest, NameResolvingToAPrivateAddressIsRefusedAtConnect) {
  // "localhost" stands for a public-looking name whose address is private: the
  // name passes, the resolved address does not.
  ImageUploadOptions options;
  // Both loopback addresses are listed because localhost may resolve to either one. The name
  // itself passes this function, so the refusal has to come from calling it again with the
  // resolved address.
  options.refuse_host = [](std::string_view host) { return host == "127.0.0.1" || host == "::1"; };
  tool_ = NewImageUploadTool(platform_.creds(), options);
  auto result = Upload(Source(fmt::format("http://localhost:{}/p.png", platform_.server().port())));
  ASSERT_THAT(result, Not(IsOk()));
  EXPECT_THAT(result.error().message(), HasSubstr("refusing to download from a private address"));
  EXPECT_EQ(platform_.request_count(), 0u);
}

TEST_F(ImageUploadToolTest, UploadReplies) {
  struct Case {
    Reply reply;
    std::string want;
  };
  // An error page is quoted up to 1000 characters, so of these 5000 the message keeps the first
  // 1000. Shorter bodies are trimmed of white space at both ends, as in the 502 case.
  const std::string long_page(5000, 'e');
  std::vector<Case> cases;
  cases.push_back({Reply::Json(R"({"code":0,"message":"no path","data":{"path":""}})"),
                   "upload failed: no path"});
  cases.push_back({Reply::Json(R"({"code":3,"message":"too many","data":{"path":"/x"}})"),
                   "upload failed: too many"});
  cases.push_back({Reply::Json(R"({"code":0,"data":{"path":7}})"), "unexpected upload response: "});
  cases.push_back({Reply::Text("<html>oops</html>", 200), "unexpected upload response: "});
  cases.push_back({Reply::Text("  bad gateway \n", 502), "upload failed: HTTP 502 bad gateway"});
  cases.push_back(
      {Reply::Text(long_page, 500), "upload failed: HTTP 500 " + long_page.substr(0, 1000)});
  std::string path = WriteFile("a.png", kImagePng);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    platform_.server().On(kImageUploadPath, c.reply);
    auto result = Upload(Source(path));
    ASSERT_THAT(result, Not(IsOk()));
    // An expected text ending in a colon and space is a prefix, followed by details that are not
    // fixed here; the others must match in full.
    if (c.want.ends_with(": ")) {
      EXPECT_THAT(result.error().message(), StartsWith(c.want));
    } else {
      EXPECT_EQ(result.error().message(), c.want);
    }
  }
}

TEST_F(ImageUploadToolTest, WithoutCredentialsThePictureIsReadFirst) {
  // With empty credentials a missing file still gives its own open error, and the sign-in message
  // comes once the picture has been read. Neither path may reach the platform.
  tool_ = NewImageUploadTool([] { return PlatformCredentials{}; });
  auto missing = Upload(Source((dir_ / "none.png").string()));
  ASSERT_THAT(missing, Not(IsOk()));
  EXPECT_THAT(missing.error().message(), StartsWith("open "));
  auto signed_out = Upload(Source(WriteFile("a.png", kImagePng)));
  ASSERT_THAT(signed_out, Not(IsOk()));
  EXPECT_EQ(signed_out.error().message(), kNoCredentialsMessage);
  EXPECT_EQ(platform_.request_count(), 0u);
}

}  // namespace
}  // namespace desktop::tools
