#include "engine/websearch/fetch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "base/process/process.h"
#include "base/testing/loopback_port.h"
#include "base/testing/result_matchers.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"
#include "base/testing/test_server.h"
#include "base/text/utf8.h"
#include "engine/docparse/docparse.h"
#include "engine/websearch/client.h"

namespace engine::websearch {
namespace {

using ::base::testing::IsOk;
using ::base::testing::Reply;
using ::base::testing::TestServer;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

base::Context FetchBg() { return base::Context::Background(); }

std::string SourceFile(const std::string& rel) {
  const char* root = std::getenv("ZK_SOURCE_DIR");
  std::ifstream in(std::string(root != nullptr ? root : "../..") + "/" + rel, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

Reply Typed(std::string body, std::string type, int status = 200) {
  Reply r(status);
  r.Header("Content-Type", std::move(type));  // "" sends none
  r.Body(std::move(body));
  return r;
}

// A client whose guard lets loopback through, fetching from one test server,
// with its temporary files in a folder of the test's own.
class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_env_.emplace(std::initializer_list<std::pair<std::string, const char*>>{
        {base::testing::kTempFolderVariable, tmp_path_.c_str()}});
    // PDF reading keeps its tables in the data folder, as the program's
    // does, so the temporary folder holds only what a fetch leaves.
    engine::docparse::SetDataFolder(data_.path());
    client_ = NewClient({[](ClientSettings& s) {
      s.guard.allow_loopback = true;
      s.fetch.total_timeout = base::http::Duration(10'000);
    }});
  }
  void TearDown() override {
    tmp_env_.reset();
    engine::docparse::SetDataFolder({});
  }

  FetchResponse FetchOk(const std::string& path, std::string mode = "") {
    auto got = client_->Fetch(FetchBg(), server_.Url(path), {}, mode);
    EXPECT_THAT(got, IsOk());
    return got.has_value() ? *got : FetchResponse{};
  }
  StoredURL Stored(const FetchResponse& r, size_t i = 0) {
    auto entry = client_->store().Get(r.response_id);
    EXPECT_THAT(entry, IsOk());
    if (!entry.has_value() || (*entry)->urls.size() <= i) return {};
    return (*entry)->urls[i];
  }
  std::vector<std::string> LeftoverTempFiles() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(tmp_.path())) {
      out.push_back(e.path().filename().string());
    }
    return out;
  }

