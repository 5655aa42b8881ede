#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/http/client.h"
#include "base/testing/test_server.h"
#include "engine/provider/errors.h"
#include "engine/provider/transport/chunk_batch.h"
#include "engine/provider/transport/client_options.h"
#include "engine/provider/transport/reply_body.h"
#include "engine/provider/transport/stream_tasks.h"
#include "engine/provider/transport/stream_wait.h"

namespace engine::provider::transport {
namespace {

using base::testing::Reply;
using base::testing::TestServer;
using std::chrono::milliseconds;

TEST(ReadErrorBodyTest, CapsTheBodyAndMarksTheCut) {
  TestServer server;
  server.On("/big", Reply::Text(std::string(100, 'x'), 500));
  server.On("/small", Reply::Text("busy", 503));
  base::http::Client client(ModelClientOptions({}));

  auto big = client.Open(base::Context::Background(), base::http::Request::Get(server.Url("/big")));
  ASSERT_TRUE(big) << big.error().message();
  EXPECT_EQ(ReadErrorBody(**big, 10).value_or("?"), "xxxxxxxxxx (truncated)");

  auto small =
      client.Open(base::Context::Background(), base::http::Request::Get(server.Url("/small")));
  ASSERT_TRUE(small) << small.error().message();
  EXPECT_EQ(ReadErrorBody(**small, 10).value_or("?"), "busy");
}

TEST(SendFailureTest, IsARetryableStatusZeroErrorKeepingItsCause) {
  base::Error cause("connection refused", base::ErrorKind::kNetwork);
  base::Error e = SendFailure(cause);
  EXPECT_EQ(e.message(), "failed to send request: connection refused");
  ASSERT_TRUE(AsHTTPError(e).has_value());
  EXPECT_EQ(AsHTTPError(e)->status, 0);
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->message(), "connection refused");
  EXPECT_TRUE(IsRetryable(e));
}

TEST(ModelClientOptionsTest, DirectWithoutAnOverallLimit) {
  Timings t;
  t.response_header_timeout = milliseconds(123);
  base::http::ClientOptions o = ModelClientOptions(t);
  EXPECT_EQ(o.proxy, base::http::ProxyMode::kDirect);
  EXPECT_EQ(o.total_timeout, base::http::kNoTimeout);
  EXPECT_EQ(o.response_header_timeout, milliseconds(123));
  EXPECT_EQ(Timings{}.response_header_timeout, milliseconds(60'000));
  EXPECT_EQ(Timings{}.idle_connection_timeout, milliseconds(90'000));
}

TEST(StreamTasksTest, DestructionCancelsAndJoinsBlockedReaders) {
  auto channel = std::make_shared<ChunkChannel>();
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  bool saw_cancel = false;
  {
    StreamTasks tasks;
    // Blocks on the context until the owner goes away.
    tasks.Start([ctx = ctx, &saw_cancel] { saw_cancel = ctx.WaitFor(std::chrono::seconds(30)); },
                cancel, channel);
    EXPECT_EQ(tasks.size(), 1u);
  }
  EXPECT_TRUE(saw_cancel);
  EXPECT_TRUE(channel->closed());
}

TEST(ChunkBatchTest, HoldsChunksUntilFlushedOrFull) {
  auto channel = std::make_shared<ChunkChannel>(8);
  ChunkBatch batch(channel, 3);
  auto chunk = [](std::string text) {
    StreamChunk c;
    c.content = std::move(text);
    return c;
  };
  EXPECT_TRUE(batch.Add(chunk("a")));
  EXPECT_TRUE(batch.Add(chunk("b")));
  EXPECT_FALSE(channel->TryReceive().has_value());
  EXPECT_TRUE(batch.Add(chunk("c")));  // full: handed over at once
  EXPECT_TRUE(batch.Add(chunk("d")));
  std::string got;
  while (auto c = channel->TryReceive()) got += c->content;
  EXPECT_EQ(got, "abc");
  EXPECT_TRUE(batch.Flush());
  EXPECT_EQ(channel->TryReceive()->content, "d");
  EXPECT_TRUE(batch.Flush());  // nothing held

  // Once the consumer is gone, a flush reports it.
  channel->Close();
  EXPECT_TRUE(batch.Add(chunk("e")));
  EXPECT_FALSE(batch.Flush());
}

TEST(ChunkBatchTest, AnErrorIsTheLastChunkAndGoesOverAtOnce) {
  auto channel = std::make_shared<ChunkChannel>(8);
  ChunkBatch batch(channel, 4);
  StreamChunk held;
  held.content = "par";
  EXPECT_TRUE(batch.Add(held));
  batch.SendError(base::Error("cut off"));
  auto first = channel->TryReceive();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->content, "par");
  auto last = channel->TryReceive();
  ASSERT_TRUE(last.has_value());
  EXPECT_TRUE(last->done);
  ASSERT_TRUE(last->error.has_value());
  EXPECT_EQ(last->error->message(), "cut off");
  EXPECT_FALSE(channel->TryReceive().has_value());
}

// A wait of zero would be none at all: what is left rounds up, to 1 ms at least.
TEST(ReadWaitTest, WholeMillisecondsRoundedUpAndNeverZero) {
  using std::chrono::microseconds;
  const std::pair<std::chrono::steady_clock::duration, milliseconds> cases[] = {
      {milliseconds(150), milliseconds(150)}, {microseconds(1200), milliseconds(2)},
      {microseconds(1), milliseconds(1)},     {milliseconds(0), milliseconds(1)},
      {milliseconds(-5), milliseconds(1)},
  };
  for (const auto& [left, wait] : cases) {
    EXPECT_EQ(ReadWait(left), wait) << left.count() << "ns left";
  }
}

}  // namespace
}  // namespace engine::provider::transport
