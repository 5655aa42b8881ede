/*
 * Tests the homework page upload from its arguments to the platform's reply. Most tests call
 * Execute through the fixture, with pages taken from a temporary directory, data URIs or the
 * loopback server. That same server plays both the platform and the download host, so its request
 * log shows what was sent, under which name, and whether a refused page caused any traffic. The
 * smaller tests at the top cover the tool's description and schema, the naming rule and the
 * detection of a page's kind.
 */
#include "clients/agent/desktop/internal/tools/platform/homework_upload_tool.h"

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"
#include "base/testing/test_server.h"
#include "base/text/base64.h"
#include "clients/agent/desktop/internal/tools/platform/fake_platform_test.h"
#include "clients/agent/desktop/internal/tools/platform/homework_tools.h"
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

// The samples need only a correct signature, because the tool judges a page by its leading bytes
// and does not decode it. What follows the signature is filler that the tests compare byte for
// byte.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg body";
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "png body";
const std::string kPdf = "%PDF-1.7\n1 0 obj\n";
const std::string kGif = "GIF89a....";
// The explicit length keeps the zero bytes. Built from the bare literal, the string would end at
// the first one, after three bytes; kWebp needs its length for the same reason.
const std::string kBmp = std::string("BM\x36\x00\x00\x00", 6);
const std::string kWebp = std::string("RIFF\x10\x00\x00\x00WEBPVP8 ", 16);

constexpr char kUploadPath[] = "/api/v1/homework/upload";
constexpr char kDescriptor[] =
    R"({"code":0,"message":"","data":{"url":"https://cdn.example/hw/1.jpg","name":"p1.jpg","kind":"image","size":13}})";

class HomeworkUploadToolTest : public ::testing::Test {
 protected:
  // Gives every fixture test an upload that succeeds by default. Tests about particular replies
  // register another one for the same path.
  void SetUp() override { platform_.server().On(kUploadPath, Reply::Json(kDescriptor)); }

  std::string WriteFile(const std::string& name, const std::string& bytes) {
    return temp_.Write(name, bytes).string();
  }

  // A tool that may download from the loopback server (127.0.0.1) but, like
  // the real one, refuses "localhost" and every other private name.
  std::shared_ptr<HomeworkUploadTool> LoopbackTool(size_t page_limit = kHomeworkPageLimit) {
    HomeworkUploadOptions options;
    // Shorter than the default of 90 seconds, so that a stuck transfer fails the test sooner.
    options.timeout = std::chrono::seconds(10);
    options.page_limit = page_limit;
    options.refuse_host = testing::RefusePrivateHostsButLoopback;
    return NewHomeworkUploadTool(platform_.creds(), options);
  }

  // Runs the whole tool through Execute, not just its Upload method, so argument decoding and page
  // checks are included. It uses the current tool_, which some tests replace first.
  base::Result<std::string> Upload(std::string_view input) {
    return tool_->Execute(base::Context::Background(), input);
  }
  // Quote does the JSON escaping, so paths with backslashes or control characters reach the tool
  // unchanged.
  static std::string Source(const std::string& source) {
    return R"({"source": )" + base::json::Quote(source) + "}";
  }

  // Filtered by path, because downloads in these tests hit the same server and would otherwise be
  // counted as uploads.
  std::vector<RecordedRequest> Uploads() const { return platform_.requests(kUploadPath); }

  base::testing::ScopedTempDir temp_{"hw-upload"};
  // Depends on temp_ being declared first, just as tool_ below depends on platform_; reordering
  // these members would use an object before it is constructed.
  const fs::path dir_ = temp_.path();
  testing::FakePlatform platform_;
  std::shared_ptr<HomeworkUploadTool> tool_ = NewHomeworkUploadTool(platform_.creds());
};

