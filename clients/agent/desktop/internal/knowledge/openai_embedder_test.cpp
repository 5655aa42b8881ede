// The embeddings client against a loopback embeddings service: request
// shape, batches, reply decoding, retries, time-outs and cancellation.
#include "clients/agent/desktop/internal/knowledge/openai_embedder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"
#include "base/testing/test_server.h"
#include "clients/agent/desktop/internal/knowledge/kb_log.h"
#include "clients/agent/desktop/internal/knowledge/service_fixture_test.h"

namespace desktop::knowledge {
namespace {

using base::json::Value;
using ::base::testing::IsOk;
using base::testing::RecordedRequest;
using base::testing::Reply;
using base::testing::TestServer;
using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kPath[] = "/v1/embeddings";

// The inputs of a recorded request.
std::vector<std::string> Inputs(const RecordedRequest& r) {
  std::vector<std::string> out;
  auto body = base::json::Parse(r.body);
  if (!body) return out;
  if (const Value* input = body->Find("input"); input != nullptr && input->is_array()) {
    for (const Value& v : input->AsArray()) out.emplace_back(v.GetString().value_or(""));
  }
  return out;
}

// Answers like an embeddings service: for each input the vector {its length
// in bytes, its position, 0.25}, listed last input first, with the fields
// real services add around them.
Reply Answer(const RecordedRequest& r) {
  std::vector<std::string> inputs = Inputs(r);
  base::json::Array data;
  for (size_t i = inputs.size(); i-- > 0;) {
    data.push_back(Value::MakeObject(
        {{"object", "embedding"},
         {"index", Value(static_cast<int64_t>(i))},
         {"embedding", Value::MakeArray({Value(static_cast<int64_t>(inputs[i].size())),
                                         Value(static_cast<int64_t>(i)), Value(0.25)})}}));
  }
  Value reply = Value::MakeObject(
      {{"object", "list"},
       {"data", Value(std::move(data))},
       {"model", "m-1"},
       {"usage", Value::MakeObject({{"prompt_tokens", 3}, {"total_tokens", 3}})}});
  return Reply::Json(base::json::Write(reply));
}

class EmbedderTest : public ::testing::Test {
 protected:
  OpenAIEmbedderConfig Config(std::string base_url = "") {
    OpenAIEmbedderConfig c;
    c.api_key = "sk-test-SECRET";
    c.base_url = base_url.empty() ? server_.Url() : std::move(base_url);
    c.model = "m-1";
    c.dim = 1536;
    c.max_batch = 100;
    c.input_token_budget = 30000;
    c.timeout = milliseconds(5000);
    c.retry_delays = {milliseconds(1), milliseconds(2)};
    c.log = [this](std::string_view line) {
      std::lock_guard lock(mu_);
      log_.emplace_back(line);
    };
    return c;
  }
  std::vector<std::string> LogLines() {
    std::lock_guard lock(mu_);
    return log_;
  }

