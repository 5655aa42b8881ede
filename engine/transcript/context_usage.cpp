// The context figure: how many tokens a session's visible conversation fills.
#include <unordered_map>

#include "base/sqlite/database.h"
#include "engine/transcript/store.h"
#include "engine/transcript/time_text.h"
#include "engine/types/conversation.h"
#include "engine/types/estimate.h"

namespace engine::transcript {

namespace {

// The token counts reported for one message row, with the row's creation time, which is compared
// with the time of the compaction.
struct UsageFact {
  int64_t input = 0;
  int64_t output = 0;
  Time created;
};

}  // namespace

// Looks backwards for the newest visible message with usable reported usage, takes its input plus
// output and adds estimates for the messages after it. With 900 in, 100 out and later messages
// estimated at 30 and 20, the figure is 1050. Without such a message everything is estimated. A
// closed store or a failed load gives an empty figure, not an error.
ContextFigure Store::ContextUsage(std::string_view session_id) {
  std::shared_lock life(life_mu_);
  if (!db_) return {};
  auto conn = db_->Lock();
  auto loaded = LoadWithSeqsOn(*conn, session_id);
  if (!loaded) {
    Warn("transcript: context usage load failed", session_id, loaded.error());
    return {};
  }
  const std::vector<types::Message>& messages = loaded->messages;
  if (messages.empty()) return {};

  std::unordered_map<int64_t, UsageFact> facts;
  // Append writes both counts as 0, so this picks only rows that were given usage later.
  auto stmt = conn->Prepare(
      "SELECT seq, usage_input, usage_output, created_at FROM messages "
      "WHERE session_id = ? AND (usage_input > 0 OR usage_output > 0)");
  if (!stmt) {
    Warn("transcript: usage facts query failed", session_id, stmt.error());
  } else {
    stmt->Bind(1, session_id);
    while (true) {
      auto row = stmt->Step();
      if (!row.has_value()) {
        // Not fatal: the facts read so far are still used, and without them the figure is
        // estimated.
        Warn("transcript: usage facts query failed", session_id, row.error());
        break;
      }
      if (!*row) break;
      facts[stmt->Int64(0)] = UsageFact{stmt->Int64(1), stmt->Int64(2), ParseTime(stmt->Text(3))};
    }
  }

  // Usage reported before the latest compaction measured a longer
  // conversation than the visible one.
  Time compacted = types::kZeroTime;
  if (auto record = LoadCompactionOn(*conn, session_id); record && *record) {
    compacted = (*record)->created_at;
  }

  const std::vector<int64_t>& seqs = loaded->seqs;
  for (size_t i = messages.size(); i-- > 0;) {
    if (seqs[i] == -1) continue;  // the summary
    auto fact = facts.find(seqs[i]);
    if (fact == facts.end()) continue;
    if (compacted != types::kZeroTime && fact->second.created <= compacted) continue;
    // The flag is set to true only here, where the figure rests on reported usage.
    ContextFigure figure{fact->second.input + fact->second.output, true};
    for (size_t j = i + 1; j < messages.size(); ++j)
      figure.tokens += types::CappedMessageTokens(messages[j]);
    return figure;
  }
  ContextFigure figure;
  // Counted as the model gets them: a long message shortened to the soft cap.
  for (const types::Message& message : messages)
    figure.tokens += types::CappedMessageTokens(message);
  return figure;
}

}  // namespace engine::transcript