// Pins the text the model sees. The credentials function returns nothing usable, which is enough
// because no upload is made.
TEST(HomeworkUploadDescriptionTest, NameDescriptionAndSchema) {
  HomeworkUploadTool tool([] { return PlatformCredentials{}; });
  EXPECT_EQ(tool.Name(), "homework_upload");
  EXPECT_THAT(tool.Description(),
              StartsWith("Upload ONE page of a paper homework (a photo/scan image, or a PDF) and "
                         "return {url, name, kind, size, width, height} (上传一页作业)."));
  EXPECT_THAT(tool.Description(), ::testing::EndsWith("up to 20MB per page."));
  std::string schema = tool.InputSchema();
  // Compares raw text, tabs and line feeds included, to show that the schema is handed on with its
  // layout kept; the checks after it look at the parsed content.
  EXPECT_THAT(schema, HasSubstr("\n\t\"properties\": {\n\t\t\"source\""));
  auto parsed = base::json::Parse(schema);
  ASSERT_THAT(parsed, IsOk());
  EXPECT_EQ(*parsed->Find("type"), base::json::Value("object"));
  EXPECT_EQ(*parsed->Find("required"), base::json::Value(base::json::Array{"source"}));
  const auto& props = parsed->Find("properties")->AsObject();
  ASSERT_EQ(props.size(), 2u);
  EXPECT_EQ(*props.Find("source")->Find("type"), base::json::Value("string"));
  EXPECT_EQ(*props.Find("filename")->Find("type"), base::json::Value("string"));
  EXPECT_EQ(props.Find("filename")->Find("description")->AsString(),
            "Optional filename; the extension decides whether the page is stored as an image or "
            "a PDF");
}

// Covers the order name, hint, "homework", and the handling of extensions. Only the last extension
// is replaced, so "scan.tar.gz" becomes "scan.tar.webp", and a match that differs in letter case,
// such as "p4.JPG", is left alone. Both kinds of slash count as separators on every system.
TEST(HomeworkFileNameTest, KindDecidesTheExtension) {
  struct Case {
    std::string name, hint, kind, want;
  };
  const std::vector<Case> cases = {
      {"", "p1.jpeg", ".jpg", "p1.jpg"},
      {"page-2.PNG", "x.bin", ".png", "page-2.PNG"},
      {"page-2.png", "", ".pdf", "page-2.pdf"},
      {"scans/p3", "", ".jpg", "p3.jpg"},
      {"C:\\scans\\p4.JPG", "", ".jpg", "p4.JPG"},
      {"dir.v2/page", "", ".png", "page.png"},
      {"", "", ".pdf", "homework.pdf"},
      {"", "scan.tar.gz", ".webp", "scan.tar.webp"},
      {"a.", "", ".gif", "a.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " | " + c.hint);
    EXPECT_EQ(internal::HomeworkFileName(c.name, c.hint, c.kind), c.want);
  }
  // The four signature bytes are enough for a PDF and three are not. Bytes of no known kind give
  // an empty string, which Execute turns into the unsupported format error.
  EXPECT_EQ(internal::SniffHomeworkPageExt("%PDF"), ".pdf");
  EXPECT_EQ(internal::SniffHomeworkPageExt("%PD"), "");
  EXPECT_EQ(internal::SniffHomeworkPageExt(kBmp), ".bmp");
  EXPECT_EQ(internal::SniffHomeworkPageExt("hello"), "");
}

// The content decides the extension, whatever the file or the filename argument says: PDF bytes
// sent as "page-2.png" go out as "page-2.pdf". A filename of two spaces counts as absent, so
// "noext" is used and gains ".gif".
TEST_F(HomeworkUploadToolTest, LocalPagesAreSentUnderTheirKind) {
  struct Case {
    std::string file, bytes, filename_arg, sent;
  };
  const std::vector<Case> cases = {
      {"p1.jpeg", kJpeg, "", "p1.jpg"},
      {"a.bin", kPng, "page-2.PNG", "page-2.PNG"},
      {"b.bin", kPdf, "page-2.png", "page-2.pdf"},
      {"c.bin", kJpeg, "scans/p3", "p3.jpg"},
      {"scan.bmp", kBmp, "", "scan.bmp"},
      {"noext", kGif, "  ", "noext.gif"},
      {"w.webp", kWebp, "", "w.webp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.filename_arg);
    std::string path = WriteFile(c.file, c.bytes);
    size_t before = Uploads().size();
    // The source is padded with a space, a tab and a line feed, so each case also shows that it is
    // trimmed before the file is opened.
    std::string input = R"({"source": )" + base::json::Quote(" \t" + path + "\n ") +
                        R"(, "filename": )" + base::json::Quote(c.filename_arg) + "}";
    auto result = Upload(input);
    ASSERT_THAT(result, IsOk());
    auto uploads = Uploads();
    // Exactly one more upload per case: the page is sent once and not repeated.
    ASSERT_EQ(uploads.size(), before + 1);
    const RecordedRequest& r = uploads.back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.Header("Authorization"), std::string("Bearer ") + testing::kToken);
    EXPECT_THAT(r.Header("Content-Type"), StartsWith("multipart/form-data; boundary="));
    ASSERT_EQ(r.parts.size(), 1u);
    const base::testing::RecordedPart* part = r.Part("file");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->filename, c.sent);
    EXPECT_EQ(part->content_type, "application/octet-stream");
    EXPECT_EQ(part->content, c.bytes);
  }
}

