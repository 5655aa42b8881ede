// Cost of checking a platform tool call's arguments against the catalogue,
// and of the one-time build of the validation tables.
#include <benchmark/benchmark.h>

#include "base/json/reader.h"
#include "pkg/tooldesc/allowlists.h"
#include "pkg/tooldesc/catalogue.h"
#include "pkg/tooldesc/validate.h"

namespace {

base::json::Object Args(std::string_view json) { return base::json::Parse(json)->AsObject(); }

void BM_ValidateArgs(benchmark::State& state, const char* tool, const char* json) {
  base::json::Object args = Args(json);
  (void)tooldesc::ValidateArgs(tool, args);  // builds the tables outside the timing
  for (auto _ : state) benchmark::DoNotOptimize(tooldesc::ValidateArgs(tool, args));
}
BENCHMARK_CAPTURE(BM_ValidateArgs, passes_class_list, "class_list",
                  R"({"classType": 1, "pageIndex": 2, "pageSize": 50, "fields": ["id", "name"]})");
BENCHMARK_CAPTURE(
    BM_ValidateArgs, passes_learning_record_create, "learning_record_create",
    R"({"activityType": "practice", "title": "Quadratics", "summary": "s", "goalId": 3,
                      "questionsAttempted": 10, "questionsCorrect": 7, "startedAt": "2026-11-25"})");
BENCHMARK_CAPTURE(BM_ValidateArgs, not_in_catalogue, "web_search", R"({"query": "x"})");
BENCHMARK_CAPTURE(BM_ValidateArgs, missing_required, "drill_flag",
                  R"({"drillId": 1, "vote": "bad"})");
BENCHMARK_CAPTURE(BM_ValidateArgs, unknown_keys, "class_list", R"({"page": 1, "size": 2})");
BENCHMARK_CAPTURE(BM_ValidateArgs, retired_key, "question_edit", R"({"id": 1, "STEM": "x"})");

// What the first validation in the process pays: the catalogue generated and
// every schema parsed into the three tables.
void BM_BuildRulesTable(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tooldesc::internal::BuildRulesTable());
}
BENCHMARK(BM_BuildRulesTable)->Unit(benchmark::kMicrosecond);

// The catalogue alone, without parsing.
void BM_AllTools(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tooldesc::AllTools());
}
BENCHMARK(BM_AllTools)->Unit(benchmark::kMicrosecond);

}  // namespace
