/*
 * Runs ripgrep and turns its JSON event stream into search results. SearchFilesRipgrep hands each
 * piece of output to RipgrepStreamParser, which joins the pieces into lines and gathers one file
 * at a time in pending_. When that file ends, Settle builds its results, because only then are the
 * lines after each hit known. Once the list is full the parser stops and the output callback
 * cancels the run, so a program ended that way counts as a success.
 */
#include "engine/tools/search/ripgrep_search.h"

#include <fmt/core.h>

#include "base/json/reader.h"
#include "base/process/process.h"
#include "base/text/trim.h"
#include "base/text/utf8.h"
#include "engine/tools/search/search_errors.h"

namespace engine::tools {
namespace {

// The text of {"text": "..."} under `key`; any other form is empty text.
std::string TextOf(const base::json::Value* data, std::string_view key) {
  // ripgrep sends text that is not valid UTF-8 under "bytes" instead of "text", so such a path,
  // line or match comes out empty here.
  if (data == nullptr) return "";
  const base::json::Value* holder = data->Find(key);
  if (holder == nullptr) return "";
  const base::json::Value* text = holder->Find("text");
  if (text == nullptr) return "";
  return std::string(text->GetString().value_or(""));
}

// Zero stands for a missing or unfit number.
int64_t IntOf(const base::json::Value* v, std::string_view key) {
  if (v == nullptr) return 0;
  const base::json::Value* n = v->Find(key);
  return n == nullptr ? 0 : n->GetInt64().value_or(0);
}

// Without one trailing line feed, then one trailing carriage return.
std::string_view TrimEOL(std::string_view s) {
  if (s.ends_with('\n')) s.remove_suffix(1);
  if (s.ends_with('\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

SearchResult BuildRipgrepResult(const RgPending& pending, const RgMatchRef& ref) {
  const int64_t line = ref.line;
  int64_t last = line;
  if (pending.lines.contains(line + 2)) {
    last = line + 2;
  } else if (pending.lines.contains(line + 1)) {
    last = line + 1;
  }
  const int64_t first = std::max<int64_t>(1, line - kContextLines);
  std::string context;
  for (auto it = pending.lines.lower_bound(first); it != pending.lines.end() && it->first <= last;
       ++it) {
    if (!context.empty()) context += '\n';
    AppendContextLine(context, it->first == line, it->first, it->second);
  }
  return SearchResult{
      .path = pending.path,
      .line = line,
      .column = ref.col,
      .match = ref.text,
      .context = std::move(context),
      .context_line = line - first + 1,
  };
}

// Counts the pending file's hits along with the settled ones, so that one large file cannot
// overfill the list.
size_t RipgrepStreamParser::Room() const {
  size_t used = output_.results.size() + (pending_ ? pending_->matches.size() : 0);
  return used < max_results_ ? max_results_ - used : 0;
}

bool RipgrepStreamParser::Feed(std::string_view chunk) {
  while (!stopped_ && !chunk.empty()) {
    const size_t newline = chunk.find('\n');
    const std::string_view piece = chunk.substr(0, newline);
    chunk.remove_prefix(newline == std::string_view::npos ? chunk.size() : newline + 1);
    if (!skipping_long_line_) {
      // Drops the whole line, not just its tail, since half an event would not parse. The flag
      // outlives this call, because the line feed that ends the line may come in a later chunk.
      if (partial_.size() + piece.size() > kMaxRipgrepLine) {
        partial_.clear();
        skipping_long_line_ = true;
      } else {
        partial_.append(piece);
      }
    }
    // The line goes on in the next chunk; partial_ keeps what has come so far.
    if (newline == std::string_view::npos) break;
    if (!skipping_long_line_) HandleLine(partial_);
    partial_.clear();
    skipping_long_line_ = false;
  }
  return stopped_;
}

void RipgrepStreamParser::Finish() {
  if (stopped_) return;
  if (!partial_.empty() && !skipping_long_line_) HandleLine(partial_);
  partial_.clear();
  // The last line may itself have been the "end" that filled the list and set the output.
  if (stopped_) return;
  Settle();
  // Reached when the stream ended without the "end" event that would have stopped the parser.
  if (dropped_) output_.truncated = true;
}

void RipgrepStreamParser::HandleLine(std::string_view line) {
  base::Result<base::json::Value> event = base::json::Parse(line);
  if (!event || !event->is_object()) return;
  const base::json::Value* type_value = event->Find("type");
  const std::string_view type =
      type_value == nullptr ? std::string_view() : type_value->GetString().value_or("");
  const base::json::Value* data = event->Find("data");

  if (type == "begin") {
    // Also settles a file whose "end" did not come.
    Settle();
    pending_ = RgPending{.path = TextOf(data, "path")};
    last_kept_line_ = 0;
    return;
  }
  if (type == "match" || type == "context") {
    if (!pending_) return;
    const int64_t number = IntOf(data, "line_number");
    const bool room = Room() > 0;
    // Once no more hits are kept, a line matters only as context of a kept one.
    if (!room && number > last_kept_line_ + kContextLines) {
      if (type == "match") {
        const base::json::Value* subs = data == nullptr ? nullptr : data->Find("submatches");
        if (subs != nullptr && subs->is_array()) {
          output_.total_matches += static_cast<int64_t>(subs->AsArray().size());
          if (!subs->AsArray().empty()) dropped_ = true;
        }
      }
      return;
    }
    // Refers to the text inside the map, which the columns below are measured on.
    const std::string& stored = pending_->lines[number] =
        std::string(TrimEOL(TextOf(data, "lines")));
    if (type != "match" || data == nullptr) return;
    const base::json::Value* subs = data->Find("submatches");
    if (subs == nullptr || !subs->is_array()) return;
    for (const base::json::Value& sub : subs->AsArray()) {
      // Counted before the check for room, so the total includes hits that are not kept.
      ++output_.total_matches;
      if (Room() == 0) {
        dropped_ = true;
        continue;
      }
      const int64_t start = IntOf(&sub, "start");
      int64_t col = 1;
      // ripgrep gives the start in bytes. Three three-byte characters and a space make start 10,
      // which is 4 characters and so column 5. A start beyond the trimmed line leaves column 1.
      if (start >= 0 && static_cast<uint64_t>(start) <= stored.size()) {
        col = 1 + static_cast<int64_t>(
                      base::text::RuneCount(std::string_view(stored).substr(0, start)));
      }
      pending_->matches.push_back(
          RgMatchRef{.line = number, .col = col, .text = TextOf(&sub, "match")});
      last_kept_line_ = number;
    }
    return;
  }
  if (type == "end") {
    Settle();
    // Checked only at a file's end, so the lines after the last kept hit have been read. The total
    // is set to the limit because the rest goes unseen: 72 files of 7 hits count 504 and report
    // 500.
    if (output_.results.size() >= max_results_) {
      output_.results.resize(max_results_);
      output_.total_matches = static_cast<int64_t>(max_results_);
      output_.truncated = true;
      stopped_ = true;
    }
  }
}

void RipgrepStreamParser::Settle() {
  if (!pending_) return;
  for (const RgMatchRef& ref : pending_->matches) {
    output_.results.push_back(BuildRipgrepResult(*pending_, ref));
  }
  if (!pending_->matches.empty()) ++output_.total_files;
  // Makes a second call harmless, as when "begin" follows "end".
  pending_.reset();
}

std::vector<std::string> RipgrepArgs(const std::string& path, const std::string& regex,
                                     const std::string& file_pattern) {
  // The 2 after "-C" has to agree with kContextLines, by which the parser decides what to store.
  std::vector<std::string> args = {
      "--json",
      "--no-messages",
      "--max-filesize",
      "8M",
      "--max-columns",
      "500",
      "--max-columns-preview",
      "-C",
      "2",
      "--glob",
      "!{__pycache__,build,dist,node_modules,out,target,vendor}",
  };
  if (!file_pattern.empty()) args.push_back("--glob=" + file_pattern);
  args.push_back("--");
  args.push_back(regex);
  args.push_back(path);
  return args;
}

base::Result<std::optional<SearchFilesOutput>> SearchFilesRipgrep(const base::Context& ctx,
                                                                  const std::string& rg,
                                                                  const std::string& path,
                                                                  const std::string& regex,
                                                                  const std::string& file_pattern) {
  if (rg.empty()) return std::nullopt;
  // Cancelled by the reader once it has enough, or with the caller's context.
  auto [run_ctx, stop] = ctx.WithCancel();
  RipgrepStreamParser parser;
  base::process::Options options;
  options.program = rg;
  options.args = RipgrepArgs(path, regex, file_pattern);
  options.hide_window = true;
  options.output_limit = {.head = 64 * 1024, .tail = 16 * 1024};
  options.on_stdout = [&parser, stop = stop](std::string_view chunk) {
    // Output may still arrive after the stop and is ignored.
    if (!parser.stopped() && parser.Feed(chunk)) stop();
  };

  base::Result<base::process::Completion> done = base::process::Run(run_ctx, options);
  if (!done) {
    // Asks the caller's context, not run_ctx, which our own stop ends too.
    if (auto err = ctx.Err()) return base::Fail(*err);
    return base::Fail(base::Error::Wrap("rg start failed", std::move(done).error()));
  }
  // Comes before the exit status, since a program we stopped need not have ended with 0.
  if (parser.stopped()) return parser.TakeOutput();
  if (done->exit_code == 0 && !done->context_error) {
    parser.Finish();
    return parser.TakeOutput();
  }
  // Comes before the test for status 1, so that a cancelled run is not taken for one that found
  // nothing.
  if (auto err = ctx.Err()) return base::Fail(*err);
  if (done->exit_code == 1) return SearchFilesOutput{};
  return base::Fail(base::Errorf("rg failed: {}: {}", ExitText(*done),
                                 base::text::TrimSpace(done->stderr_buffer.Text())));
}

}  // namespace engine::tools
