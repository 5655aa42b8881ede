// The built-in content and name searches against ripgrep and fd, side by side
// in one run on the same tree: a tree the benchmark writes (thousands of
// source-like files and a few large ones, the same on every machine), or the
// real trees named by SEARCH_BENCH_INCLUDE and SEARCH_BENCH_SHARE (the rows
// of each go to the tree they were measured on). Each row runs both sides
// five times, alternating, and reports the medians and their ratio.
//
//   SEARCH_BENCH_INCLUDE=/usr/include SEARCH_BENCH_SHARE=/usr/share search_bench
//   SEARCH_BENCH_BUILTIN_ONLY=1   runs only the built-in side (for peak memory)
//
// ripgrep runs with the grep tool's own arguments to the end of its output
// (the built-in search also counts every hit); fd with the glob tool's
// arguments but no cap on results (the built-in walk must see every name to
// keep the first 500 in order).
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/process/look_path.h"
#include "base/process/process.h"
#include "base/testing/temp_dir.h"
#include "engine/tools/file/file_walk.h"
#include "engine/tools/search/builtin_search.h"
#include "engine/tools/search/glob_tool.h"
#include "engine/tools/search/ripgrep_search.h"

namespace {

using namespace engine::tools;
namespace fs = std::filesystem;

constexpr int kRuns = 5;

// A deterministic stream of numbers, the same on every machine.
class Lcg {
 public:
  uint32_t Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state_ >> 33);
  }
  uint32_t Below(uint32_t n) { return Next() % n; }

 private:
  uint64_t state_ = 42;
};

constexpr std::string_view kWords[] = {
    "int",    "return", "const",  "static", "void",   "char",     "size_t", "uint32_t",
    "buffer", "length", "value",  "index",  "result", "if",       "else",   "for",
    "while",  "struct", "stat",   "the",    "of",     "function", "errno",  "pointer",
    "count",  "flags",  "option", "=",      "+",      "{",        "}",      "(",
    ")",      ";",      "data",   "node",   "list",   "next",     "prev",   "head",
};

// One source-like line; now and then one that the rows look for.
std::string Line(Lcg& rng) {
  switch (rng.Below(400)) {
    case 0:
      return "struct stat64 st;";
    case 1:
      return " * Copyright (C) 19" + std::to_string(70 + rng.Below(30)) + " Free Software";
    case 2:
      return "/* Deprecated: use the new call instead. */";
    case 3:
      return "  \"released\": \"20" + std::to_string(10 + rng.Below(15)) + "-0" +
             std::to_string(1 + rng.Below(9)) + "-1" + std::to_string(rng.Below(10)) +
             "T12:00:00Z\",";
    default:
      break;
  }
  std::string line(rng.Below(4) * 2, ' ');
  const uint32_t words = 2 + rng.Below(12);
  for (uint32_t i = 0; i < words; ++i) {
    if (i > 0) line += ' ';
    line += kWords[rng.Below(std::size(kWords))];
  }
  return line;
}

std::string FileText(Lcg& rng, size_t bytes) {
  std::string text;
  text.reserve(bytes + 200);
  while (text.size() < bytes) {
    text += Line(rng);
    text += '\n';
  }
  return text;
}

// 6,000 files of 1-16 KB in 120 folders two levels deep, and three files of
// 6 MB (under the walk's size cap).
class GeneratedTree {
 public:
  GeneratedTree() : dir_("zk-search-bench") {
    Lcg rng;
    constexpr std::string_view kExts[] = {".c", ".h", ".txt", ".json", ".py", ".md"};
    for (int d = 0; d < 120; ++d) {
      const std::string folder = fmt::format("pkg{:03}/mod{}", d / 6, d % 6);
      for (int f = 0; f < 50; ++f) {
        const bool config = rng.Below(20) == 0;
        const std::string name = fmt::format("{}{}{}", config ? "config_" : "file", f,
                                             kExts[rng.Below(std::size(kExts))]);
        dir_.Write(folder + "/" + name, FileText(rng, 1024 + rng.Below(15 * 1024)));
      }
    }
    for (int i = 0; i < 3; ++i) {
      dir_.Write(fmt::format("large/big{}.txt", i), FileText(rng, 6 << 20));
    }
  }
  std::string path() const { return dir_.path().string(); }

 private:
  base::testing::ScopedTempDir dir_;
};

// Written on first use, removed when the program ends.
const std::string& Generated() {
  static const GeneratedTree tree;
  static const std::string path = tree.path();
  return path;
}

