#include "clients/agent/desktop/internal/agent/request_content.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"
#include "base/testing/test_server.h"
#include "clients/agent/desktop/internal/agent/provider_policy.h"
#include "engine/provider/openai/openai.h"

namespace desktop::agent {
namespace {

using ::base::testing::IsOk;

namespace fs = std::filesystem;
using base::json::Value;
using testing::HasSubstr;
using testing::StartsWith;

constexpr char kReply[] =
    R"({"choices":[{"message":{"role":"assistant","content":"ok"},"finish_reason":"stop"}]})";

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

#ifdef _WIN32
// A 3 by 2 red PNG, as ImageMagick makes it elsewhere.
const std::string kRedPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x03\x00\x00"
    "\x00\x02\x08\x02\x00\x00\x00\x12\x16\xf1\x4d\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c"
    "\x63\xf8\xcf\xc0\x00\x41\x0c\x70\x16\x00\x41\xd2\x05\xfb\x87\xf0\xb9\x48\x00\x00\x00\x00"
    "\x49\x45\x4e\x44\xae\x42\x60\x82",
    73);
#endif

// The session's data folder with a staged PNG (made by ImageMagick), a text
// file named like a picture and a folder outside the attachments.
class RequestContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    attachments_ = dir_.path() / "attachments";
    outside_ = dir_.path() / "outside";
    fs::create_directories(attachments_);
    fs::create_directories(outside_);
    png_ = (attachments_ / "photo.png").string();
#ifdef _WIN32
    WriteFile(png_, kRedPng);
#else
    std::string command = "convert -size 3x2 xc:red '" + png_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "ImageMagick's convert is needed: " << command;
#endif
    fs::copy_file(png_, outside_ / "photo.png");
    grants_ = std::make_shared<ImageGrants>();
    server_.On("/v1/chat/completions", base::testing::Reply::Json(kReply));
  }

  ContentRules Rules() const { return {attachments_, grants_}; }

  // Sends the messages through the real OpenAI client and returns the
  // "content" values of the recorded body (the system prompt left out).
  std::vector<Value> Sent(std::vector<engine::types::Message> messages,
                          std::vector<PolicyRow> policies = {}) {
    engine::provider::ProviderConfig config;
    config.api_key = "k";
    config.model = "m";
    config.base_url = server_.Url("/v1");
    NewProviderDecorator({}, NewSessionState("s1"), Rules(), std::move(policies))(config);
    auto provider = engine::provider::openai::NewOpenAIProvider(config);
    engine::provider::MessageRequest request;
    request.messages = std::move(messages);
    auto reply = provider->CreateMessage(base::Context::Background(), request);
    EXPECT_THAT(reply, IsOk());
    auto requests = server_.requests("/v1/chat/completions");
    std::vector<Value> contents;
    if (requests.empty()) return contents;
    auto body = base::json::Parse(requests.back().body);
    EXPECT_THAT(body, IsOk());
    for (const Value& m : body->Find("messages")->AsArray()) contents.push_back(*m.Find("content"));
    return contents;
  }
  Value SentOne(const std::string& role, const std::string& content,
                std::vector<PolicyRow> policies = {}) {
    engine::types::Message m;
    m.role = role;
    m.content = content;
    if (role == "tool") m.tool_call_id = "c1";
    std::vector<Value> all = Sent({m}, std::move(policies));
    return all.empty() ? Value() : all.back();
  }

  base::testing::ScopedTempDir dir_{"zk-agent"};
  fs::path attachments_;
  fs::path outside_;
  std::string png_;
  std::shared_ptr<ImageGrants> grants_;
  base::testing::TestServer server_;
};

std::string Json(const Value& v) { return base::json::Write(v); }

TEST_F(RequestContentTest, TextAndStagedPngGiveThreeParts) {
  Value content = SentOne("user", "look at this\n[image: " + png_ + "]");
  ASSERT_TRUE(content.is_array()) << Json(content);
  const auto& parts = content.AsArray();
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(Json(parts[0]), R"({"type":"text","text":"look at this\n"})");
  EXPECT_EQ(Json(parts[1]), R"({"type":"text","text":"[image: photo.png]"})");
  EXPECT_EQ(*parts[2].Find("type")->GetString(), "image_url");
  EXPECT_THAT(std::string(*parts[2].Find("image_url")->Find("url")->GetString()),
              StartsWith("data:image/png;base64,iVBORw0KGgo"));
}

// The JSON of a marker sent as the text that says the picture is unavailable.
std::string Unavailable(const std::string& path) {
  return R"([{"type":"text","text":)" + base::json::Quote("[image unavailable: " + path + "]") +
         "}]";
}

TEST_F(RequestContentTest, MarkerRows) {
  const std::string missing = (attachments_ / "gone.png").string();
  const std::string text_png = (attachments_ / "notes.png").string();
  WriteFile(text_png, "just some text, not a picture\n");
  struct Row {
    std::string name;
    std::string content;
    std::string sent;  // the JSON of the content sent
  };
  const std::vector<Row> rows = {
      {"no marker", "plain words", R"("plain words")"},
      {"viewed", "[image: " + png_ + " | viewed]",
       base::json::Quote("[image: " + png_ + " | viewed]")},
      {"missing", "[image: " + missing + "]", Unavailable(missing)},
      {"in a sentence", "see [image: " + png_ + "] here",
       base::json::Quote("see [image: " + png_ + "] here")},
      {"text named .png", "[image: " + text_png + "]", Unavailable(text_png)},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Json(SentOne("user", row.content)), row.sent) << row.name;
  }
}