  TestServer server_;
  std::mutex mu_;
  std::vector<std::string> log_;  // guarded by mu_
};

TEST(EmbeddingsUrlTest, AddsV1OnlyWhenTheBaseLacksIt) {
  EXPECT_EQ(EmbeddingsUrl("https://api.example.com"), "https://api.example.com/v1/embeddings");
  EXPECT_EQ(EmbeddingsUrl("https://api.example.com/v1"), "https://api.example.com/v1/embeddings");
  EXPECT_EQ(EmbeddingsUrl("https://gw.example.com/api/v1"),
            "https://gw.example.com/api/v1/embeddings");
  EXPECT_EQ(EmbeddingsUrl("https://x.example.com/openai"),
            "https://x.example.com/openai/v1/embeddings");
  EXPECT_EQ(EmbeddingsUrl("https://x.example.com/v1/compat"),
            "https://x.example.com/v1/compat/embeddings");
  EXPECT_EQ(EmbeddingsUrl("https://x.example.com/"), "https://x.example.com//v1/embeddings");
}

TEST(IsRetryableEmbedErrorTest, ByMarkerText) {
  for (const char* text :
       {"embeddings API 429: slow down", "embeddings API 503: busy", "read timeout",
        "Temporary failure in name resolution", "dial: connection refused"}) {
    EXPECT_TRUE(IsRetryableEmbedError(base::Error(text))) << text;
  }
  for (const char* text : {"embeddings API 401: bad key", "embeddings API error: quota", "Timeout",
                           "json: cannot unmarshal"}) {
    EXPECT_FALSE(IsRetryableEmbedError(base::Error(text))) << text;
  }
}

TEST_F(EmbedderTest, FieldsAndDefaults) {
  OpenAIEmbedderConfig c = Config();
  c.input_token_budget = 0;
  OpenAIEmbedder e(c);
  EXPECT_EQ(e.Dimension(), 1536);
  EXPECT_EQ(e.MaxBatchSize(), 100);
  EXPECT_EQ(e.MaxInputTokens(), 30000);
  EXPECT_EQ(e.ModelName(), "m-1");
  c.input_token_budget = 500;
  EXPECT_EQ(OpenAIEmbedder(c).MaxInputTokens(), 500);
}

TEST_F(EmbedderTest, EmptyListSendsNothing) {
  server_.Handle(kPath, Answer);
  OpenAIEmbedder e(Config());
  auto vectors = e.Embed(base::Context::Background(), {});
  ASSERT_THAT(vectors, IsOk());
  EXPECT_TRUE(vectors->empty());
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(EmbedderTest, SendsTheRequestTheEndpointExpects) {
  server_.Handle(kPath, Answer);
  OpenAIEmbedder e(Config());
  auto vectors = e.Embed(base::Context::Background(), {"a<b> & c", "细胞"});
  ASSERT_THAT(vectors, IsOk());
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, kPath);
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  EXPECT_EQ(r.Header("Authorization"), "Bearer sk-test-SECRET");
  EXPECT_EQ(r.body, R"({"input":["a\u003cb\u003e \u0026 c","细胞"],"model":"m-1"})");
}

TEST_F(EmbedderTest, EmptyKeyStillSendsTheBearerHeader) {
  server_.Handle(kPath, Answer);
  OpenAIEmbedderConfig c = Config();
  c.api_key.clear();
  OpenAIEmbedder e(c);
  ASSERT_THAT(e.Embed(base::Context::Background(), {"x"}), IsOk());
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_TRUE(requests[0].HasHeader("Authorization"));
  // The server may drop the blank after "Bearer".
  EXPECT_THAT(requests[0].Header("Authorization"), ::testing::StartsWith("Bearer"));
  EXPECT_LE(requests[0].Header("Authorization").size(), 7u);
}

TEST_F(EmbedderTest, BaseAddressWithItsOwnVersionPath) {
  server_.Handle("/api/v1/embeddings", Answer);
  server_.Handle("/openai/v1/embeddings", Answer);
  for (const char* base : {"/api/v1", "/openai"}) {
    OpenAIEmbedder e(Config(server_.Url(base)));
    auto vectors = e.Embed(base::Context::Background(), {"x"});
    EXPECT_THAT(vectors, IsOk()) << base;
  }
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/api/v1/embeddings");
  EXPECT_EQ(requests[1].path, "/openai/v1/embeddings");
}

TEST_F(EmbedderTest, VectorsFollowTheTextsAcrossBatches) {
  server_.Handle(kPath, Answer);
  OpenAIEmbedder e(Config());
  std::vector<std::string> texts;
  for (int i = 0; i < 250; ++i) texts.push_back(std::string(1990, 'a') + fmt::format("{:010d}", i));
  auto vectors = e.Embed(base::Context::Background(), texts);
  ASSERT_THAT(vectors, IsOk());
  ASSERT_EQ(vectors->size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ((*vectors)[i].size(), 3u);
    EXPECT_EQ((*vectors)[i][0], static_cast<float>(texts[i].size())) << i;
  }
  std::vector<size_t> sizes;
  for (const auto& r : server_.requests()) sizes.push_back(Inputs(r).size());
  // 500 estimated tokens each: 60 fit in the budget of 30,000.
  EXPECT_THAT(sizes, ElementsAre(60, 60, 60, 60, 10));
  EXPECT_TRUE(Inputs(server_.requests()[1])[0] == texts[60]);
}

TEST_F(EmbedderTest, ManyShortTextsGoByCountAndAHugeOneAlone) {
  server_.Handle(kPath, Answer);
  OpenAIEmbedder e(Config());
  std::vector<std::string> texts(150, std::string(40, 'x'));
  texts.push_back(std::string(200000, 'y'));
  auto vectors = e.Embed(base::Context::Background(), texts);
  ASSERT_THAT(vectors, IsOk());
  EXPECT_EQ(vectors->size(), 151u);
  std::vector<size_t> sizes;
  for (const auto& r : server_.requests()) sizes.push_back(Inputs(r).size());
  EXPECT_THAT(sizes, ElementsAre(100, 50, 1));
}

TEST_F(EmbedderTest, ReplyItemsArePlacedByTheirIndex) {
  struct Case {
    const char* name;
    const char* body;
    std::vector<std::vector<float>> want;
  };
  const Case cases[] = {
      {"missing position keeps an empty vector",
       R"({"data":[{"index":2,"embedding":[3]},{"index":0,"embedding":[1,1.5]}]})",
       {{1.0f, 1.5f}, {}, {3.0f}}},
      {"later duplicate wins",
       R"({"data":[{"index":1,"embedding":[1]},{"index":1,"embedding":[2]}]})",
       {{}, {2.0f}, {}}},
      {"missing index means 0, null is absent",
       R"({"data":[{"embedding":[7,null]}],"error":null})",
       {{7.0f, 0.0f}, {}, {}}},
      {"keys in any case, unknown fields ignored",
       R"({"Data":[{"Index":1,"Embedding":[0.1],"extra":{"x":1}}],"id":"abc"})",
       {{}, {0.1f}, {}}},
      {"no data", R"({})", {{}, {}, {}}},
      {"a null item empties position 0",
       R"({"data":[{"index":0,"embedding":[1]},null]})",
       {{}, {}, {}}},
      {"a repeated key takes its last value",
       R"({"data":[{"index":0,"embedding":[1]}],"data":[{"index":2,"embedding":[2]}]})",
       {{}, {}, {2.0f}}},
  };
  for (const Case& c : cases) {
    server_.On(kPath, Reply::Json(c.body));
    OpenAIEmbedder e(Config());
    auto vectors = e.Embed(base::Context::Background(), {"a", "b", "c"});
    ASSERT_THAT(vectors, IsOk()) << c.name;
    EXPECT_EQ(*vectors, c.want) << c.name;
  }
}

TEST_F(EmbedderTest, FailuresCarryTheEndpointsWordsWithoutRetrying) {
  struct Case {
    const char* name;
    Reply reply;
    const char* want;
  };
  const Case cases[] = {
      {"error object", Reply::Json(R"({"error":{"message":"quota exceeded"},"data":[]})"),
       "embed batch 0-2: embeddings API error: quota exceeded"},
      {"status 401", Reply::Json(R"({"error":"bad key"})", 401),
       R"(embed batch 0-2: embeddings API 401: {"error":"bad key"})"},
      {"index outside the batch", Reply::Json(R"({"data":[{"index":5,"embedding":[1]}]})"),
       "embed batch 0-2: embeddings API returned index 5 for 2 texts"},
      {"wrong type", Reply::Json(R"({"data":{"index":0}})"),
       "embed batch 0-2: json: cannot unmarshal object into embeddings response field data of "
       "type array"},
      {"fractional index", Reply::Json(R"({"data":[{"index":0.5,"embedding":[]}]})"),
       "embed batch 0-2: json: cannot unmarshal number into embeddings response field "
       "data.index of type int"},
      {"component beyond a float", Reply::Json(R"({"data":[{"index":0,"embedding":[1,1e39]}]})"),
       "embed batch 0-2: json: cannot unmarshal number into embeddings response field "
       "data.embedding of type float32"},
  };
  for (const Case& c : cases) {
    TestServer server;
    server.On(kPath, c.reply);
    OpenAIEmbedder e(Config(server.Url()));
    auto vectors = e.Embed(base::Context::Background(), {"a", "b"});
    ASSERT_THAT(vectors, Not(IsOk())) << c.name;
    EXPECT_EQ(vectors.error().message(), c.want) << c.name;
    EXPECT_EQ(server.request_count(), 1u) << c.name;
  }
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(EmbedderTest, UndecodableReplyFailsWithTheDecodersText) {
  server_.On(kPath, Reply::Text("<html>gateway</html>"));
  OpenAIEmbedder e(Config());
  auto vectors = e.Embed(base::Context::Background(), {"a"});
  ASSERT_THAT(vectors, Not(IsOk()));
  EXPECT_EQ(vectors.error().message().rfind("embed batch 0-1: ", 0), 0u);
  EXPECT_TRUE(vectors.error().Is(base::ErrorKind::kParse)) << vectors.error().message();
  EXPECT_EQ(server_.request_count(), 1u);
}

TEST_F(EmbedderTest, TransientStatusIsTriedThreeTimesWithGrowingPauses) {
  server_.On(kPath, Reply::Json(R"({"error":{"message":"overloaded"}})", 503));
  OpenAIEmbedderConfig c = Config();
  c.retry_delays = {milliseconds(30), milliseconds(60)};
  OpenAIEmbedder e(c);
  auto start = std::chrono::steady_clock::now();
  auto vectors = e.Embed(base::Context::Background(), {"a", "b"});
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_THAT(vectors, Not(IsOk()));
  EXPECT_EQ(vectors.error().message(),
            R"(embed batch 0-2: embeddings API 503: {"error":{"message":"overloaded"}})");
  EXPECT_EQ(server_.request_count(), 3u);
  EXPECT_GE(elapsed, milliseconds(90));
  EXPECT_THAT(LogLines(),
              ElementsAre("embed batch 0-2 attempt 1 failed (retryable): embeddings API 503: "
                          R"({"error":{"message":"overloaded"}})",
                          "embed batch 0-2 attempt 2 failed (retryable): embeddings API 503: "
                          R"({"error":{"message":"overloaded"}})"));
}

TEST_F(EmbedderTest, RetryThatSucceedsReturnsTheVectors) {
  server_.On(kPath, {Reply::Text("rate limited", 429), Reply::Text("bad gateway", 502),
                     Reply::Json(R"({"data":[{"index":0,"embedding":[4]}]})")});
  OpenAIEmbedder e(Config());
  auto vectors = e.Embed(base::Context::Background(), {"a"});
  ASSERT_THAT(vectors, IsOk());
  EXPECT_THAT(*vectors, ElementsAre(ElementsAre(4.0f)));
  EXPECT_EQ(server_.request_count(), 3u);
}

TEST_F(EmbedderTest, ClientErrorIsRetriedOnlyWhenItsBodyNamesATransientCause) {
  server_.On(kPath, Reply::Text("upstream timeout", 400));
  OpenAIEmbedder e(Config());
  EXPECT_THAT(e.Embed(base::Context::Background(), {"a"}), Not(IsOk()));
  EXPECT_EQ(server_.request_count(), 3u);
}

TEST_F(EmbedderTest, FailingSecondBatchDiscardsTheFirst) {
  server_.On(kPath, {Reply::Json(R"({"data":[]})"), Reply::Text("no", 400)});
  OpenAIEmbedderConfig c = Config();
  c.max_batch = 2;
  OpenAIEmbedder e(c);
  auto vectors = e.Embed(base::Context::Background(), {"a", "b", "c"});
  ASSERT_THAT(vectors, Not(IsOk()));
  EXPECT_EQ(vectors.error().message(), "embed batch 2-3: embeddings API 400: no");
}

TEST_F(EmbedderTest, RefusedConnectionIsRetriedAsANetworkFailure) {
  std::string url;
  {
    TestServer gone;
    url = gone.Url();
  }
  OpenAIEmbedder e(Config(url));
  auto vectors = e.Embed(base::Context::Background(), {"a"});
  ASSERT_THAT(vectors, Not(IsOk()));
  EXPECT_EQ(vectors.error().message().rfind("embed batch 0-1: ", 0), 0u);
  EXPECT_TRUE(vectors.error().Is(base::ErrorKind::kNetwork)) << vectors.error().message();
  EXPECT_EQ(LogLines().size(), 2u);
}

TEST_F(EmbedderTest, SlowEndpointTimesOutEachAttempt) {
  server_.On(kPath, Reply::Json(R"({"data":[]})").HoldHeaders(milliseconds(60'000)));
  OpenAIEmbedderConfig c = Config();
  // The limit covers connecting and sending too: long enough for every
  // attempt to reach the server on a loaded machine under Wine, which 40 ms
  // was not.
  c.timeout = milliseconds(1'000);
  OpenAIEmbedder e(c);
  auto start = std::chrono::steady_clock::now();
  auto vectors = e.Embed(base::Context::Background(), {"a"});
  ASSERT_THAT(vectors, Not(IsOk()));
  EXPECT_TRUE(vectors.error().Is(base::ErrorKind::kTimeout)) << vectors.error().message();
  EXPECT_TRUE(server_.WaitForRequests(3, milliseconds(40'000)));
  // Well short of the held 60 s, with room for a loaded machine or Wine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(40'000));
}

TEST_F(EmbedderTest, CancellingDuringThePauseEndsAtOnce) {
  server_.On(kPath, Reply::Text("busy", 503));
  OpenAIEmbedderConfig c = Config();
  c.retry_delays = {std::chrono::seconds(30), std::chrono::seconds(30)};
  OpenAIEmbedder e(c);
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  auto running = std::async(std::launch::async, [&, ctx = ctx] { return e.Embed(ctx, {"a"}); });
  ASSERT_TRUE(server_.WaitForRequests(1, milliseconds(5000)));
  cancel();
  ASSERT_EQ(running.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto vectors = running.get();
  ASSERT_THAT(vectors, Not(IsOk()));
  EXPECT_EQ(vectors.error().message(), "embed batch 0-1: context canceled");
  EXPECT_TRUE(vectors.error().IsCanceled());
  EXPECT_EQ(server_.request_count(), 1u);
}

TEST_F(EmbedderTest, CancellingAStalledRequestEndsIt) {
  server_.On(kPath, Reply::Json("{}").WithholdHeaders());
  OpenAIEmbedderConfig c = Config();
  c.retry_delays = {std::chrono::seconds(30), std::chrono::seconds(30)};
  OpenAIEmbedder e(c);
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  auto running = std::async(std::launch::async, [&, ctx = ctx] { return e.Embed(ctx, {"a"}); });
  ASSERT_TRUE(server_.WaitForRequests(1, milliseconds(5000)));
  cancel();
  ASSERT_EQ(running.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto vectors = running.get();
  ASSERT_THAT(vectors, Not(IsOk()));
  EXPECT_TRUE(vectors.error().IsCanceled()) << vectors.error().message();
}

TEST_F(EmbedderTest, AlreadyCancelledContextSendsNothingFurther) {
  server_.Handle(kPath, Answer);
  OpenAIEmbedder e(Config());
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  cancel();
  auto vectors = e.Embed(ctx, {"a"});
  ASSERT_THAT(vectors, Not(IsOk()));
  EXPECT_TRUE(vectors.error().IsCanceled()) << vectors.error().message();
}

TEST_F(EmbedderTest, RefusesSettingsThatCannotWork) {
  server_.Handle(kPath, Answer);
  OpenAIEmbedderConfig c = Config();
  c.max_batch = 0;
  auto no_batch = OpenAIEmbedder(c).Embed(base::Context::Background(), {"a"});
  ASSERT_THAT(no_batch, Not(IsOk()));
  EXPECT_EQ(no_batch.error().message(), "embedder batch size must be at least 1, got 0");

  c = Config();
  c.api_key = "sk-line\r\nX-Injected: 1";
  auto bad_key = OpenAIEmbedder(c).Embed(base::Context::Background(), {"a"});
  ASSERT_THAT(bad_key, Not(IsOk()));
  EXPECT_EQ(bad_key.error().message(),
            "embed batch 0-1: invalid header field value for \"Authorization\"");
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(EmbedderTest, RetryLinesGoToTheKnowledgeLogWithoutTheKey) {
  base::testing::ScopedTempDir dir("kblog");
  const std::filesystem::path log_path = dir.Path("logs/kb.log");
  ASSERT_THAT(SetLogFile(log_path), IsOk());
  server_.On(kPath, Reply::Text("internal error", 500));
  OpenAIEmbedderConfig c = Config();
  c.log = nullptr;  // the knowledge log
  OpenAIEmbedder e(c);
  auto vectors = e.Embed(base::Context::Background(), {"a"});
  CloseLogFile();
  ASSERT_THAT(vectors, Not(IsOk()));
  EXPECT_THAT(vectors.error().message(), ::testing::Not(HasSubstr("SECRET")));
  std::ifstream in(log_path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_THAT(text, knowledge::testing::ContainsStdRegex(
                        R"(\[kb\] [0-9]{4}/[0-9]{2}/[0-9]{2} [0-9:]{8}\.[0-9]{6} embed batch 0-1 )"
                        R"(attempt 1 failed \(retryable\): embeddings API 500: internal error)"));
  EXPECT_THAT(text, HasSubstr("attempt 2 failed (retryable): embeddings API 500"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("SECRET")));
}

TEST_F(EmbedderTest, OneEmbedderServesManyThreads) {
  server_.Handle(kPath, Answer);
  OpenAIEmbedderConfig c = Config();
  c.max_batch = 7;
  OpenAIEmbedder e(c);
  std::vector<std::future<bool>> runs;
  for (int t = 0; t < 6; ++t) {
    runs.push_back(std::async(std::launch::async, [&e, t] {
      std::vector<std::string> texts;
      for (int i = 0; i < 20; ++i) texts.push_back(std::string(t * 20 + i + 1, 'x'));
      auto vectors = e.Embed(base::Context::Background(), texts);
      if (!vectors || vectors->size() != texts.size()) return false;
      for (size_t i = 0; i < texts.size(); ++i) {
        if ((*vectors)[i].empty() || (*vectors)[i][0] != float(texts[i].size())) return false;
      }
      return true;
    }));
  }
  for (auto& run : runs) EXPECT_TRUE(run.get());
  EXPECT_EQ(server_.request_count(), 6u * 3u);
}

}  // namespace
}  // namespace desktop::knowledge