  TestServer server_;
  std::shared_ptr<Client> client_;
  base::testing::ScopedTempDir data_{"fetch_test_data"};
  base::testing::ScopedTempDir tmp_{"fetch_test"};
  std::string tmp_path_ = tmp_.path().string();
  std::optional<base::testing::ScopedEnv> tmp_env_;
};

TEST(NormalizeFetchURLsTest, OrderDuplicatesAndLimits) {
  auto got = NormalizeFetchURLs(" http://a/ ", {"http://b/", "http://a/", "  http://b/ ", "", " "});
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(*got, (std::vector<std::string>{"http://a/", "http://b/"}));
  auto same = NormalizeFetchURLs("", {"http://x/", " http://x/ ", "http://x/"});
  ASSERT_THAT(same, IsOk());
  EXPECT_EQ(same->size(), 1u);
  auto upper = NormalizeFetchURLs("http://x/", {"HTTP://x/"});
  ASSERT_THAT(upper, IsOk());
  EXPECT_EQ(upper->size(), 2u);  // exact comparison: case counts

  auto none = NormalizeFetchURLs("  ", {"", " "});
  ASSERT_THAT(none, Not(IsOk()));
  EXPECT_EQ(none.error().message(), "a URL is required (pass url or a non-empty urls list)");
  auto four = NormalizeFetchURLs("http://a/", {"http://b/", "http://c/", "http://d/"});
  ASSERT_THAT(four, Not(IsOk()));
  EXPECT_EQ(four.error().message(),
            "too many URLs: 4 (max 3 per call — fetch the ones you will actually read)");
}

TEST(NormalizeFetchModeTest, Modes) {
  EXPECT_EQ(NormalizeFetchMode("").value(), "readable");
  EXPECT_EQ(NormalizeFetchMode(" RAW ").value(), "raw");
  EXPECT_EQ(NormalizeFetchMode("Readable").value(), "readable");
  auto bad = NormalizeFetchMode("full");
  ASSERT_THAT(bad, Not(IsOk()));
  EXPECT_EQ(bad.error().message(), "mode must be readable or raw (got \"full\")");
}

TEST(FetchHelpersTest, TempExtension) {
  struct Case {
    std::string path, want;
  };
  for (const Case& c : std::vector<Case>{
           {"/files/report.docx", ".docx"},
           {"/a.b/report.PDF", ".PDF"},
           {"/download", ".bin"},
           {"/", ".bin"},
           {"", ".bin"},
           {"/x.", ".bin"},
           {"/x.abcdefghij", ".abcdefghij"},
           {"/x.abcdefghijk", ".bin"},
           {"/x.do%00c", ".bin"},
           {std::string("/x.do\0c", 7), ".bin"},
           {"/x.d/o", ".bin"},
           {"/dir.v2\\file", ".bin"},
           {"/x.t\xC3\xA9xt", ".bin"},
           {"/x.tar.gz", ".gz"},
       }) {
    EXPECT_EQ(TempExtension(c.path), c.want) << c.path;
  }
}

TEST(FetchHelpersTest, CapAndTitles) {
  EXPECT_EQ(CapStoredText("  short \n"), "short");
  std::string long_text(200'001, 'x');
  std::string capped = CapStoredText(long_text);
  EXPECT_EQ(capped, std::string(200'000, 'x') + kStoredTextMarker);
  EXPECT_EQ(CapStoredText(std::string(200'000, 'y')), std::string(200'000, 'y'));

  EXPECT_EQ(FirstPDFTitle("\n  \n  Title line  \nbody"), "Title line");
  EXPECT_EQ(FirstPDFTitle(" \n\t\n"), "");
  std::string long_line;
  for (int i = 0; i < 130; ++i) long_line += "é";
  EXPECT_EQ(base::text::RuneCount(FirstPDFTitle(long_line)), 120u);

  EXPECT_TRUE(IsHTML("text/html; charset=utf-8", ""));
  EXPECT_TRUE(IsHTML("application/xhtml+xml", ""));
  EXPECT_TRUE(IsHTML("", "  <!DOCTYPE html><p>x"));
  EXPECT_TRUE(IsHTML("text/plain", "<HTML>"));
  EXPECT_FALSE(IsHTML("application/json", "<html>"));
  EXPECT_FALSE(IsHTML("", std::string(512, ' ') + "<html>"));
  EXPECT_FALSE(IsHTML("", "plain words"));
}

TEST(DescribeFetchErrorTest, ErrorKinds) {
  struct Case {
    base::Error error;
    std::string want;
  };
  const std::string refused = std::string(kErrBlockedAddress) + ": 10.0.0.1";
  for (const Case& c : std::vector<Case>{
           {BlockedAddressError("10.0.0.1"), refused},
           {base::Error::Wrap("GET \"http://x/\"", BlockedAddressError("10.0.0.1")),
            "GET \"http://x/\": " + refused},
           {base::Error("GET \"http://nx.test/\": Could not resolve host: nx.test",
                        base::ErrorKind::kNetwork),
            "host not found (GET \"http://nx.test/\": Could not resolve host: nx.test) — check "
            "the URL"},
           {base::Error("GET \"http://x/\": request timed out", base::ErrorKind::kTimeout),
            "timed out (GET \"http://x/\": request timed out) — the site may be slow or blocked "
            "from this machine"},
           {base::Error("context deadline exceeded", base::ErrorKind::kDeadlineExceeded),
            "timed out (context deadline exceeded) — the site may be slow or blocked from this "
            "machine"},
           {base::Error("Failed to connect to x port 81: Connection refused",
                        base::ErrorKind::kNetwork),
            "connection refused (Failed to connect to x port 81: Connection refused) — the site "
            "may block this machine"},
           {base::Error("SSL certificate problem: self-signed certificate",
                        base::ErrorKind::kNetwork),
            "TLS failed (SSL certificate problem: self-signed certificate) — the site's "
            "certificate could not be verified"},
           {base::Error("connection reset", base::ErrorKind::kNetwork), "connection reset"},
       }) {
    EXPECT_EQ(DescribeFetchError(c.error), c.want);
  }
}

TEST(StatusTextTest, Phrases) {
  EXPECT_EQ(StatusText(404), "Not Found");
  EXPECT_EQ(StatusText(500), "Internal Server Error");
  EXPECT_EQ(StatusText(418), "I'm a teapot");
  EXPECT_EQ(StatusText(299), "");
}

TEST_F(FetchTest, UrlThenListInOrderWithRepeatsFetchedOnce) {
  server_.On("/a", Typed("alpha text", "text/plain"));
  server_.On("/b", Typed("beta text", "text/plain"));
  auto got =
      client_->Fetch(FetchBg(), server_.Url("/b"),
                     {server_.Url("/a"), " " + server_.Url("/b") + " ", server_.Url("/a")}, "");
  ASSERT_THAT(got, IsOk());
  ASSERT_EQ(got->urls.size(), 2u);
  EXPECT_EQ(got->urls[0].url, server_.Url("/b"));
  EXPECT_EQ(got->urls[0].excerpt, "beta text");
  EXPECT_EQ(got->urls[1].excerpt, "alpha text");
  EXPECT_EQ(server_.request_count(), 2u);
  auto req = server_.requests("/a");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].Header("User-Agent"), "orvane/1.0 (+web fetch)");
  EXPECT_EQ(req[0].Header("Accept"), kFetchAccept);
  EXPECT_EQ(got->urls[1].via, "text");
  EXPECT_EQ(got->urls[1].title, "127.0.0.1:" + std::to_string(server_.port()));
  EXPECT_THAT(got->response_id, StartsWith("f_"));
  EXPECT_EQ(got->hint, "Full text of 2 page(s) is stored as responseId \"" + got->response_id +
                           "\". Read it with get_search_content({\"responseId\": \"" +
                           got->response_id +
                           "\", \"urlIndex\": 0, \"limit\": 6000}); pass findText to locate a "
                           "specific fact without paging.");
}

TEST_F(FetchTest, CallErrorsFetchNothing) {
  server_.On("/", Typed("x", "text/plain"));
  auto four = client_->Fetch(FetchBg(), server_.Url("/1"),
                             {server_.Url("/2"), server_.Url("/3"), server_.Url("/4")}, "");
  ASSERT_THAT(four, Not(IsOk()));
  EXPECT_THAT(four.error().message(), StartsWith("too many URLs: 4 (max 3"));
  auto none = client_->Fetch(FetchBg(), "", {}, "");
  ASSERT_THAT(none, Not(IsOk()));
  auto mode = client_->Fetch(FetchBg(), server_.Url("/1"), {}, "full");
  ASSERT_THAT(mode, Not(IsOk()));
  EXPECT_EQ(mode.error().message(), "mode must be readable or raw (got \"full\")");
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(FetchTest, EndedContextFailsTheCall) {
  server_.On("/slow", Reply::Text("late").HoldHeaders(std::chrono::milliseconds(5'000)));
  auto [ctx, cancel] = FetchBg().WithCancel();
  std::thread stopper([&] {
    server_.WaitForRequests(1, std::chrono::milliseconds(5'000));
    cancel.Cancel("user left");
  });
  auto got = client_->Fetch(ctx, server_.Url("/slow"), {}, "");
  stopper.join();
  ASSERT_THAT(got, Not(IsOk()));
  EXPECT_TRUE(got.error().IsCanceled()) << got.error().message();
  EXPECT_EQ(client_->store().Len(), 0u);
}

TEST(FetchGuardedTest, PrivateAddressesRefusedWithNothingFetched) {
  TestServer server;
  server.Fallback([](const auto&) { return Reply::Text("reached"); });
  auto strict = NewClient();
  const std::string port = std::to_string(server.port());
  std::vector<std::string> refused = {"http://127.0.0.1:" + port + "/",
                                      "http://localhost:" + port + "/x", "http://10.0.0.1/",
                                      "http://169.254.169.254/latest"};
  for (size_t start = 0; start < refused.size(); start += 2) {
    auto got = strict->Fetch(FetchBg(), "", {refused[start], refused[start + 1]}, "");
    ASSERT_THAT(got, IsOk());
    for (const URLSummary& s : got->urls) {
      EXPECT_THAT(s.error, StartsWith(kErrBlockedAddress)) << s.url;
      EXPECT_EQ(s.status, 0);
      EXPECT_EQ(s.chars, 0);
    }
    EXPECT_EQ(got->response_id, "");
  }
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(strict->store().Len(), 0u);
}

TEST_F(FetchTest, RawModeKeepsTheBody) {
  server_.On("/data.json", Typed(R"({"a": "<b>"})", "application/json"));
  auto got = FetchOk("/data.json", " RAW ");
  ASSERT_EQ(got.urls.size(), 1u);
  EXPECT_EQ(got.urls[0].via, "raw");
  EXPECT_EQ(got.urls[0].excerpt, R"({"a": "<b>"})");
  EXPECT_EQ(got.urls[0].mime_type, "application/json");
  EXPECT_EQ(got.urls[0].status, 200);
}

TEST_F(FetchTest, BodyCapCountsEveryByte) {
  server_.On("/exact", Typed(std::string(kMaxFetchBodyBytes, 'a'), "text/plain"));
  server_.On("/over", Typed(std::string(kMaxFetchBodyBytes + 1, 'a'), "text/plain"));
  auto exact = FetchOk("/exact", "raw");
  ASSERT_EQ(exact.urls.size(), 1u);
  EXPECT_EQ(exact.urls[0].error, "");
  EXPECT_EQ(exact.urls[0].chars,
            200'000 + static_cast<int64_t>(base::text::RuneCount(kStoredTextMarker)));
  auto over = FetchOk("/over");
  ASSERT_EQ(over.urls.size(), 1u);
  EXPECT_EQ(over.urls[0].error, "response is larger than 5 MB — not fetched");
  EXPECT_EQ(over.urls[0].chars, 0);
  EXPECT_EQ(over.urls[0].status, 200);
  EXPECT_EQ(over.response_id, "");
}

TEST_F(FetchTest, CompressedBodyCountsDecodedBytes) {
  std::string gz = SourceFile("engine/websearch/testdata/fetch/big.txt.gz");
  ASSERT_LT(gz.size(), 10'000u);
  server_.On("/big.txt", Typed(gz, "text/plain").Header("Content-Encoding", "gzip"));
  auto got = FetchOk("/big.txt");
  ASSERT_EQ(got.urls.size(), 1u);
  EXPECT_EQ(got.urls[0].error, "response is larger than 5 MB — not fetched");
  EXPECT_EQ(got.urls[0].chars, 0);
}

TEST_F(FetchTest, NotFoundInBothModes) {
  server_.On("/missing",
             Typed("<html><body><p>No such page here.</p></body></html>", "text/html", 404));
  auto readable = FetchOk("/missing");
  ASSERT_EQ(readable.urls.size(), 1u);
  EXPECT_EQ(readable.urls[0].status, 404);
  EXPECT_EQ(readable.urls[0].error, "HTTP 404 Not Found");
  EXPECT_EQ(readable.urls[0].excerpt, "");
  EXPECT_EQ(readable.urls[0].chars, 0);
  EXPECT_EQ(readable.response_id, "");
  EXPECT_EQ(readable.hint,
            "No page text was extracted, so nothing was stored. Fix the URL (or the page) and "
            "fetch again — do not retry the same URL unchanged.");
  EXPECT_EQ(client_->store().Len(), 0u);

  auto raw = FetchOk("/missing", "raw");
  EXPECT_EQ(raw.urls[0].error, "HTTP 404 Not Found");
  EXPECT_EQ(raw.urls[0].via, "raw");
  EXPECT_THAT(raw.urls[0].excerpt, HasSubstr("No such page here."));
  EXPECT_THAT(raw.response_id, StartsWith("f_"));
  EXPECT_EQ(Stored(raw).content, "<html><body><p>No such page here.</p></body></html>");
}

TEST_F(FetchTest, LongPageIsCappedInStoreAndExcerpt) {
  std::string page;
  for (int i = 0; i < 250'000; ++i) page += i % 100 == 99 ? "\n" : "é";
  server_.On("/long.txt", Typed(page, "text/plain; charset=utf-8"));
  auto got = FetchOk("/long.txt");
  ASSERT_EQ(got.urls.size(), 1u);
  const int64_t marker = static_cast<int64_t>(base::text::RuneCount(kStoredTextMarker));
  EXPECT_EQ(got.urls[0].chars, 200'000 + marker);
  EXPECT_EQ(base::text::RuneCount(got.urls[0].excerpt), 4000u);
  StoredURL stored = Stored(got);
  EXPECT_TRUE(stored.content.ends_with(kStoredTextMarker));
  EXPECT_EQ(static_cast<int64_t>(base::text::RuneCount(stored.content)), 200'000 + marker);
}

TEST_F(FetchTest, ImagesAndUnknownBinaries) {
  server_.On("/pic.png", Typed("\x89PNG\r\n\x1a\n....", "image/png"));
  server_.On("/blob", Typed(std::string("\x01\x02\x03 binary", 10), "application/octet-stream"));
  auto got = client_->Fetch(FetchBg(), server_.Url("/pic.png"), {server_.Url("/blob")}, "");
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(got->urls[0].error,
            "the URL is an image, not text — fetch the page that shows it, or attach the image "
            "to the conversation");
  EXPECT_EQ(got->urls[1].error, "cannot read \"127.0.0.1:" + std::to_string(server_.port()) +
                                    "\" as text (content type \"application/octet-stream\") — "
                                    "only HTML, PDF, office documents and text formats are "
                                    "supported");
  EXPECT_EQ(got->response_id, "");
}

TEST_F(FetchTest, PdfServedAsOctetStream) {
  server_.On("/get",
             Typed(SourceFile("engine/docparse/testdata/sample.pdf"), "application/octet-stream"));
  auto got = FetchOk("/get");
  ASSERT_EQ(got.urls.size(), 1u);
  EXPECT_EQ(got.urls[0].error, "");
  EXPECT_EQ(got.urls[0].via, "pdf");
  EXPECT_EQ(got.urls[0].title, "Running header of the study guide");
  EXPECT_THAT(Stored(got).content, HasSubstr("Plants turn light, water and carbon dioxide"));
  EXPECT_THAT(LeftoverTempFiles(), IsEmpty());
}

TEST_F(FetchTest, DocxThroughItsExtension) {
  std::string docx = SourceFile("engine/docparse/testdata/sample.docx");
  server_.On(
      "/files/notes.docx",
      Typed(docx, "application/vnd.openxmlformats-officedocument.wordprocessingml.document"));
  auto got = FetchOk("/files/notes.docx");
  ASSERT_EQ(got.urls.size(), 1u);
  EXPECT_EQ(got.urls[0].error, "");
  EXPECT_EQ(got.urls[0].via, "document");
  EXPECT_EQ(got.urls[0].title, "127.0.0.1:" + std::to_string(server_.port()));
  EXPECT_THAT(Stored(got).content, HasSubstr("Photosynthesis"));
  EXPECT_THAT(LeftoverTempFiles(), IsEmpty());
}

TEST_F(FetchTest, OddExtensionsBecomeBinAndLeaveNoFile) {
  // A document at a path whose extension is page-controlled junk: the
  // temporary file is ".bin", and it is gone afterwards whatever happened.
  std::string docx = SourceFile("engine/docparse/testdata/sample.docx");
  server_.Fallback([&](const base::testing::RecordedRequest& r) {
    if (r.path.starts_with("/dl/report")) return Typed(docx, "application/octet-stream");
    return Typed("PK\x03\x04 broken zip", "application/octet-stream");
  });
  auto got = client_->Fetch(
      FetchBg(), server_.Url("/dl/report.d%00c"),
      {server_.Url("/dl/" + std::string(300, 'a') + "." + std::string(200, 'b'))}, "");
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(got->urls[0].via, "document") << got->urls[0].error << got->urls[0].status;
  EXPECT_THAT(got->urls[1].error, Not(IsEmpty()));
  EXPECT_THAT(LeftoverTempFiles(), IsEmpty());
}

TEST_F(FetchTest, ScriptOnlyPageFallsBackToMarkup) {
  const std::string page =
      "<html><head><script src=\"/app.js\"></script></head><body><script>boot()</script>"
      "</body></html>";
  server_.On("/app", Typed(page, "text/html"));
  auto got = FetchOk("/app");
  ASSERT_EQ(got.urls.size(), 1u);
  EXPECT_EQ(got.urls[0].via, "html-text");
  EXPECT_EQ(Stored(got).content, page);

  // Markup that is no plain text either leaves nothing to read.
  server_.On("/bin.html",
             Typed("<html><script>" + std::string(40, '\x01') + "</script></html>", "text/html"));
  auto none = FetchOk("/bin.html");
  EXPECT_EQ(none.urls[0].via, "html");
  EXPECT_EQ(none.urls[0].error,
            "the page yielded no readable text (it may be script-rendered or a paywall)");
}

TEST_F(FetchTest, DoctypeWithoutContentTypeIsHTML) {
  server_.On("/page",
             Typed("<!DocType html><title>T</title><h1>Hello</h1><p>World of pages.</p>", ""));
  auto got = FetchOk("/page");
  ASSERT_EQ(got.urls.size(), 1u);
  EXPECT_EQ(got.urls[0].mime_type, "");
  EXPECT_EQ(got.urls[0].via, "html");
  EXPECT_EQ(got.urls[0].title, "T");
  EXPECT_EQ(Stored(got).content, "# Hello\n\nWorld of pages.");
}

TEST_F(FetchTest, NothingReadableStoresNothing) {
  server_.On("/blank.txt", Typed("   \n\t ", "text/plain"));
  server_.On("/gone", Typed("", "text/plain", 410));
  auto got = client_->Fetch(FetchBg(), server_.Url("/blank.txt"), {server_.Url("/gone")}, "");
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(got->response_id, "");
  EXPECT_EQ(got->urls[0].chars, 0);
  EXPECT_EQ(got->urls[1].error, "HTTP 410 Gone");
  EXPECT_EQ(client_->store().Len(), 0u);
}

TEST_F(FetchTest, EncodedPages) {
  server_.On("/sjis", Typed(SourceFile("base/charset/testdata/shift_jis.html"),
                            "text/html; charset=Shift_JIS"));
  server_.On("/gbk", Typed(SourceFile("base/charset/testdata/gbk.html"), "text/html"));
  server_.On("/1252", Typed(SourceFile("base/charset/testdata/windows_1252.html"), "text/html"));
  auto got = client_->Fetch(FetchBg(), server_.Url("/sjis"),
                            {server_.Url("/gbk"), server_.Url("/1252")}, "");
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(got->urls[0].title, "日本語のページ");
  EXPECT_THAT(got->urls[0].excerpt, HasSubstr("東京は日本の首都です。"));
  EXPECT_EQ(got->urls[1].title, "中文页面");
  EXPECT_THAT(got->urls[1].excerpt, HasSubstr("北京是中国的首都，长城很长。"));
  EXPECT_EQ(got->urls[2].title, "Café");
  EXPECT_THAT(got->urls[2].excerpt, HasSubstr("Naïve café — “quoted” €5."));
}

TEST(FetchFailuresTest, ClosedPortAndStall) {
  int closed_port = 0;
  {
    TestServer gone;
    closed_port = gone.port();
  }
  TestServer server;
  server.On("/slow", Reply::Text("late").HoldHeaders(std::chrono::milliseconds(5'000)));
  auto client = NewClient({[](ClientSettings& s) {
    s.guard.allow_loopback = true;
    // Well short of the held 5 s, and long enough for a refusal to arrive
    // on a loaded machine running Wine.
    s.fetch.total_timeout = base::http::Duration(2'000);
  }});
  auto got = client->Fetch(FetchBg(), "http://127.0.0.1:" + std::to_string(closed_port) + "/",
                           {server.Url("/slow")}, "");
  ASSERT_THAT(got, IsOk());
  EXPECT_THAT(got->urls[0].error, StartsWith("connection refused ("));
  EXPECT_THAT(got->urls[0].error, HasSubstr("— the site may block this machine"));
  EXPECT_THAT(got->urls[1].error, StartsWith("timed out ("));
}

// A real TLS server on loopback (openssl s_server) with a self-signed
// certificate: the fetch fails verification and says so.
TEST_F(FetchTest, SelfSignedCertificateIsATLSFailure) {
  const std::string key = (tmp_.path() / "key.pem").string(),
                    cert = (tmp_.path() / "cert.pem").string();
  auto made = base::process::Run(
      FetchBg(), {.program = "openssl",
                  .args = {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                           cert, "-days", "1", "-subj", "/CN=127.0.0.1"}});
  if (!made.has_value() || !made->Success()) GTEST_SKIP() << "openssl is not usable here";
  const int port = base::testing::UnusedLoopbackPort();
  ASSERT_NE(port, 0);
  auto [ctx, stop] = FetchBg().WithCancel();
  std::thread server([&, ctx = ctx] {
    (void)base::process::Run(  // ends when the test cancels it
        ctx, {.program = "openssl",
              .args = {"s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert", cert,
                       "-key", key, "-www", "-quiet"}});
  });
  for (int i = 0; i < 200 && !base::testing::AcceptsOnLoopback(port); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  auto got = client_->Fetch(FetchBg(), "https://127.0.0.1:" + std::to_string(port) + "/", {}, "");
  stop.Cancel("test over");
  server.join();
  ASSERT_THAT(got, IsOk());
  EXPECT_THAT(got->urls[0].error, StartsWith("TLS failed ("));
  EXPECT_THAT(got->urls[0].error, HasSubstr(") — the site's certificate could not be verified"));
}

}  // namespace
}  // namespace engine::websearch
