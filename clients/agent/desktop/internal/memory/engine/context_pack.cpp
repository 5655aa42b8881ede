#include "clients/agent/desktop/internal/memory/engine/context_pack.h"

#include <fmt/core.h>

#include "base/text/truncate.h"

namespace desktop::memory {

namespace {

constexpr size_t kEpisodeContentBytes = 200;

// Appends pieces while they fit; the first one that does not is cut at a
// character boundary and marked, and ends the block.
class BudgetBuffer {
 public:
  explicit BudgetBuffer(size_t budget) : budget_(budget) {}

  void Append(std::string_view piece) {
    if (full_) return;
    if (text_.size() + piece.size() <= budget_) {
      text_.append(piece);
      return;
    }
    full_ = true;
    if (budget_ > text_.size()) {
      text_.append(base::text::TruncateToBytes(piece, budget_ - text_.size()));
      text_.append(kTruncatedMarker);
    }
  }

  std::string Take() { return std::move(text_); }

 private:
  const size_t budget_;
  std::string text_;
  bool full_ = false;
};

}  // namespace

std::string Sentence(const Fact& fact) {
  return fmt::format("[{}] {} {} {}", fact.category, fact.subject, fact.predicate, fact.object);
}

std::string TruncateWithEllipsis(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::string out(base::text::TruncateToBytes(text, max_bytes));
  out.append("...");
  return out;
}

std::string ContextPack::Render(int budget) const {
  if (budget <= 0) return "";
  BudgetBuffer buf(static_cast<size_t>(budget));
  if (!facts.empty()) {
    buf.Append("## Relevant Facts\n");
    for (const Fact& f : facts) buf.Append("- " + Sentence(f) + "\n");
    buf.Append("\n");
  }
  if (!episodes.empty()) {
    buf.Append("## Past Events\n");
    for (const Episode& e : episodes) {
      buf.Append(fmt::format("- {}: {}\n", e.title,
                             TruncateWithEllipsis(e.content, kEpisodeContentBytes)));
    }
    buf.Append("\n");
  }
  if (!procedures.empty()) {
    buf.Append("## Reusable Workflows\n");
    for (const Procedure& p : procedures) {
      buf.Append(fmt::format("- {}: {}\n", p.name, p.description));
    }
    buf.Append("\n");
  }
  if (!user_prefix.empty()) buf.Append("## User Context\n" + user_prefix + "\n\n");
  return buf.Take();
}

}  // namespace desktop::memory
