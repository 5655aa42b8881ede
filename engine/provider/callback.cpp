/*
 * Asks the user a question on a pair of streams and turns the typed line into the answer. Both
 * question methods end in one routine: it prints the prompt and the options numbered from 1, reads
 * one line and hands it to the mapping function. That function replaces numbers with option texts
 * and passes other text through trimmed, so a free-form reply is still an answer.
 */
#include "engine/provider/callback.h"

#include <fmt/core.h>

#include <charconv>
#include <iostream>

#include "base/text/trim.h"

namespace engine::provider {
namespace {

std::string Trim(std::string_view s) { return std::string(base::text::TrimSpace(s)); }

// The option a 1-based number names, or nullopt.
std::optional<std::string> OptionByNumber(std::string_view piece,
                                          const std::vector<std::string>& options) {
  if (piece.empty()) return std::nullopt;
  // std::from_chars accepts no leading plus, so the sign is stepped over here and a minus is
  // applied after parsing.
  size_t start = piece[0] == '+' || piece[0] == '-' ? 1 : 0;
  if (start == piece.size()) return std::nullopt;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(piece.data() + start, piece.data() + piece.size(), n);
  // The number must fill the whole piece: "2nd" stops at the "n" and counts as text, as does a
  // value too large for int64_t.
  if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  if (piece[0] == '-') n = -n;
  if (n < 1 || n > static_cast<int64_t>(options.size())) return std::nullopt;
  return options[n - 1];
}

}  // namespace

std::string MapAnswerToOptions(const std::string& answer, const std::vector<std::string>& options,
                               bool allow_multiple) {
  std::string trimmed = Trim(answer);
  if (options.empty()) return trimmed;
  if (!allow_multiple) return OptionByNumber(trimmed, options).value_or(trimmed);
  std::string joined;
  bool any = false;
  size_t pos = 0;
  // For "1, 3" the first piece ends at 1 and pos becomes 2; no comma follows, so the second ends
  // at 4 and pos becomes 5, past the size, which ends the loop.
  while (pos <= trimmed.size()) {
    size_t comma = trimmed.find(',', pos);
    if (comma == std::string::npos) comma = trimmed.size();
    std::string piece = Trim(std::string_view(trimmed).substr(pos, comma - pos));
    pos = comma + 1;
    if (piece.empty()) continue;
    // The flag, not joined.empty(), decides on the separator, because an option's text may itself
    // be empty.
    if (any) joined += ", ";
    joined += OptionByNumber(piece, options).value_or(piece);
    any = true;
  }
  return any ? joined : trimmed;
}

StreamCallbackAdapter::StreamCallbackAdapter() : in_(&std::cin), out_(&std::cout) {}

base::Result<std::string> StreamCallbackAdapter::AskFollowupQuestion(
    const std::string& question, const std::vector<std::string>& options) {
  return AskFollowupQuestionMulti(question, options, false);
}

base::Result<std::string> StreamCallbackAdapter::AskFollowupQuestionMulti(
    const std::string& question, const std::vector<std::string>& options, bool allow_multiple) {
  std::ostream& out = *out_;
  out << "\n\xe2\x9d\x93 " << question << "\n\n";
  if (!options.empty()) {
    out << (allow_multiple ? "Options (choose one or more, comma-separated numbers):\n"
                           : "Options:\n");
    for (size_t i = 0; i < options.size(); ++i) out << fmt::format("  {}. {}\n", i + 1, options[i]);
    out << "\n";
  }
  // The prompt ends without a line feed, so it is flushed to be visible before the read blocks.
  out << "Your answer: " << std::flush;
  std::string line;
  // A last line without its line feed counts as a failed read, like end of input.
  if (!std::getline(*in_, line) || in_->eof()) {
    return base::Fail("EOF", base::ErrorKind::kUnexpectedEof);
  }
  return MapAnswerToOptions(line, options, allow_multiple);
}

}  // namespace engine::provider