TEST_F(HomeworkUploadToolTest, ResultIsTheDescriptorAsCompactEscapedJSON) {
  platform_.server().On(
      kUploadPath,
      Reply::Json(
          R"({"code":0,"message":"ok","data":{"url":"https://cdn.example/p?a=1&b=<2>","size":12345678901234567890,"width":1.50,"name":"p1.jpg","kind":"image"}})"));
  auto result = Upload(Source(WriteFile("p1.jpg", kJpeg)));
  ASSERT_THAT(result, IsOk());
  EXPECT_EQ(
      *result,
      R"({"kind":"image","name":"p1.jpg","size":12345678901234567890,"url":"https://cdn.example/p?a=1\u0026b=\u003c2\u003e","width":1.50})");
}

// A data URI has no path to take a name from, so the page is called "homework" plus the detected
// extension.
TEST_F(HomeworkUploadToolTest, DataAddresses) {
  auto png = Upload(Source("data:image/png;base64," + base::text::EncodeBase64(kPng)));
  ASSERT_THAT(png, IsOk());
  ASSERT_EQ(Uploads().size(), 1u);
  EXPECT_EQ(Uploads()[0].Part("file")->filename, "homework.png");
  EXPECT_EQ(Uploads()[0].Part("file")->content, kPng);

  // This one decodes properly, to "hello there", and fails only when its bytes match no page kind.
  auto text = Upload(Source("data:text/plain,hello%20there"));
  ASSERT_THAT(text, Not(IsOk()));
  EXPECT_EQ(text.error().message(),
            "unsupported page format — send an image (jpg/png/webp/gif) or a PDF");

  auto no_comma = Upload(Source("data:image/png;base64"));
  ASSERT_THAT(no_comma, Not(IsOk()));
  EXPECT_EQ(no_comma.error().message(), "invalid data URI: missing payload separator");

  auto empty = Upload(Source("data:image/png;base64,"));
  ASSERT_THAT(empty, Not(IsOk()));
  EXPECT_EQ(empty.error().message(), "the homework page is empty");
  // Still the single upload from the first case: none of the three failures reached the platform.
  EXPECT_EQ(Uploads().size(), 1u);
}

// Refusal here rests on the address as written. The loopback cases use the port of the running
// server, so a connection made by mistake would appear in its log. The IPv6 host is reported
// without its brackets.
TEST_F(HomeworkUploadToolTest, PrivateHostsAreRefusedBeforeAnyRequest) {
  const int port = platform_.server().port();
  struct Case {
    std::string address, host;
  };
  const std::vector<Case> cases = {
      {fmt::format("http://localhost:{}/p.jpg", port), "localhost"},
      {"https://printer.local/scan.png", "printer.local"},
      {"http://192.168.1.5/p.png", "192.168.1.5"},
      {fmt::format("http://127.0.0.1:{}/p.jpg", port), "127.0.0.1"},
      {fmt::format("http://[::1]:{}/p.jpg", port), "::1"},
      {"https://10.1.2.3/p.jpg", "10.1.2.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    auto result = Upload(Source(c.address));
    ASSERT_THAT(result, Not(IsOk()));
    EXPECT_EQ(result.error().message(), "refusing to download from a private address: " + c.host);
  }
  EXPECT_EQ(platform_.request_count(), 0u);
}

TEST_F(HomeworkUploadToolTest, NameResolvingToAPrivateAddressIsRefusedAtConnect) {
  // "localhost" stands for a public-looking name whose address is private: the
  // name passes, the resolved address does not.
  HomeworkUploadOptions options;
  options.timeout = std::chrono::seconds(10);
  // This predicate lets the name "localhost" pass, so neither the check in Download nor the
  // redirect hook can refuse it. Only the connect-time check sees the resolved address, which may
  // be the IPv4 or the IPv6 loopback.
  options.refuse_host = [](std::string_view host) { return host == "127.0.0.1" || host == "::1"; };
  auto tool = NewHomeworkUploadTool(platform_.creds(), options);
  auto result =
      tool->Execute(base::Context::Background(),
                    Source(fmt::format("http://localhost:{}/p.jpg", platform_.server().port())));
  ASSERT_THAT(result, Not(IsOk()));
  EXPECT_THAT(result.error().message(), HasSubstr("refusing to download from a private address"));
  EXPECT_EQ(platform_.request_count(), 0u);
}

// The name comes from the decoded path without its query: "/pages/scan%201.jpeg?x=1" gives "scan
// 1.jpeg", sent as "scan 1.jpg". Trailing slashes are skipped, and an address without a path
// leaves no hint, hence "homework.pdf".
TEST_F(HomeworkUploadToolTest, DownloadedPagesCarryNoCredentialsAndAreNamedByTheirPath) {
  tool_ = LoopbackTool();
  auto& server = platform_.server();
  server.On("/pages/scan 1.jpeg", Reply(200).Header("Content-Type", "image/jpeg").Body(kJpeg));
  server.On("/files/p9.png//", Reply(200).Body(kPng));
  server.On("/", Reply(200).Body(kPdf));
  struct Case {
    std::string path, sent;
  };
  const std::vector<Case> cases = {
      {"/pages/scan%201.jpeg?x=1", "scan 1.jpg"},
      {"/files/p9.png//", "p9.png"},
      {"", "homework.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto result = Upload(Source(server.Url(c.path)));
    ASSERT_THAT(result, IsOk());
    EXPECT_EQ(Uploads().back().Part("file")->filename, c.sent);
  }
  for (const auto& r : platform_.requests()) {
    // Uploads must carry the token, so they are left out; every remaining request is a page
    // download.
    if (r.path == kUploadPath) continue;
    EXPECT_EQ(r.method, "GET");
    EXPECT_FALSE(r.HasHeader("Authorization")) << "the token went to a download host";
  }
}

TEST_F(HomeworkUploadToolTest, DownloadFailures) {
  tool_ = LoopbackTool();
  auto& server = platform_.server();
  server.On("/missing.jpg", Reply::Text("not here", 404));
  auto missing = Upload(Source(server.Url("/missing.jpg")));
  ASSERT_THAT(missing, Not(IsOk()));
  EXPECT_EQ(missing.error().message(), "download failed: HTTP 404");

  // A public address may not send the download on to a refused host.
  server.On("/moved.jpg",
            Reply(302).Header("Location", fmt::format("http://localhost:{}/p.jpg", server.port())));
  // The redirect target really exists on this server. An empty log for it therefore proves that
  // the redirect was refused, not that the page was missing.
  server.On("/p.jpg", Reply(200).Body(kJpeg));
  auto redirected = Upload(Source(server.Url("/moved.jpg")));
  ASSERT_THAT(redirected, Not(IsOk()));
  EXPECT_THAT(redirected.error().message(), StartsWith("download failed: "));
  EXPECT_THAT(redirected.error().message(),
              HasSubstr("refusing to download from a private address: localhost"));
  EXPECT_TRUE(server.requests("/p.jpg").empty());

  // Announces 100 bytes but sends 16 and closes. The part that did arrive begins like a valid PNG,
  // so without the read error a truncated page would be uploaded.
  server.On("/cut.png", Reply(200).ContentLength(100).Send(kPng).Close());
  auto cut = Upload(Source(server.Url("/cut.png")));
  ASSERT_THAT(cut, Not(IsOk()));
  EXPECT_THAT(cut.error().message(), StartsWith("download failed: "));
  EXPECT_TRUE(Uploads().empty());
}

TEST_F(HomeworkUploadToolTest, PageSizeLimitIsInclusive) {
  EXPECT_EQ(HomeworkUploadOptions{}.page_limit, 20971520u);
  // An oversized file is refused by its size, before its content is read: a
  // sparse file costs nothing to make.
  std::string huge = WriteFile("huge.jpg", kJpeg);
  // Grows the file to 20971521 bytes, one past the limit, and the message below repeats that
  // number because the size was measured.
  fs::resize_file(huge, kHomeworkPageLimit + 1);
  auto refused = Upload(Source(huge));
  ASSERT_THAT(refused, Not(IsOk()));
  EXPECT_EQ(refused.error().message(), "the page exceeds the 20MB limit (20971521 bytes)");

  // The bound itself, on a small limit so that the pages stay small.
  constexpr size_t kLimit = 4096;
  tool_ = LoopbackTool(kLimit);
  // Pads the 13 bytes of kJpeg with 4083 zeros to exactly 4096, the largest page this tool
  // accepts.
  std::string exact = kJpeg + std::string(kLimit - kJpeg.size(), '\0');
  auto accepted = Upload(Source(WriteFile("exact.jpg", exact)));
  ASSERT_THAT(accepted, IsOk());
  ASSERT_EQ(Uploads().size(), 1u);
  EXPECT_EQ(Uploads()[0].Part("file")->content, exact);

  // One byte more is refused. The message gives the measured 4097 bytes but still names the 20MB
  // default, as its wording does not follow the configured limit.
  auto over = Upload(Source(WriteFile("over.jpg", exact + "x")));
  ASSERT_THAT(over, Not(IsOk()));
  EXPECT_EQ(over.error().message(), "the page exceeds the 20MB limit (4097 bytes)");

  // A download stops one byte past the limit; its error carries no count.
  auto& server = platform_.server();
  server.On("/exact.jpg", Reply(200).Body(exact));
  auto downloaded = Upload(Source(server.Url("/exact.jpg")));
  ASSERT_THAT(downloaded, IsOk());
  EXPECT_EQ(Uploads().back().Part("file")->content, exact);
  // The body is 4096 + 65536 = 69632 bytes, well past the limit. Reading stops at 4097, so the
  // error has no total to report.
  server.On("/big.jpg", Reply(200).Body(exact + std::string(64 << 10, 'x')));
  auto big = Upload(Source(server.Url("/big.jpg")));
  ASSERT_THAT(big, Not(IsOk()));
  EXPECT_EQ(big.error().message(), "the page exceeds the 20MB limit");
#ifndef _WIN32
  // So does a local file whose size is not known in advance.
  auto endless = Upload(Source("/dev/zero"));
  ASSERT_THAT(endless, Not(IsOk()));
  EXPECT_EQ(endless.error().message(), "the page exceeds the 20MB limit");
#endif
  // Two uploads in all: the local page and the downloaded page of exactly 4096 bytes.
  EXPECT_EQ(Uploads().size(), 2u);
}

// Each source here is refused while it is opened, read or checked, so the platform gets no request
// at all, as the last line confirms.
TEST_F(HomeworkUploadToolTest, LocalSourceErrors) {
  // The scheme is matched with its letter case, so this address is taken for a file path and fails
  // as a file that does not exist.
  auto capitals = Upload(Source("HTTP://example.com/a.png"));
  ASSERT_THAT(capitals, Not(IsOk()));
  EXPECT_EQ(capitals.error().message(), "open HTTP://example.com/a.png: no such file or directory");

  // Reported as a "read" error and not an "open" one, because the tool detects a directory only
  // after opening it.
  auto directory = Upload(Source(dir_.string()));
  ASSERT_THAT(directory, Not(IsOk()));
  EXPECT_EQ(directory.error().message(), "read " + dir_.string() + ": is a directory");

  // A NUL would cut the path short, to another file: refused.
  std::string real = WriteFile("real.png", kPng);
  auto cut =
      Upload(R"({"source": )" + base::json::Quote(real + std::string(1, '\0') + ".txt") + "}");
  ASSERT_THAT(cut, Not(IsOk()));
  EXPECT_THAT(cut.error().message(), StartsWith("open "));
  EXPECT_THAT(cut.error().message(), ::testing::EndsWith(": invalid argument"));

  auto empty = Upload(Source(WriteFile("empty.png", "")));
  ASSERT_THAT(empty, Not(IsOk()));
  EXPECT_EQ(empty.error().message(), "the homework page is empty");

  // The name ends in ".png" but the bytes are plain text, so the page is refused: the extension is
  // no evidence of the kind.
  auto text = Upload(Source(WriteFile("notes.png", "just text")));
  ASSERT_THAT(text, Not(IsOk()));
  EXPECT_EQ(text.error().message(),
            "unsupported page format — send an image (jpg/png/webp/gif) or a PDF");
  EXPECT_EQ(platform_.request_count(), 0u);
}

// Empty input is not valid JSON and fails to decode. "null" decodes and leaves the arguments
// empty, so the error is then about the missing source, the same as for a source of blanks.
TEST_F(HomeworkUploadToolTest, ArgumentErrors) {
  auto empty = Upload("");
  ASSERT_THAT(empty, Not(IsOk()));
  EXPECT_THAT(empty.error().message(), StartsWith("invalid input: "));

  auto null = Upload("null");
  ASSERT_THAT(null, Not(IsOk()));
  EXPECT_EQ(null.error().message(), "source is required");

  auto blank = Upload(R"({"source": " \t "})");
  ASSERT_THAT(blank, Not(IsOk()));
  EXPECT_EQ(blank.error().message(), "source is required");

  auto wrong_type = Upload(R"({"source": 5})");
  ASSERT_THAT(wrong_type, Not(IsOk()));
  EXPECT_THAT(wrong_type.error().message(), StartsWith("invalid input: "));

  // Other members are ignored, and the schema guard lets every call through.
  ToolMap family = NewHomeworkTools(platform_.creds());
  std::string path = WriteFile("p.png", kPng);
  auto extra = family.at("homework_upload")
                   ->Execute(base::Context::Background(),
                             R"({"zzz": [1], "source": )" + base::json::Quote(path) + "}");
  ASSERT_THAT(extra, IsOk());
}

// Goes through the ways a reply can fail: no usable url, a nonzero code, a status other than 200,
// and a body or data member of the wrong shape. The status is looked at first, so the 201 case
// fails although its body holds a url.
TEST_F(HomeworkUploadToolTest, UploadReplies) {
  struct Case {
    std::string body;
    int status;
    std::string error;  // a prefix when it ends with ": "
  };
  const std::vector<Case> cases = {
      {R"({"code":0,"message":"","data":{"url":""}})", 200,
       "upload failed: the server returned no url"},
      {R"({"code":0,"message":""})", 200, "upload failed: the server returned no url"},
      {R"({"code":0,"data":{"url":7}})", 200, "upload failed: the server returned no url"},
      {R"({"code":7,"message":"quota exceeded","data":null})", 200,
       "upload failed: quota exceeded"},
      {" gateway down \n", 502, "upload failed: HTTP 502 gateway down"},
      {R"({"code":0,"message":"","data":{"url":"u"}})", 201,
       "upload failed: HTTP 201 {\"code\":0,\"message\":\"\",\"data\":{\"url\":\"u\"}}"},
      {"<html>", 200, "unexpected upload response: "},
      {R"({"code":0,"data":["u"]})", 200, "unexpected upload response: "},
  };
  std::string path = WriteFile("p.png", kPng);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    platform_.server().On(kUploadPath, Reply(c.status).Body(c.body));
    auto result = Upload(Source(path));
    ASSERT_THAT(result, Not(IsOk()));
    // Cases ending in ": " compare only the prefix, because the rest is the text of the underlying
    // parse or shape error.
    if (c.error.ends_with(": ")) {
      EXPECT_THAT(result.error().message(), StartsWith(c.error));
    } else {
      EXPECT_EQ(result.error().message(), c.error);
    }
  }
}

// Fixes the order of checks: with an empty token, a missing file is still reported as missing, and
// the sign-in message appears only once a readable page is ready to send.
TEST_F(HomeworkUploadToolTest, WithoutCredentialsThePageIsReadFirst) {
  tool_ = NewHomeworkUploadTool([] { return PlatformCredentials{"http://127.0.0.1:1", ""}; });
  auto missing = Upload(Source((dir_ / "none.png").string()));
  ASSERT_THAT(missing, Not(IsOk()));
  EXPECT_THAT(missing.error().message(), HasSubstr("no such file or directory"));

  auto signed_out = Upload(Source(WriteFile("p.png", kPng)));
  ASSERT_THAT(signed_out, Not(IsOk()));
  EXPECT_EQ(signed_out.error().message(), "backend credentials not set — log in to Zendro first");
}

TEST_F(HomeworkUploadToolTest, UploadAddressFollowsTheServerAddress) {
  // The address ends in "/api//", yet the request must arrive at kUploadPath: neither the "/api"
  // part nor the extra slashes may be doubled into the route.
  std::string base = platform_.server().Url() + "/api//";
  tool_ = NewHomeworkUploadTool([base] { return PlatformCredentials{base, "t"}; });
  auto result = Upload(Source(WriteFile("p.png", kPng)));
  ASSERT_THAT(result, IsOk());
  ASSERT_EQ(Uploads().size(), 1u);
  EXPECT_EQ(Uploads()[0].Header("Authorization"), "Bearer t");
}

}  // namespace
}  // namespace desktop::tools
