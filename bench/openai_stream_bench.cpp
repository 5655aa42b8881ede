// Streamed replies through both model clients, measured the same way so one
// run compares them: the OpenAI client (chat-completions "data:" lines) and
// the Anthropic client (messages-protocol events with "event:" lines):
// event-stream parsing plus chunk decoding, over loopback from the fixture
// server and from memory, and a long tool argument arriving in tiny deltas
// (must be linear).
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/http/client.h"
#include "base/log/log.h"
#include "base/testing/test_server.h"
#include "engine/provider/anthropic/anthropic.h"
#include "engine/provider/anthropic/stream_reader.h"
#include "engine/provider/openai/openai.h"
#include "engine/provider/openai/stream_reader.h"

namespace {

using engine::provider::ChunkChannel;
using engine::provider::MessageRequest;
using engine::provider::ProviderConfig;
using engine::provider::openai::OpenAIProvider;

// Picks the client that StreamOverLoopback builds and the reader that ReadStreamOf calls. The
// reply text is built separately, so a caller must pass a body written in the same protocol;
// neither function checks that the two match.
enum class Protocol { kOpenAI, kAnthropic };

// Both arguments are pasted in as raw JSON. A finish reason therefore brings its own quotes, as in
// Tail, while the default is the bare word null. The doubled braces are fmt escapes for single
// ones, and the blank line at the end closes the event.
std::string Event(std::string_view delta_json, std::string_view finish = "null") {
  return fmt::format(
      "data: {{\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"created\":1700000000,"
      "\"model\":\"m\",\"choices\":[{{\"index\":0,\"delta\":{},\"finish_reason\":{}}}]}}\n\n",
      delta_json, finish);
}

// Ends a reply in three events: an empty delta carrying the finish reason, a usage event with no
// choices, and the [DONE] marker. They come on top of the delta count the benchmarks report, so
// their small cost is spread over the deltas.
std::string Tail() {
  return Event("{}", "\"stop\"") +
         "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":1,\"completion_tokens\":1,"
         "\"total_tokens\":2}}\n\ndata: [DONE]\n\n";
}

// `n` content deltas of a few characters each.
std::string SmallDeltas(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += Event(R"({"content":"tok "})");
  return out + Tail();
}

// One tool call whose arguments ({"content":"aaa...a"}) arrive 4 bytes at a time.
std::string ToolArgumentDeltas(size_t argument_bytes) {
  std::string out = Event(
      R"({"tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":"write","arguments":"{\"content\":\""}}]})");
  // Rounds up to whole deltas: 10 bytes would give three deltas and 12 letters. The sizes
  // registered below are multiples of 4, so 131,072 bytes give exactly 32,768 deltas and callers
  // can count them as bytes / 4.
  for (size_t i = 0; i < argument_bytes; i += 4) {
    out += Event(R"({"tool_calls":[{"index":0,"function":{"arguments":"aaaa"}}]})");
  }
  // Closes the string and the object opened by the first delta, so the joined arguments are valid
  // JSON. With 12 characters before the letters and 2 after, 131,072 letters make an argument of
  // 131,086 bytes.
  out += Event(R"({"tool_calls":[{"index":0,"function":{"arguments":"\"}"}}]})");
  return out + Tail();
}

MessageRequest Ask() {
  MessageRequest r;
  engine::types::Message m;
  m.role = "user";
  m.content = "go";
  r.messages.push_back(m);
  return r;
}

struct Drained {
  size_t chunks = 0;
  size_t finished_input = 0;
};

// Receives until the channel yields nothing more, so it returns only when the stream has ended. An
// error chunk aborts the whole run, because a reply cut short would otherwise pass for a fast one.
Drained Drain(const engine::provider::ChunkStream& stream) {
  Drained d;
  while (auto chunk = stream->Receive()) {
    ++d.chunks;
    if (chunk->error) {
      fmt::print(stderr, "stream error: {}\n", chunk->error->message());
      std::abort();
    }
    // Partial tool calls are passed over, so the size comes from a completed call; if there are
    // several, the last one counts.
    if (chunk->tool_call && !chunk->is_partial) d.finished_input = chunk->tool_call->input.size();
  }
  return d;
}

