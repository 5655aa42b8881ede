/*
 * Checks the catalog against its real table: its shape, its order and selected limits, and the
 * rules for lookup, fallback and adoption. The expected numbers are those of the table data, so a
 * change to a vendor or model there can require a change here. Only the JSON form is checked
 * mainly on a vendor made by hand, which keeps the expected text independent of the table.
 */
#include "engine/catalog/catalog.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "base/json/value.h"
#include "base/json/writer.h"

namespace engine::catalog {
namespace {

// Pins the vendor order as well as the contents, because the first vendor listing a model wins
// lookups made without a vendor.
TEST(CatalogTest, TableShape) {
  std::vector<Vendor> vendors = Vendors();
  std::vector<std::string> ids;
  size_t entries = 0;
  std::set<std::string> distinct;
  for (const Vendor& v : vendors) {
    ids.push_back(v.name);
    EXPECT_TRUE(v.base_url.starts_with("https://")) << v.name;
    EXPECT_TRUE(v.protocol == "openai" || v.protocol == "anthropic") << v.name;
    for (size_t i = 0; i < v.models.size(); ++i) {
      const Model& m = v.models[i];
      EXPECT_GT(m.context_window, 0) << m.id;
      EXPECT_GT(m.max_output_tokens, 0) << m.id;
      EXPECT_FALSE(m.name.empty()) << m.id;
      if (i > 0) {
        // Strictly less, so a duplicate id within one vendor fails as well as a wrong order.
        EXPECT_LT(v.models[i - 1].id, m.id) << v.name << ": ids unique and sorted";
      }
      distinct.insert(m.id);
    }
    entries += v.models.size();
  }
  EXPECT_EQ(ids,
            (std::vector<std::string>{"openai", "anthropic", "deepseek", "moonshot", "xai", "groq",
                                      "cerebras", "together", "huggingface", "zhipu", "mistral",
                                      "openrouter", "opencode-go", "opencode-zen"}));
  // Entries count a model once per vendor listing it, distinct ids once overall: 296 - 243 = 53
  // listings repeat an id found elsewhere in the table.
  EXPECT_EQ(entries, 296u);
  EXPECT_EQ(distinct.size(), 243u);
}

// The first model follows from sorting by id in byte order, where capitals come before small
// letters, as with "MiniMaxAI/MiniMax-M3".
TEST(CatalogTest, FirstModelsAndBasePaths) {
  struct Row {
    const char* vendor;
    const char* first_model;
    const char* path_suffix;
  };
  for (const Row& r : std::vector<Row>{{"openai", "chat-latest", "/v1"},
                                       {"anthropic", "claude-fable-5", ".com"},
                                       {"groq", "llama-3.1-8b-instant", "/openai/v1"},
                                       {"together", "MiniMaxAI/MiniMax-M3", "/v1"},
                                       {"zhipu", "glm-4.7", "/api/coding/paas/v4"},
                                       {"openrouter", "auto", "/api/v1"},
                                       {"opencode-go", "beam-free", "/zen/go/v1"},
                                       {"opencode-zen", "beam-free", "/zen/v1"}}) {
    auto v = Lookup(r.vendor);
    ASSERT_TRUE(v.has_value()) << r.vendor;
    EXPECT_EQ(v->models.front().id, r.first_model);
    EXPECT_TRUE(v->base_url.ends_with(r.path_suffix)) << v->base_url;
  }
  // Vendor ids are compared with letter case.
  EXPECT_FALSE(Lookup("OpenAI").has_value());
  EXPECT_TRUE(Lookup("zhipu")->display_name.ends_with(" (GLM)"));
}

// Each row gives both resolvers the same fallback. For "nobody" and "nothing", 50000 comes back
// from both, while 0 gives the two separate defaults, 128000 and 16384.
TEST(CatalogTest, ResolveTable) {
  struct Case {
    const char* vendor;
    const char* model;
    int64_t fallback;
    int64_t context;
    int64_t output;
  };
  std::vector<Case> cases = {
      {"openai", "not-listed", 0, 128000, 16384},  // known vendor never falls through
      {"", "gpt-5.5", 0, 272000, 128000},          // first vendor in table order wins
      {"opencode-zen", "gpt-5.5", 0, 1050000, 128000},
      {"", "openai/gpt-oss-120b", 0, 131072, 65536},  // the groq entry
      {"nobody", "nothing", 50000, 50000, 50000},
      {"nobody", "nothing", 0, 128000, 16384},
      {"nobody", "nothing", 4096, 4096, 4096},
      {"openai", "gpt-4", 999, 8192, 8192},  // a catalog entry beats the fallback
      {"unknown-vendor", "gpt-4", 0, 8192, 8192},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveContextWindow(c.vendor, c.model, c.fallback), c.context)
        << c.vendor << "/" << c.model;
    EXPECT_EQ(ResolveMaxOutputTokens(c.vendor, c.model, c.fallback), c.output)
        << c.vendor << "/" << c.model;
  }
}

// The vendor id shows which listing was used, and the limits must come from that same listing.
TEST(CatalogTest, FindModelAnywhereTakesFirstVendor) {
  auto found = FindModelAnywhere("kimi-k3");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->vendor_id, "moonshot");
  EXPECT_EQ(found->model.context_window, 1048576);
  EXPECT_EQ(found->model.max_output_tokens, 1048576);
  EXPECT_FALSE(FindModelAnywhere("no-such-model").has_value());
}

TEST(CatalogTest, AdoptIgnoresOnlyTrailingSlashes) {
  std::string base = Lookup("openai")->base_url;
  // Two slashes are added to show that all trailing ones are ignored, not just one.
  auto v = Adopt("gpt-4o", base + "//");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->name, "openai");
  // A matching address is not enough: the vendor there must also list the model.
  EXPECT_FALSE(Adopt("claude-opus-5", base).has_value());
  EXPECT_FALSE(Adopt("", base).has_value());
  std::string upper = base;
  upper[8] = 'A';  // letter case takes part in the comparison
  EXPECT_FALSE(Adopt("gpt-4o", upper).has_value());
}

// Changes one copy, then reads the table by two routes, a fresh copy and a resolver, to show that
// neither sees the change.
TEST(CatalogTest, VendorsReturnsIndependentCopies) {
  std::vector<Vendor> a = Vendors();
  a[0].models[0].context_window = 1;
  std::vector<Vendor> b = Vendors();
  EXPECT_NE(b[0].models[0].context_window, 1);
  EXPECT_EQ(ResolveContextWindow("openai", a[0].models[0].id, 0), 400000);
}

TEST(CatalogTest, JsonFormForThePage) {
  Vendor v{"deepseek", "DeepSeek", "openai", "https://x/v1", {{"m1", "M <1>", 10, 5}}};
  EXPECT_EQ(base::json::Write(VendorsJSON({v})),
            R"([{"name":"deepseek","display_name":"DeepSeek","protocol":"openai",)"
            R"("base_url":"https://x/v1","models":[{"id":"m1","name":"M \u003c1\u003e",)"
            R"("context_window":10,"max_output_tokens":5}]}])");
  EXPECT_EQ(VendorsJSON(Vendors()).AsArray().size(), 14u);
}

// Eight threads ask at once without a vendor, which takes them through the model index.
// Initialisation of a function-local static lets one thread build while the others wait. The
// jthreads join when the vector is destroyed, so every check has run before the test ends.
TEST(CatalogTest, ConcurrentFirstUse) {
  std::vector<std::jthread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([] { EXPECT_EQ(ResolveContextWindow("", "gpt-4", 0), 8192); });
  }
}

}  // namespace
}  // namespace engine::catalog
