/*
 * Answers a file-name search in two stages that share one output format. Execute checks the input
 * and the folder, then asks FindFilesFD, and a list with at least one path is formatted at once.
 * When that stage has no program, fails or lists nothing, FindFiles walks the folder instead, and
 * its result is sorted and cut to the same cap. Cancellation ends the call at either stage, so no
 * walk starts after a cancelled fd run.
 */
#include "engine/tools/search/glob_tool.h"

#include <fmt/core.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/process/process.h"
#include "base/text/trim.h"
#include "engine/tools/file/clean_path.h"
#include "engine/tools/file/file_walk.h"
#include "engine/tools/search/search_errors.h"

namespace engine::tools {
namespace {

namespace fs = std::filesystem;

constexpr char kGlobDescription[] =
    "Find files recursively by name using a glob pattern (e.g. '*.go', '*config*'). Respects "
    ".gitignore and skips hidden/vendor directories. Returns up to 500 matching file paths. Use "
    "grep to search file CONTENTS.";

constexpr char kGlobSchema[] =
    R"js({"type":"object","properties":{)js"
    R"js("path":{"type":"string","description":"The directory to search in"},)js"
    R"js("pattern":{"type":"string","description":"Optional glob pattern to match file names (e.g., '*.go', '*config*'). Omit to list all files."}},)js"
    R"js("required":["path"]})js";

// The longest line of fd's output that is read; fd never prints such a path.
constexpr size_t kMaxFdLine = 1024 * 1024;

}  // namespace

GlobTool::GlobTool(GlobToolOptions options)
    : BaseTool(kGlobToolName, kGlobDescription, kGlobSchema), options_(std::move(options)) {}

std::vector<std::string> FdArgs(const std::string& dir, const std::string& pattern) {
  std::vector<std::string> args = {"--type", "f", "--max-results",
                                   std::to_string(kMaxSearchResults)};
  for (std::string_view name : kFdExcludes) {
    args.emplace_back("--exclude");
    args.emplace_back(name);
  }
  // fd reads its pattern as a regular expression unless told otherwise, and '*.go' has to be read
  // as a glob.
  args.emplace_back("--glob");
  args.push_back("--search-path=" + dir);
  args.emplace_back("--");
  args.push_back(pattern.empty() ? "*" : pattern);
  return args;
}

base::Result<std::optional<std::vector<std::string>>> FindFilesFD(const base::Context& ctx,
                                                                  const std::string& fd,
                                                                  const std::string& dir,
                                                                  const std::string& pattern) {
  if (fd.empty()) return std::nullopt;
  base::process::Options options;
  options.program = fd;
  options.args = FdArgs(dir, pattern);
  options.hide_window = true;
  // 500 paths fit many times over; the tail is never needed.
  options.output_limit = {.head = 32 * 1024 * 1024, .tail = 0};

  base::Result<base::process::Completion> done = base::process::Run(ctx, options);
  if (!done) {
    // The context is asked first, so a run cut short by cancellation reports that and not a
    // failure of fd; Execute relies on the difference to choose between stopping and walking.
    if (auto err = ctx.Err()) return base::Fail(*err);
    return base::Fail(base::Error::Wrap("fd failed", std::move(done).error()));
  }
  // A non-zero exit discards whatever fd had already printed, so a partial list is not taken for a
  // full one.
  if (done->exit_code != 0 || done->context_error) {
    if (auto err = ctx.Err()) return base::Fail(*err);
    return base::Fail(base::Errorf("fd failed: {}: {}", ExitText(*done),
                                   base::text::TrimSpace(done->stderr_buffer.Text())));
  }

  std::vector<std::string> paths;
  const std::string out = done->stdout_buffer.Text();
  std::string_view rest = out;
  while (!rest.empty()) {
    size_t newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    // A last line without a newline is still read: substr with npos takes the whole rest, which is
    // then emptied so the loop ends. "a\nb" yields "a", then "b".
    rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
    if (line.size() > kMaxFdLine) continue;
    line = base::text::TrimSpace(line);
    if (!line.empty()) paths.emplace_back(line);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string FormatFindFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) return "No files found.";
  std::string out = fmt::format("Found {} files:\n", paths.size());
  for (const std::string& p : paths) {
    out += p;
    out += '\n';
  }
  // Exactly 500 paths also get the note: Execute's lists are cut at the cap, so the count cannot
  // tell whether more files exist.
  if (paths.size() >= kMaxSearchResults) {
    out += fmt::format(
        "(output capped at {} files \xe2\x80\x94 narrow the pattern for more specific results)\n",
        kMaxSearchResults);
  }
  return out;
}

base::Result<std::string> GlobTool::Execute(const base::Context& ctx, std::string_view input) {
  GlobInput in;
  RETURN_IF_ERROR(ParseInput(input, in));
  if (in.path.empty()) return base::Fail("path is required", base::ErrorKind::kInvalidArgument);

  const std::string dir = CleanPath(in.path);
  ASSIGN_OR_RETURN(const fs::file_status status, StatPath(dir));
  if (!fs::is_directory(status)) {
    return base::Fail(fmt::format("path is not a directory: {}", dir),
                      base::ErrorKind::kInvalidArgument);
  }

  auto fd =
      FindFilesFD(ctx, options_.fd_binary ? options_.fd_binary() : std::string(), dir, in.pattern);
  if (!fd && fd.error().IsCanceled()) return base::Fail(std::move(fd).error());
  // fd leaves out files named by ignore files, so an empty list may only mean that every match was
  // ignored; the walk can still list them.
  if (fd && fd->has_value() && !(*fd)->empty()) return FormatFindFiles(**fd);

  auto walked = FindFiles(ctx, dir, in.pattern);
  if (!walked) {
    if (walked.error().IsCanceled()) return base::Fail(std::move(walked).error());
    return base::Fail(base::Error::Wrap("failed to find files", std::move(walked).error()));
  }
  std::vector<std::string> paths = std::move(*walked);
  // Sorting comes before the cut, so the walk keeps the 500 paths that are first in byte order,
  // whatever order it met them in.
  std::sort(paths.begin(), paths.end());
  if (paths.size() > kMaxSearchResults) paths.resize(kMaxSearchResults);
  return FormatFindFiles(paths);
}

std::shared_ptr<GlobTool> NewGlobTool() { return std::make_shared<GlobTool>(); }

}  // namespace engine::tools