TEST_F(RequestContentTest, TenMebibytesAreTheLimit) {
  // A PNG signature followed by padding sniffs as image/png.
  std::string head = "\x89PNG\r\n\x1a\n";
  const std::string exact = (attachments_ / "exact.png").string();
  const std::string over = (attachments_ / "over.png").string();
  WriteFile(exact, head + std::string(kMaxInlineImageBytes - head.size(), '\0'));
  WriteFile(over, head + std::string(kMaxInlineImageBytes + 1 - head.size(), '\0'));
  Value inlined = SentOne("user", "[image: " + exact + "]");
  ASSERT_TRUE(inlined.is_array());
  EXPECT_EQ(inlined.AsArray().size(), 2u);
  EXPECT_EQ(Json(SentOne("user", "[image: " + over + "]")), Unavailable(over));
}

// Markers the program did not write itself go out as text.
TEST_F(RequestContentTest, MarkersOutsideTheProgramsOwnPlacesStayText) {
  const std::string link = (attachments_ / "link.png").string();
  // Windows lets few users make links (and Wine none).
  std::error_code link_error;
  fs::create_symlink(outside_ / "photo.png", link, link_error);
  const std::string outside_png = (outside_ / "photo.png").string();
  struct Row {
    std::string name;
    std::string role;
    std::string content;
  };
  const std::vector<Row> rows = {
      {"assistant text", "assistant", "[image: " + png_ + "]"},
      {"tool result not from read", "tool", "[image: " + png_ + "]"},
      {"system message", "system", "[image: " + png_ + "]"},
      {"user outside attachments", "user", "[image: " + outside_png + "]"},
      {"link inside pointing out", "user", "[image: " + (link_error ? outside_png : link) + "]"},
      {"attachments folder prefix only", "user",
       "[image: " + dir_.path().string() + "/attachments-other/x.png]"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Json(SentOne(row.role, row.content)), Json(Value(row.content))) << row.name;
  }
}

TEST_F(RequestContentTest, ReadToolNoticeIsHonouredOnceRecorded) {
  const std::string notice = "[image: " + outside_.string() +
                             "/photo.png]\nImage file: photo.png (.png, 80 B). The "
                             "image itself is attached for vision models.";
  EXPECT_TRUE(SentOne("tool", notice).is_string());
  // Text that only looks like the notice on a later line grants nothing.
  grants_->RecordReadResult("[Lines 1-2 of x]\n[image: " + png_ + "]");
  EXPECT_TRUE(SentOne("tool", "[image: " + png_ + "]").is_string());
  grants_->RecordReadResult(notice);
  Value sent = SentOne("tool", notice);
  ASSERT_TRUE(sent.is_array()) << Json(sent);
  EXPECT_EQ(sent.AsArray().size(), 3u);
  // A gateway that refuses images in tool results gets a placeholder instead.
  std::vector<PolicyRow> strict = {{"127.0.0.1", ProviderPolicy{{}, "", true}}};
  EXPECT_THAT(Json(SentOne("tool", notice, strict)),
              HasSubstr(" — image withheld: this gateway does not accept images in tool results; "
                        "ask the user to re-send it in a message if it matters]"));
}

#ifdef _WIN32
// A staged picture named with either separator is the same file.
TEST_F(RequestContentTest, MarkersWithEitherSeparatorAreHonoured) {
  std::string slashes = png_;
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  Value sent = SentOne("user", "[image: " + slashes + "]");
  ASSERT_TRUE(sent.is_array()) << Json(sent);
  EXPECT_EQ(sent.AsArray().size(), 2u);
}
#else
TEST_F(RequestContentTest, AFifoNeverBlocks) {
  const std::string fifo = (attachments_ / "x.png").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto sent = std::async(std::launch::async,
                         [&] { return Json(SentOne("user", "[image: " + fifo + "]")); });
  ASSERT_EQ(sent.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "reading a FIFO marker blocked";
  EXPECT_EQ(sent.get(), Unavailable(fifo));
}
#endif

TEST(MarkerHelpersTest, TrimAndPlaceholders) {
  EXPECT_EQ(TrimImageMarker("[image:  /a b.png ]"), "/a b.png");
  EXPECT_FALSE(TrimImageMarker("[image:   ]").has_value());
  EXPECT_FALSE(TrimImageMarker("[file: /a]").has_value());
  EXPECT_EQ(MarkersToPlaceholders("a\n [image: /p.png] \n[image: /q.png | viewed]"),
            "a\n[image: /p.png — image withheld: this gateway does not accept images in tool "
            "results; ask the user to re-send it in a message if it matters]\n[image: /q.png | "
            "viewed]");
}

}  // namespace
}  // namespace desktop::agent
