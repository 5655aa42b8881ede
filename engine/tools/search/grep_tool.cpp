/*
 * Answers a content search from the first source that can: the cache, ripgrep, then the built-in
 * search. Each fresh result is moved into a shared constant object that is both stored and
 * formatted, so a repeated call within the cache's lifetime formats the same data. Errors are
 * returned without being stored, so a failed search is tried again on the next call.
 */
#include "engine/tools/search/grep_tool.h"

#include "engine/tools/file/clean_path.h"
#include "engine/tools/search/builtin_search.h"
#include "engine/tools/search/ripgrep_search.h"

namespace engine::tools {
namespace {

constexpr char kGrepDescription[] =
    "Search for a regex pattern in files within a directory. Returns context-rich results with "
    "file paths, line numbers, and surrounding context. Powered by ripgrep (fast, respects "
    ".gitignore) when installed. Prefer this over reading whole files when looking for code. To "
    "find files by NAME, use glob instead.";

constexpr char kGrepSchema[] =
    R"js({"type":"object","properties":{)js"
    R"js("path":{"type":"string","description":"The directory to search in"},)js"
    R"js("regex":{"type":"string","description":"The regex pattern to search for"},)js"
    R"js("file_pattern":{"type":"string","description":"Optional glob pattern to filter files (e.g., '*.go')"}},)js"
    R"js("required":["path","regex"]})js";

}  // namespace

GrepTool::GrepTool(GrepToolOptions options)
    : BaseTool(kGrepToolName, kGrepDescription, kGrepSchema), options_(std::move(options)) {}

base::Result<std::string> GrepTool::Execute(const base::Context& ctx, std::string_view input) {
  GrepInput in;
  RETURN_IF_ERROR(ParseInput(input, in));
  if (in.path.empty()) return base::Fail("path is required", base::ErrorKind::kInvalidArgument);
  if (in.regex.empty()) return base::Fail("regex is required", base::ErrorKind::kInvalidArgument);

  const std::string path = CleanPath(in.path);
  // The key holds the cleaned path, so "src" and "src/" share one entry.
  const SearchCacheKey key{.path = path, .pattern = in.file_pattern, .regex = in.regex};
  if (auto cached = options_.cache->Lookup(key)) return FormatSearchResults(*cached);

  auto rg = SearchFilesRipgrep(ctx, options_.rg_binary ? options_.rg_binary() : std::string(), path,
                               in.regex, in.file_pattern);
  // Only cancellation stops here; after another failure, or with no ripgrep, the built-in search
  // takes over.
  if (!rg && rg.error().IsCanceled()) return base::Fail(std::move(rg).error());
  if (rg && rg->has_value()) {
    SearchFilesOutput output = std::move(**rg);
    if (output.results.size() > kMaxSearchResults) {
      output.results.resize(kMaxSearchResults);
      output.truncated = true;
    }
    const auto shown = static_cast<int64_t>(output.results.size());
    // Keeps the reported total from falling below the number of results shown: 3 results with a
    // total of 0 become a total of 3. It runs after the cut, so a list cut to 500 raises the total
    // to 500 at most.
    if (output.total_matches < shown) output.total_matches = shown;
    auto stored = std::make_shared<const SearchFilesOutput>(std::move(output));
    options_.cache->Store(key, stored);
    return FormatSearchResults(*stored);
  }

  // A bad pattern or a missing path surfaces here as the tool's error, since ripgrep's own failure
  // was passed over above.
  ASSIGN_OR_RETURN(SearchFilesOutput output, SearchFilesGo(ctx, path, in.regex, in.file_pattern));
  auto stored = std::make_shared<const SearchFilesOutput>(std::move(output));
  options_.cache->Store(key, stored);
  return FormatSearchResults(*stored);
}

std::shared_ptr<GrepTool> NewGrepTool() { return std::make_shared<GrepTool>(); }

}  // namespace engine::tools
