// Test support for the knowledge service: a temporary data folder, a
// loopback embeddings endpoint speaking the OpenAI wire format with
// deterministic vectors, and documents written at test time.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_SERVICE_FIXTURE_TEST_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_SERVICE_FIXTURE_TEST_H_

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"
#include "base/testing/test_server.h"
#include "clients/agent/desktop/internal/knowledge/kb_log.h"
#include "clients/agent/desktop/internal/knowledge/openai_embedder.h"
#include "clients/agent/desktop/internal/knowledge/service.h"

namespace desktop::knowledge::testing {

// Regular expressions through std::regex, so that a pattern reads the same
// on every system (GoogleTest's own are a reduced form on Windows).
MATCHER_P(ContainsStdRegex, pattern, "contains a match of " + std::string(pattern)) {
  return std::regex_search(std::string(arg), std::regex(pattern));
}
MATCHER_P(MatchesStdRegex, pattern, "matches " + std::string(pattern)) {
  return std::regex_match(std::string(arg), std::regex(pattern));
}

namespace stdfs = std::filesystem;
using base::testing::RecordedRequest;
using base::testing::Reply;

inline std::vector<std::string> RequestInputs(const RecordedRequest& r) {
  std::vector<std::string> out;
  auto body = base::json::Parse(r.body);
  if (!body) return out;
  if (const base::json::Value* input = body->Find("input"); input != nullptr && input->is_array()) {
    for (const auto& v : input->AsArray()) out.emplace_back(v.GetString().value_or(""));
  }
  return out;
}

// A bag-of-words vector: each lower-cased word adds 1 to a bucket chosen by
// its hash, so texts sharing words point the same way.
inline std::vector<float> WordBuckets(std::string_view text, size_t dim) {
  std::vector<float> v(dim, 0.0f);
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : word) h = (h ^ c) * 1099511628211ULL;
    v[h % dim] += 1.0f;
    word.clear();
  };
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      flush();
    }
  }
  flush();
  v[0] += 0.01f;  // never the zero vector
  return v;
}

// The embeddings endpoint: answers every request with one vector of `dim`
// components per input, unless `script` returns a reply of its own for the
// request (counted from 1).
class EmbeddingsEndpoint {
 public:
  using Script = std::function<std::optional<Reply>(const RecordedRequest&, int n)>;

  EmbeddingsEndpoint() {
    server_.Handle("/v1/embeddings", [this](const RecordedRequest& r) { return Answer(r); });
  }

  std::atomic<size_t> dim{16};
  void set_script(Script s) {
    std::lock_guard lock(mu_);
    script_ = std::move(s);
  }
  int requests() const { return count_.load(); }
  std::string Url() const { return server_.Url(); }

  // An embedder of this endpoint claiming `claimed` dimensions.
  std::shared_ptr<OpenAIEmbedder> Embedder(int64_t claimed = 1536, int64_t max_batch = 100,
                                           int64_t input_token_budget = 30000) {
    OpenAIEmbedderConfig c;
    c.api_key = "sk-test";
    c.base_url = Url();
    c.model = "test-embedding";
    c.dim = claimed;
    c.max_batch = max_batch;
    c.input_token_budget = input_token_budget;
    c.timeout = std::chrono::milliseconds(10000);
    c.retry_delays = {std::chrono::milliseconds(1), std::chrono::milliseconds(1)};
    return std::make_shared<OpenAIEmbedder>(c);
  }

 private:
  Reply Answer(const RecordedRequest& r) {
    int n = ++count_;
    Script script;
    {
      std::lock_guard lock(mu_);
      script = script_;
    }
    if (script) {
      if (std::optional<Reply> scripted = script(r, n)) return *scripted;
    }
    std::vector<std::string> inputs = RequestInputs(r);
    base::json::Array data;
    for (size_t i = 0; i < inputs.size(); ++i) {
      base::json::Array components;
      for (float x : WordBuckets(inputs[i], dim.load()))
        components.emplace_back(static_cast<double>(x));
      data.push_back(
          base::json::Value::MakeObject({{"object", "embedding"},
                                         {"index", base::json::Value(static_cast<int64_t>(i))},
                                         {"embedding", base::json::Value(std::move(components))}}));
    }
    base::json::Value reply =
        base::json::Value::MakeObject({{"object", "list"},
                                       {"data", base::json::Value(std::move(data))},
                                       {"model", "test-embedding"}});
    return Reply::Json(base::json::Write(reply));
  }

  base::testing::TestServer server_{base::testing::TestServerOptions{.threads = 16}};
  std::mutex mu_;  // guards script_
  Script script_;
  std::atomic<int> count_{0};
};

// Requests in flight at the endpoint: each request waits until `want` are
// in flight together (or a long time limit passed, when fewer ever come),
// and the most seen at once is kept.
class InFlight {
 public:
  explicit InFlight(int want) : want_(want) {}
  void Enter() {
    std::unique_lock lock(mu_);
    ++now_;
    most_ = std::max(most_, now_);
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return reached_ || now_ >= want_; });
    reached_ = true;
    --now_;
  }
  int most() {
    std::lock_guard lock(mu_);
    return most_;
  }

 private:
  const int want_;
  std::mutex mu_;  // guards the fields below
  std::condition_variable changed_;
  int now_ = 0;
  int most_ = 0;
  bool reached_ = false;
};

inline void WriteFile(const stdfs::path& path, const std::string& data) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

inline std::string ReadFile(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A data folder of its own and a service over it; the knowledge log goes to
// "logs/knowledge.log" inside it.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { OpenService({}); }
  void TearDown() override {
    if (service_) (void)service_->Close();
    service_.reset();
  }

  void OpenService(ServiceOptions options) {
    if (service_) (void)service_->Close();
    options.data_dir = data_;
    auto opened = NewService(std::move(options));
    ASSERT_THAT(opened, base::testing::IsOk());
    service_ = std::move(*opened);
    service_->SetProgressCallback(
        [this](const std::string& id, const std::string& stage, int64_t current, int64_t total) {
          std::lock_guard lock(mu_);
          reports_.push_back(stage + " " + std::to_string(current) + "/" + std::to_string(total));
          (void)id;
        });
  }

  // A file under the data folder's "sources" folder.
  std::string Source(const std::string& name, const std::string& data) {
    stdfs::path p = data_ / "sources" / name;
    WriteFile(p, data);
    return p.string();
  }

  std::vector<std::string> reports() {
    std::lock_guard lock(mu_);
    return reports_;
  }
  std::string Log() { return ReadFile(data_ / "logs" / "knowledge.log"); }

  ImportOutcome Import(const std::string& path, const std::string& name = "",
                       const std::string& type = "") {
    return service_->ImportDocument(base::Context::Background(), path, name, type);
  }

  base::testing::ScopedTempDir dir_{"kb"};
  stdfs::path data_ = dir_.path();
  std::unique_ptr<Service> service_;
  std::mutex mu_;  // guards reports_
  std::vector<std::string> reports_;
};

// Paragraphs of `words` words each ("w<p>x<i>"), separated by blank lines.
inline std::string Paragraphs(int count, int words, const std::string& topic = "") {
  std::string out;
  for (int p = 0; p < count; ++p) {
    if (p > 0) out += "\n\n";
    for (int i = 0; i < words; ++i) {
      if (i > 0) out += ' ';
      out += "w" + std::to_string(p) + "x" + std::to_string(i);
    }
    if (!topic.empty()) out += " " + topic;
  }
  return out;
}

}  // namespace desktop::knowledge::testing

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_SERVICE_FIXTURE_TEST_H_
