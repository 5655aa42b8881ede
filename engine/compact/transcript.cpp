/*
 * Turns messages into labelled plain text for the summarizer and cuts texts down to a token
 * budget. RenderTranscript first maps call ids to tool names, then renders and estimates each
 * message, and finally picks from the newest back what fits. Limits per message count code points,
 * while the transcript and summary limits count estimated tokens.
 */
#include "engine/compact/transcript.h"

#include <fmt/core.h>

#include <vector>

#include "base/text/trim.h"
#include "base/text/truncate.h"
#include "base/text/utf8.h"
#include "engine/types/estimate.h"

namespace engine::compact {
namespace {

constexpr char kNothing[] = "(nothing to summarize)";

// The limit applies to the text alone; the truncation mark comes on top of it.
std::string TruncateRunes(std::string_view text, int64_t n) {
  if (static_cast<int64_t>(base::text::RuneCount(text)) <= n) return std::string(text);
  return std::string(base::text::TruncateToRunes(text, static_cast<size_t>(n))) +
         "\n[... truncated ...]";
}

struct Rendering {
  std::string text;
  int64_t estimate;
};

}  // namespace

std::string RenderMessage(const types::Message& m,
                          const std::map<std::string, std::string>& tool_names) {
  if (m.role == types::kRoleUser) {
    return "[user]\n" + TruncateRunes(m.content, kMaxRenderedContentRunes);
  }
  if (m.role == types::kRoleSystem) {
    return "[system]\n" + TruncateRunes(m.content, kMaxRenderedContentRunes);
  }
  if (m.role == types::kRoleTool) {
    auto it = tool_names.find(m.tool_call_id);
    // A result whose call is not among the messages is labelled with the raw call id.
    const std::string& name = it != tool_names.end() ? it->second : m.tool_call_id;
    return fmt::format("[tool result of {}]\n{}", name,
                       TruncateRunes(m.content, kMaxRenderedContentRunes));
  }
  if (m.role == types::kRoleAssistant) {
    std::string out = "[assistant]";
    if (!m.content.empty()) out += "\n" + TruncateRunes(m.content, kMaxRenderedContentRunes);
    if (!m.reasoning_content.empty()) out += "\n(thinking omitted)";
    for (const types::ToolCall& call : m.tool_calls) {
      out += fmt::format("\n-> tool_call {}({})", call.name,
                         TruncateRunes(call.input, kMaxRenderedToolInputRunes));
    }
    return out;
  }
  // RenderTranscript skips messages that render to nothing, so such a role takes no budget and is
  // not counted as omitted.
  return "";
}

bool IsCompactionNotice(const types::Message& m) {
  if (m.role != types::kRoleUser) return false;
  std::string_view t = base::text::TrimSpace(m.content);
  return t.starts_with("[COMPACTED]") || t.starts_with("[Context compacted");
}

std::string RenderTranscript(std::span<const types::Message> messages, int64_t budget) {
  if (messages.empty()) return kNothing;
  std::map<std::string, std::string> tool_names;
  for (const types::Message& m : messages) {
    for (const types::ToolCall& call : m.tool_calls) {
      if (!call.id.empty()) tool_names[call.id] = call.name;
    }
  }
  std::vector<Rendering> renderings;
  bool head_is_notice = false;
  for (const types::Message& m : messages) {
    std::string text = RenderMessage(m, tool_names);
    if (base::text::TrimSpace(text).empty()) continue;
    // Tested before the push, so only the first message that renders can be the head notice.
    if (renderings.empty()) head_is_notice = IsCompactionNotice(m);
    int64_t estimate = types::EstimateTokens(text);
    renderings.push_back({std::move(text), estimate});
  }
  if (renderings.empty()) return kNothing;

  const int64_t n = static_cast<int64_t>(renderings.size());
  const int64_t head = head_is_notice ? 1 : 0;
  int64_t sum = head == 1 ? renderings[0].estimate : 0;
  // Walk from the newest candidate back; the oldest candidate is never
  // compared with the budget: it is written whenever all newer ones fit.
  int64_t chosen = head;
  // Estimates 5, 4, 3 without a notice and a budget of 6: 3 fits, 3 + 4 = 7 does not, so chosen is
  // 2 and two messages are omitted. The walk stops at the first misfit, even if an older, smaller
  // message would still fit.
  for (int64_t i = n - 1; i > head; --i) {
    sum += renderings[i].estimate;
    if (sum > budget) {
      chosen = i + 1;
      break;
    }
  }
  const int64_t omitted = chosen - head;

  std::string out;
  if (omitted > 0) {
    out += fmt::format(
        "({} older message(s) omitted from this transcript to fit the summarizer budget)\n\n",
        omitted);
  }
  if (head == 1) {
    out += renderings[0].text + "\n\n";
    if (n > 1) out += "...\n\n";
  }
  for (int64_t i = chosen; i < n; ++i) out += renderings[i].text + "\n\n";
  return out;
}

std::string TruncateToTokenBudget(std::string_view text, int64_t budget) {
  if (budget <= 0 || types::EstimateTokens(text) <= budget) return std::string(text);
  // Byte offset just after each code point.
  std::vector<size_t> ends;
  for (size_t pos = 0; pos < text.size();) {
    pos += base::text::DecodeRune(text.substr(pos)).size;
    ends.push_back(pos);
  }
  // Binary search over the number of code points kept, relying on estimates that do not fall as
  // the prefix grows. Five one-token code points and a budget of 2: mid 3 is too much, high
  // becomes 2, mid 2 fits and the search ends there.
  size_t low = 1, high = ends.size();
  while (low < high) {
    // Rounded up because low = mid would otherwise loop forever once high is low + 1.
    size_t mid = (low + high + 1) / 2;
    if (types::EstimateTokens(text.substr(0, ends[mid - 1])) > budget) {
      high = mid - 1;
    } else {
      low = mid;
    }
  }
  return std::string(text.substr(0, ends[low - 1])) + "\n[... summary truncated ...]";
}

}  // namespace engine::compact
