/*
 * Exercises the parts that provider clients share: sorting errors into retryable and final,
 * reading a Retry-After value, the factory registry, the console question adapter and the log
 * helpers. Most tests run a table through one function and name the failing row. The console tests
 * feed typed text through string streams or a real pipe and compare both the answer and the
 * printed prompt. The default registry and the logger belong to the process, so what a test does
 * to them reaches beyond its own objects.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <ext/stdio_filebuf.h>
#include <sstream>

#include "base/http/client.h"
#include "base/log/log.h"
#include "base/testing/loopback_port.h"
#include "base/testing/result_matchers.h"
#include "engine/provider/callback.h"
#include "engine/provider/errors.h"
#include "engine/provider/log.h"
#include "engine/provider/registry.h"

namespace engine::provider {
namespace {

using ::base::testing::IsOk;
using std::chrono::seconds;
using ::testing::Not;

TEST(HTTPErrorTest, RetryableStatuses) {
  // Status 0 stands for a request that got no HTTP answer, as in the "failed to send request"
  // errors below. The pair 599 here and 600 in the next loop marks the upper end of the retryable
  // server errors.
  for (int status : {0, 408, 429, 500, 503, 599}) {
    EXPECT_TRUE(HTTPError{.status = status}.Retryable()) << status;
  }
  for (int status : {400, 401, 404, 600}) {
    EXPECT_FALSE(HTTPError{.status = status}.Retryable()) << status;
  }
}

// The text of the error is the message alone, without the cause added, so whoever builds it must
// put the detail into the message. The cause is reachable only through the chain.
TEST(HTTPErrorTest, TextIsMessageAndCauseStaysInChain) {
  base::Error cause("connection refused", base::ErrorKind::kNetwork);
  base::Error e =
      NewHTTPError({.status = 0, .message = "failed to send request: connection refused"}, cause);
  EXPECT_EQ(e.message(), "failed to send request: connection refused");
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->message(), "connection refused");
  // The extra layer makes AsHTTPError walk down the chain; looking at the outermost error alone
  // would find nothing.
  auto found = AsHTTPError(base::Error::Wrap("round 2", e));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->status, 0);
  EXPECT_FALSE(AsHTTPError(base::Error("plain")).has_value());
}

struct RetryCase {
  const char* name;
  std::optional<base::Error> error;
  bool retryable;
};

TEST(IsRetryableTest, Table) {
  base::Error http503 = NewHTTPError({.status = 503, .message = "HTTP 503"});
  base::Error http400 = NewHTTPError({.status = 400, .message = "bad request"});
  // Cancellation outranks a retryable status on either side of it: a 503 is not retried when the
  // cancelled error wraps it, nor when a passed deadline lies beneath it. Wrapping on its own
  // changes nothing, so a wrapped 503 is still retryable.
  std::vector<RetryCase> cases = {
      {"no error", std::nullopt, false},
      {"503", http503, true},
      {"400", http400, false},
      {"wrapped 503", base::Error::Wrap("stream", http503), true},
      {"cancelled run wrapping 503",
       base::Error::WithCause("context canceled", http503, base::ErrorKind::kCanceled), false},
      {"503 wrapping a cancellation",
       NewHTTPError({.status = 503, .message = "x"},
                    base::Error("context deadline exceeded", base::ErrorKind::kDeadlineExceeded)),
       false},
      {"body cut short",
       base::Error::Wrap("read", base::Error("unexpected EOF", base::ErrorKind::kUnexpectedEof)),
       true},
      {"transport failure", base::Error("connection reset by peer", base::ErrorKind::kNetwork),
       true},
      {"transport time-out", base::Error("i/o timeout", base::ErrorKind::kTimeout), true},
      {"anything else", base::Error("invalid character"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsRetryable(c.error), c.retryable) << c.name;
}

// Uses a real refused connection, so that the kind of error the HTTP client produces is checked
// against IsRetryable, not just errors built by hand.
TEST(IsRetryableTest, RefusedLoopbackConnectionIsARealTransportError) {
  // A port that was bound and closed: nothing listens there any more.
  int port = base::testing::UnusedLoopbackPort();
  ASSERT_NE(port, 0);
  base::http::Client client;
  auto response = client.Do(base::Context::Background(),
                            base::http::Request::Get(fmt::format("http://127.0.0.1:{}/", port)));
  // Fatal, because the lines below read response.error(), which needs a failed result.
  ASSERT_THAT(response, Not(IsOk()));
  EXPECT_TRUE(IsRetryable(response.error())) << response.error().message();
  // Builds a status 0 error around the transport error and then wraps it once more, to show that
  // the verdict survives both layers.
  base::Error sent = NewHTTPError(
      {.status = 0, .message = "failed to send request: " + response.error().message()},
      response.error());
  EXPECT_TRUE(IsRetryable(base::Error::Wrap("round 1", sent)));
}

TEST(ParseRetryAfterTest, Table) {
  // Only plain digits count, with blanks around them allowed; a sign, a fraction or a date gives
  // 0. Values are cut to 300 seconds, so 301 becomes 300. That still holds for 1073741824, while
  // 1073741825 is refused and gives 0.
  std::vector<std::pair<std::string, seconds>> cases = {
      {"120", seconds(120)},
      {"301", seconds(300)},
      {"0", seconds(0)},
      {"  7 \t", seconds(7)},
      {"", seconds(0)},
      {"+5", seconds(0)},
      {"1.5", seconds(0)},
      {"Wed, 21 Oct 2015 07:28:00 GMT", seconds(0)},
      {"1073741824", seconds(300)},
      {"1073741825", seconds(0)},
      {"99999999999999999999999", seconds(0)},
      {"-1", seconds(0)},
  };
  for (const auto& [header, want] : cases) EXPECT_EQ(ParseRetryAfter(header), want) << header;
}

class NamedProvider : public Provider {
 public:
  explicit NamedProvider(std::string model) : model_(std::move(model)) {}
  base::Result<MessageResponse> CreateMessage(const base::Context&,
                                              const MessageRequest&) override {
    return MessageResponse{};
  }
  base::Result<ChunkStream> CreateMessageStream(const base::Context&,
                                                const MessageRequest&) override {
    return base::Fail("not streaming");
  }
  std::string GetModel() const override { return model_; }
  std::string GetProviderName() const override { return "test"; }
  bool SupportsTools() const override { return true; }

 private:
  std::string model_;
};

// The tag is captured by value because the factory is stored and runs after this call has
// returned. Tag "first" with model "m1" gives "first:m1".
ProviderFactory FactoryNamed(std::string tag) {
  return [tag](const ProviderConfig& config) -> base::Result<std::shared_ptr<Provider>> {
    return std::make_shared<NamedProvider>(tag + ":" + config.model);
  };
}

TEST(RegistryTest, RegisterGetCreateList) {
  auto registry = NewRegistry();
  EXPECT_EQ(registry->Register("", FactoryNamed("x")).error().message(),
            "provider name cannot be empty");
  ASSERT_THAT(registry->Register("openai", FactoryNamed("first")), IsOk());
  // The refused second registration must leave the first factory in place, which "first:m1"
  // confirms below.
  EXPECT_EQ(registry->Register("openai", FactoryNamed("second")).error().message(),
            "provider already registered: openai");
  auto created = registry->Create("openai", {.model = "m1"});
  ASSERT_THAT(created, IsOk());
  EXPECT_EQ((*created)->GetModel(), "first:m1");
  bool factory_ran = false;
  ASSERT_TRUE(registry
                  ->Register("other",
                             [&](const ProviderConfig&) -> base::Result<std::shared_ptr<Provider>> {
                               factory_ran = true;
                               return base::Fail("bad config");
                             })
                  .has_value());
  // The factory's own error comes through unchanged, and the flag proves that it came from the
  // factory and not from a failed lookup.
  EXPECT_EQ(registry->Create("other", {}).error().message(), "bad config");
  EXPECT_TRUE(factory_ran);
  EXPECT_EQ(registry->Create("nope", {}).error().message(), "provider not found: nope");
  // Compared without regard to order, so the test does not depend on how the registry stores its
  // names.
  EXPECT_THAT(registry->List(), testing::UnorderedElementsAre("openai", "other"));
}

TEST(RegistryTest, DefaultRegistryIsOneInstance) {
  EXPECT_EQ(&DefaultRegistry(), &DefaultRegistry());
  // This entry stays in the registry until the process ends, and a name can be registered only
  // once, so no other test may use it.
  ASSERT_THAT(RegisterDefault("provider-test-only", FactoryNamed("d")), IsOk());
  EXPECT_THAT(DefaultRegistry().Get("provider-test-only"), IsOk());
}

struct AskCase {
  const char* name;
  std::vector<std::string> options;
  bool multiple;
  std::string typed;
  std::string want;
};

TEST(ConsoleQuestionTest, AnswersMapOntoOptions) {
  // Each comma-separated piece is handled by itself: in "2 , x ,  5" the 2 picks B, while x is no
  // number and 5 is out of range, so both stay as typed. If only commas were entered, no piece is
  // left and the trimmed line itself is the answer.
  std::vector<AskCase> cases = {
      {"several, mixed pieces", {"A", "B"}, true, "2 , x ,  5\n", "B, x, 5"},
      {"one, out of range", {"A", "B"}, false, "3\n", "3"},
      {"one, in range", {"A", "B"}, false, "  1 \n", "A"},
      {"no options, trimmed", {}, false, "  free text \n", "free text"},
      {"several, only commas", {"A"}, true, " , ,\n", ", ,"},
      {"several, both", {"A", "B"}, true, "1,2\n", "A, B"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.typed);
    std::ostringstream out;
    StreamCallbackAdapter adapter(in, out);
    auto answer = adapter.AskFollowupQuestionMulti("Pick?", c.options, c.multiple);
    ASSERT_THAT(answer, IsOk()) << c.name;
    EXPECT_EQ(*answer, c.want) << c.name;
  }
}

TEST(ConsoleQuestionTest, PrintsQuestionAndOptions) {
  std::istringstream in("1\n");
  std::ostringstream out;
  StreamCallbackAdapter adapter(in, out);
  ASSERT_TRUE(adapter.AskFollowupQuestionMulti("Which?", {"red", "blue"}, true).has_value());
  EXPECT_EQ(out.str(),
            "\n\xe2\x9d\x93 Which?\n\n"
            "Options (choose one or more, comma-separated numbers):\n"
            "  1. red\n  2. blue\n\nYour answer: ");
  // A single choice prints the shorter "Options:" heading. The answer "x" matches no option and is
  // still accepted.
  std::istringstream in2("x\n");
  std::ostringstream out2;
  StreamCallbackAdapter single(in2, out2);
  ASSERT_TRUE(single.AskFollowupQuestion("Which?", {"red"}).has_value());
  EXPECT_NE(out2.str().find("Options:\n  1. red\n"), std::string::npos);
}

TEST(ConsoleQuestionTest, EndOfInputIsAnError) {
  // Text that stops without a line feed is an error just like no input at all, so a half-typed
  // line is not taken as an answer.
  for (const char* typed : {"", "no line feed"}) {
    std::istringstream in(typed);
    std::ostringstream out;
    StreamCallbackAdapter adapter(in, out);
    EXPECT_THAT(adapter.AskFollowupQuestion("Q", {}), Not(IsOk())) << typed;
  }
}

TEST(ConsoleQuestionTest, AnswerReadThroughAPipe) {
  int fds[2];
#ifdef _WIN32
  // Binary mode keeps the line feed as a single byte on Windows.
  ASSERT_EQ(_pipe(fds, 4096, _O_BINARY), 0);
#else
  ASSERT_EQ(pipe(fds), 0);
#endif
  const std::string typed = "2, 1\n";
  ASSERT_EQ(write(fds[1], typed.data(), static_cast<unsigned>(typed.size())),
            static_cast<ssize_t>(typed.size()));
  // The write end has to be closed before reading; while it is open, the second question would
  // wait for more input instead of seeing the end.
  close(fds[1]);
  // The buffer takes over the read descriptor and closes it when destroyed, so there is no close
  // for it here.
  __gnu_cxx::stdio_filebuf<char> buf(fds[0], std::ios::in);
  std::istream in(&buf);
  std::ostringstream out;
  StreamCallbackAdapter adapter(in, out);
  auto answer = adapter.AskFollowupQuestionMulti("Pick", {"alpha", "beta"}, true);
  ASSERT_THAT(answer, IsOk());
  EXPECT_EQ(*answer, "beta, alpha");
  // The pipe is at its end now: the next question fails.
  EXPECT_THAT(adapter.AskFollowupQuestion("Again", {}), Not(IsOk()));
}

// Optional abilities are separate interfaces that a caller finds by dynamic_cast from the base; a
// null result means the callback lacks that ability.
TEST(ConsoleQuestionTest, ExtensionsFoundByTypeCheck) {
  StreamCallbackAdapter adapter;
  StreamCallback* callback = &adapter;
  EXPECT_NE(dynamic_cast<MultiAskCallback*>(callback), nullptr);
  EXPECT_EQ(dynamic_cast<CompactionAware*>(callback), nullptr);
}

TEST(ProviderLogTest, LinesGoToTheProcessLogger) {
  base::log::ScopedCapture capture;
  // Without the debug level the second line could be filtered out and the exact comparison would
  // fail.
  base::log::SetLevel(base::log::Level::kDebug);
  LogInfof("sent {} bytes", 12);
  // LogDebug puts a space only between neighbours that are both not strings, hence "status200
  // 300x".
  LogDebug("status", 200, 300, "x");
  LogErrorf("bad {}", "key");
  EXPECT_EQ(capture.text(), "info: sent 12 bytes\ndebug: status200 300x\nerror: bad key\n");
}

}  // namespace
}  // namespace engine::provider