// Over loopback: the fixture server writes the whole reply; the client parses
// lines, decodes events and hands every chunk to a consumer thread.
void StreamOverLoopback(benchmark::State& state, const std::string& body, int64_t deltas,
                        Protocol protocol = Protocol::kOpenAI) {
  base::log::SetLevel(base::log::Level::kWarn);
  base::testing::TestServer server;
  // Both routes serve the same body whichever protocol is chosen; the provider created below
  // decides which of them is requested.
  server.On("/v1/chat/completions", base::testing::Reply::EventStream().Send(body));
  server.On("/v1/messages", base::testing::Reply::EventStream().Send(body));
  ProviderConfig config;
  config.api_key = "k";
  config.base_url = server.Url("/v1");
  std::unique_ptr<engine::provider::Provider> provider;
  if (protocol == Protocol::kOpenAI) {
    provider = std::make_unique<OpenAIProvider>(config);
  } else {
    provider = std::make_unique<engine::provider::anthropic::AnthropicProvider>(config);
  }
  Drained last;
  for (auto _ : state) {
    // The request is sent inside the timed loop, so each iteration covers the whole exchange, from
    // building the request to the last chunk. Draining to the end also keeps one reply from
    // overlapping the next.
    auto stream = provider->CreateMessageStream(base::Context::Background(), Ask());
    if (!stream) {
      state.SkipWithError(stream.error().message().c_str());
      return;
    }
    last = Drain(*stream);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * deltas);
  state.counters["chunks"] = static_cast<double>(last.chunks);
  // The rate flag divides the delta count by the elapsed time and the invert flag turns that into
  // seconds per delta. Ten iterations of 100,000 deltas in 0.5 s give 0.5 / 1,000,000, or 500 ns
  // per delta.
  state.counters["per_delta"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(deltas),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A delta's cost in a client against the same reply read over loopback by
// the HTTP client alone (no parsing, no hand-over), alternated in one run:
// the medians of both per delta, what the client adds, and their ratio. The
// reply goes out with a length (no chunk framing) so the server's own work
// stays small beside the client's. To see it under load, run it beside
// `nice stress-ng --cpu 8`.
void BM_DeltaCostAgainstRawRead(benchmark::State& state) {
  base::log::SetLevel(base::log::Level::kWarn);
  constexpr int kDeltas = 100'000;
  const std::string body = SmallDeltas(kDeltas);
  base::testing::TestServer server;
  server.On("/v1/chat/completions",
            base::testing::Reply::EventStream().ContentLength(body.size()).Send(body));
  ProviderConfig config;
  config.api_key = "k";
  config.base_url = server.Url("/v1");
  OpenAIProvider provider(config);
  base::http::Client raw;
  // Times one callable by the steady clock, which clock adjustments do not move. Both sides of the
  // comparison go through it, so they are measured in the same way.
  auto seconds_of = [](auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<double> ours, reference;
  // Each iteration runs the client and then the raw read, so a change in machine load tends to
  // touch both series alike. The time the benchmark itself prints covers the two together; the
  // separate figures are in the counters.
  for (auto _ : state) {
    ours.push_back(seconds_of([&] {
      auto stream = provider.CreateMessageStream(base::Context::Background(), Ask());
      if (!stream) std::abort();
      benchmark::DoNotOptimize(Drain(*stream));
    }));
    // Posts to the same route and so gets the same body as the client did. The pieces are only
    // counted, which leaves the transfer and the HTTP client's own work as the reference.
    reference.push_back(seconds_of([&] {
      auto reply = raw.Open(
          base::Context::Background(),
          base::http::Request::Post(server.Url("/v1/chat/completions"), "{}", "application/json"));
      if (!reply) std::abort();
      size_t bytes = 0;
      while (true) {
        auto piece = (*reply)->Read();
        if (!piece || piece->kind == base::http::ResponseStream::Piece::Kind::kEnd) break;
        bytes += piece->data.size();
      }
      benchmark::DoNotOptimize(bytes);
    }));
  }
  // Takes the vector by value, so sorting leaves the recorded order alone. The middle run is
  // converted from seconds for the whole reply to microseconds per delta: 0.2 s over 100,000
  // deltas is 2 us.
  auto median_us = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2] * 1e6 / kDeltas;
  };
  state.counters["ours_us_per_delta"] = median_us(ours);
  state.counters["raw_read_us_per_delta"] = median_us(reference);
  // A difference of two medians, not the median of the paired differences. With 2 us for the
  // client and 0.5 us for the raw read, the client adds 1.5 us and the ratio is 4.
  state.counters["added_us_per_delta"] = median_us(ours) - median_us(reference);
  state.counters["ratio"] = median_us(ours) / median_us(reference);
}
// The fixed count must stay above zero, since the median indexes its vector, and an odd count
// gives a true middle value: with seven runs it is the fourth smallest.
BENCHMARK(BM_DeltaCostAgainstRawRead)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SmallDeltasOverLoopback(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  StreamOverLoopback(state, SmallDeltas(n), n);
}
BENCHMARK(BM_SmallDeltasOverLoopback)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A long argument in 4-byte deltas: the time per argument byte must stay flat
// as the argument grows.
void BM_ToolArgumentIn4ByteDeltas(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  StreamOverLoopback(state, ToolArgumentDeltas(bytes), static_cast<int64_t>(bytes / 4));
  // Complexity is fitted against argument bytes rather than deltas, so the linear coefficient
  // reads as time per byte of argument.
  state.SetComplexityN(state.range(0));
}
// Doubling from 128 KiB to 1 MiB gives four sizes, 32,768 to 262,144 deltas. Work that grew with
// the square of the length would take about four times as long at each step, where linear work
// takes twice as long.
BENCHMARK(BM_ToolArgumentIn4ByteDeltas)
    ->RangeMultiplier(2)
    ->Range(128 << 10, 1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);

// The same small deltas read from memory: the parsing and decoding cost alone.
class MemoryBody : public base::http::ResponseStream {
 public:
  // Keeps a reference and copies nothing, so the string must outlive this object. The benchmarks
  // meet this by holding the reply for the whole call to ReadFromMemory.
  explicit MemoryBody(const std::string& bytes) : bytes_(bytes) {}
  int status() const override { return 200; }
  const base::http::Headers& headers() const override { return headers_; }
  const std::string& url() const override { return url_; }
  // The timeout is ignored because the bytes are already here. Once they are used up, every
  // further call reports the end again.
  base::Result<Piece> Read(base::http::Duration) override {
    if (pos_ >= bytes_.size()) return Piece{Piece::Kind::kEnd, {}};
    // Pieces of 16 KiB, as a socket read would deliver.
    std::string_view piece = std::string_view(bytes_).substr(pos_, 16 << 10);
    // Advances by the real length, as the last piece may be shorter: 40,000 bytes come as 16,384,
    // 16,384 and 7,232. Pieces are cut by size alone, so an event can be split between two reads.
    pos_ += piece.size();
    return Piece{Piece::Kind::kData, piece};
  }
  void Close() override {}

 private:
  const std::string& bytes_;
  size_t pos_ = 0;
  base::http::Headers headers_;
  std::string url_;
};

// Reads `body` from memory through the stream reader. With `handoff` the
// channel is the clients' own and drained by another thread, as in a run;
// without it the consumer is kept out of the measurement.
void ReadStreamOf(Protocol protocol, const std::string& body,
                  const std::shared_ptr<ChunkChannel>& channel) {
  if (protocol == Protocol::kOpenAI) {
    engine::provider::openai::ReadStream(std::make_unique<MemoryBody>(body), channel, {});
  } else {
    engine::provider::anthropic::ReadStream(std::make_unique<MemoryBody>(body), channel, {});
  }
}

void ReadFromMemory(benchmark::State& state, const std::string& body, int64_t deltas, bool handoff,
                    Protocol protocol = Protocol::kOpenAI) {
  base::log::SetLevel(base::log::Level::kWarn);
  for (auto _ : state) {
    // Without a hand-over one thread fills the channel and only then drains it, so the channel
    // must hold the whole reply: one slot per delta and 16 to spare for the opening and closing
    // chunks, or 100,016 for 100,000 deltas.
    std::shared_ptr<ChunkChannel> channel =
        handoff ? std::make_shared<ChunkChannel>(engine::provider::kStreamBufferChunks)
                : std::make_shared<ChunkChannel>(static_cast<size_t>(deltas) + 16);
    if (handoff) {
      Drained drained;
      // The consumer starts before the read so that the channel is emptied while it fills. Its
      // result is written on that thread and may be read only after the join.
      std::thread consumer([&] { drained = Drain(channel); });
      ReadStreamOf(protocol, body, channel);
      consumer.join();
      benchmark::DoNotOptimize(drained);
    } else {
      ReadStreamOf(protocol, body, channel);
      // Runs on the reading thread once the read has returned, so no switching between threads
      // enters the figure.
      benchmark::DoNotOptimize(Drain(channel));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * deltas);
}

void BM_SmallDeltasFromMemory(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // The second argument is a flag: 0 reads into the large channel on one thread, 1 uses the
  // clients' buffer size and a consumer thread. The gap between the two rows shows what the
  // hand-over costs.
  ReadFromMemory(state, SmallDeltas(n), n, /*handoff=*/state.range(1) != 0);
}
BENCHMARK(BM_SmallDeltasFromMemory)
    ->Args({100'000, 0})
    ->Args({100'000, 1})
    ->ArgNames({"deltas", "handoff"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ToolArgumentFromMemory(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  ReadFromMemory(state, ToolArgumentDeltas(bytes), static_cast<int64_t>(bytes / 4),
                 /*handoff=*/false);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ToolArgumentFromMemory)
    ->RangeMultiplier(2)
    ->Range(128 << 10, 1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);

// ---- The same replies in the messages protocol.

std::string AnthropicEvent(std::string_view name, std::string_view data) {
  // The data is an argument and not part of the format string, so callers write plain JSON with
  // single braces unless they format it themselves first.
  return fmt::format("event: {}\ndata: {}\n\n", name, data);
}

std::string AnthropicHead() {
  return AnthropicEvent(
      "message_start",
      R"({"type":"message_start","message":{"id":"msg_1","type":"message","role":"assistant",)"
      R"("model":"m","content":[],"stop_reason":null,"usage":{"input_tokens":1,"output_tokens":1}}})");
}

// The stop reason is placed between quotes here, so callers pass the bare word, unlike the finish
// argument of Event.
std::string AnthropicTail(std::string_view stop_reason) {
  return AnthropicEvent("message_delta",
                        fmt::format(R"({{"type":"message_delta","delta":{{"stop_reason":"{}"}},)"
                                    R"("usage":{{"output_tokens":1}}}})",
                                    stop_reason)) +
         AnthropicEvent("message_stop", R"({"type":"message_stop"})");
}

std::string AnthropicSmallDeltas(int n) {
  // The deltas must lie between the start and the stop of content block 0, and the block must
  // close before the message does; that is the order the messages protocol uses.
  std::string out =
      AnthropicHead() +
      AnthropicEvent(
          "content_block_start",
          R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})");
  for (int i = 0; i < n; ++i) {
    out += AnthropicEvent(
        "content_block_delta",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"tok "}})");
  }
  out += AnthropicEvent("content_block_stop", R"({"type":"content_block_stop","index":0})");
  return out + AnthropicTail("end_turn");
}

std::string AnthropicToolArgumentDeltas(size_t argument_bytes) {
  // Expects a complete JSON string literal, quotes and escapes included, because it is pasted in
  // unquoted. The reader's JSON decoding turns the escaped opening piece into the text
  // {"content":" of the argument.
  auto piece = [](std::string_view json_text) {
    return AnthropicEvent(
        "content_block_delta",
        fmt::format(
            R"({{"type":"content_block_delta","index":0,"delta":{{"type":"input_json_delta","partial_json":{}}}}})",
            json_text));
  };
  std::string out =
      AnthropicHead() +
      AnthropicEvent(
          "content_block_start",
          R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"toolu_1","name":"write","input":{}}})") +
      piece(R"("{\"content\":\"")");
  // The same step and rounding as in ToolArgumentDeltas, so for a given size both protocols carry
  // the same argument in the same number of 4-byte pieces and their times per delta can be
  // compared.
  for (size_t i = 0; i < argument_bytes; i += 4) out += piece(R"("aaaa")");
  out += piece(R"("\"}")");
  out += AnthropicEvent("content_block_stop", R"({"type":"content_block_stop","index":0})");
  return out + AnthropicTail("tool_use");
}

void BM_AnthropicSmallDeltasOverLoopback(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  StreamOverLoopback(state, AnthropicSmallDeltas(n), n, Protocol::kAnthropic);
}
BENCHMARK(BM_AnthropicSmallDeltasOverLoopback)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_AnthropicToolArgumentIn4ByteDeltas(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  StreamOverLoopback(state, AnthropicToolArgumentDeltas(bytes), static_cast<int64_t>(bytes / 4),
                     Protocol::kAnthropic);
  state.SetComplexityN(state.range(0));
}
// The sizes match those of the OpenAI benchmark above, so the rows pair up one to one.
BENCHMARK(BM_AnthropicToolArgumentIn4ByteDeltas)
    ->RangeMultiplier(2)
    ->Range(128 << 10, 1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);

void BM_AnthropicSmallDeltasFromMemory(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ReadFromMemory(state, AnthropicSmallDeltas(n), n, /*handoff=*/state.range(1) != 0,
                 Protocol::kAnthropic);
}
BENCHMARK(BM_AnthropicSmallDeltasFromMemory)
    ->Args({100'000, 0})
    ->Args({100'000, 1})
    ->ArgNames({"deltas", "handoff"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_AnthropicToolArgumentFromMemory(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  // Only the 4-byte pieces are counted as deltas. The seven other events of the reply, from
  // message_start to message_stop, have to fit in the 16 spare slots of the channel.
  ReadFromMemory(state, AnthropicToolArgumentDeltas(bytes), static_cast<int64_t>(bytes / 4),
                 /*handoff=*/false, Protocol::kAnthropic);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AnthropicToolArgumentFromMemory)
    ->RangeMultiplier(2)
    ->Range(128 << 10, 1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);

}  // namespace
