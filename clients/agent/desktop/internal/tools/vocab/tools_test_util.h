// Test support: the vocabulary tools over a store on a real file with a
// fixed clock, the platform as a loopback server speaking its envelope, and
// the report's warnings collected.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_VOCAB_TOOLS_TEST_UTIL_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_VOCAB_TOOLS_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/context/context.h"
#include "base/json/reader.h"
#include "clients/agent/desktop/internal/tools/platform/fake_platform_test.h"
#include "clients/agent/desktop/internal/tools/vocab/vocabulary_tools.h"
#include "clients/agent/desktop/internal/vocab/store_test_util.h"

namespace desktop::tools::testing {

class VocabToolsTest : public vocab::testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    shared_ = std::shared_ptr<vocab::Store>(store_.get(), [](vocab::Store*) {});
    tools_ = NewVocabularyTools(
        platform_.creds(),
        VocabularyToolsOptions{
            .store = [this]() -> base::Result<std::shared_ptr<vocab::Store>> { return shared_; },
            .warn =
                [this](std::string_view line) {
                  std::lock_guard<std::mutex> lock(mu_);
                  warnings_.emplace_back(line);
                }});
  }

  base::Result<std::string> Run(const std::string& tool, std::string_view input) {
    return Call(tools_, tool, input);
  }
  // Runs a tool that must succeed and returns its result as JSON.
  base::json::Value RunOk(const std::string& tool, std::string_view input) {
    auto r = Run(tool, input);
    EXPECT_TRUE(r.has_value()) << tool << ": " << r.error().message();
    if (!r) return {};
    return Json(*r);
  }
  std::string RunError(const std::string& tool, std::string_view input) {
    auto r = Run(tool, input);
    EXPECT_FALSE(r.has_value()) << tool << " succeeded: " << *r;
    return r.has_value() ? "" : r.error().message();
  }

  std::vector<std::string> warnings() {
    std::lock_guard<std::mutex> lock(mu_);
    return warnings_;
  }

  FakePlatform platform_;
  std::shared_ptr<vocab::Store> shared_;
  ToolMap tools_;
  std::mutex mu_;  // guards warnings_
  std::vector<std::string> warnings_;
};

}  // namespace desktop::tools::testing

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_VOCAB_TOOLS_TEST_UTIL_H_