std::string TreeFor(const char* env) {
  const char* real = std::getenv(env);
  return real != nullptr && *real != '\0' ? std::string(real) : Generated();
}

bool BuiltInOnly() {
  const char* v = std::getenv("SEARCH_BENCH_BUILTIN_ONLY");
  return v != nullptr && *v != '\0' && std::string_view(v) != "0";
}

// Runs a program to its end, its output read and dropped.
void RunToEnd(const std::string& program, std::vector<std::string> args) {
  base::process::Options options;
  options.program = program;
  options.args = std::move(args);
  options.on_stdout = [](std::string_view chunk) { benchmark::DoNotOptimize(chunk.data()); };
  auto done = base::process::Run(base::Context::Background(), options);
  if (!done) fmt::print(stderr, "{} failed: {}\n", program, done.error().message());
}

double MillisecondsOf(const auto& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Both sides `kRuns` times, alternating; the medians and their ratio as counters.
void Compare(benchmark::State& state, const auto& builtin, const auto& external) {
  for (auto _ : state) {
    std::vector<double> ours;
    std::vector<double> theirs;
    builtin();  // a first run to warm the page cache
    for (int i = 0; i < kRuns; ++i) {
      ours.push_back(MillisecondsOf(builtin));
      if (!BuiltInOnly()) theirs.push_back(MillisecondsOf(external));
    }
    state.counters["builtin_ms"] = Median(ours);
    if (!theirs.empty()) {
      state.counters["external_ms"] = Median(theirs);
      state.counters["ratio"] = Median(ours) / Median(theirs);
    }
  }
}

void ContentRow(benchmark::State& state, const char* tree_env, const std::string& regex) {
  const std::string tree = TreeFor(tree_env);
  const std::string rg = base::process::LookPath("rg").value_or("");
  int64_t matches = 0;
  Compare(
      state,
      [&] {
        auto out = SearchFilesGo(base::Context::Background(), tree, regex, "");
        if (!out) state.SkipWithError(out.error().message().c_str());
        if (out) matches = out->total_matches;
      },
      [&] {
        if (!rg.empty()) RunToEnd(rg, RipgrepArgs(tree, regex, ""));
      });
  state.counters["matches"] = static_cast<double>(matches);
  state.SetLabel(tree);
}

void NameRow(benchmark::State& state, const char* tree_env, const std::string& pattern) {
  const std::string tree = TreeFor(tree_env);
  const std::string fd =
      base::process::LookPath("fdfind").value_or(base::process::LookPath("fd").value_or(""));
  std::vector<std::string> args = FdArgs(tree, pattern);
  // Drop "--max-results N".
  auto cap = std::find(args.begin(), args.end(), "--max-results");
  if (cap != args.end()) args.erase(cap, cap + 2);
  int64_t found = 0;
  Compare(
      state,
      [&] {
        auto files = FindFiles(base::Context::Background(), tree, pattern);
        if (!files) {
          state.SkipWithError(files.error().message().c_str());
          return;
        }
        std::sort(files->begin(), files->end());
        found = static_cast<int64_t>(files->size());
        if (files->size() > kMaxSearchResults) files->resize(kMaxSearchResults);
        benchmark::DoNotOptimize(FormatFindFiles(*files));
      },
      [&] {
        if (!fd.empty()) RunToEnd(fd, args);
      });
  state.counters["files"] = static_cast<double>(found);
  state.SetLabel(tree);
}

void BM_Literal(benchmark::State& s) { ContentRow(s, "SEARCH_BENCH_INCLUDE", "Free Software"); }
void BM_WordsAndSpace(benchmark::State& s) {
  ContentRow(s, "SEARCH_BENCH_INCLUDE", R"(\bstruct\s+stat64\b)");
}
void BM_FoldedCopyright(benchmark::State& s) {
  ContentRow(s, "SEARCH_BENCH_INCLUDE", R"((?i)copyright \(c\) 19[0-9][0-9])");
}
void BM_FoldedWord(benchmark::State& s) { ContentRow(s, "SEARCH_BENCH_SHARE", "(?i)deprecated"); }
void BM_NoLiteral(benchmark::State& s) {
  ContentRow(s, "SEARCH_BENCH_SHARE", "[0-9]{4}-[0-9]{2}-[0-9]{2}T");
}
void BM_NameGlob(benchmark::State& s) { NameRow(s, "SEARCH_BENCH_SHARE", "*config*"); }

BENCHMARK(BM_Literal)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WordsAndSpace)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FoldedCopyright)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FoldedWord)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NoLiteral)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NameGlob)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
