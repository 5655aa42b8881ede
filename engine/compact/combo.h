// Combo: runs the primary strategy when it asks to, then the fallback when
// the primary failed or the fallback still asks to. The primary's result is
// reported when it succeeded with an anchorable result, even when the
// fallback changed the conversation afterwards.
#ifndef ENGINE_COMPACT_COMBO_H_
#define ENGINE_COMPACT_COMBO_H_

#include <memory>

#include "engine/compact/strategy.h"

namespace engine::compact {

class Combo : public Strategy {
 public:
  // Either member may be absent.
  Combo(std::shared_ptr<Strategy> primary, std::shared_ptr<Strategy> fallback)
      : primary_(std::move(primary)), fallback_(std::move(fallback)) {}

  // Fails with the fallback's error, or "compact: primary failed (...) and
  // fallback failed: ..." when both failed.
  base::Result<Result> Compact(const base::Context& ctx, types::Conversation* conv) override;
  bool ShouldCompact(const types::Conversation* conv) const override;

  const Strategy* primary() const { return primary_.get(); }
  const Strategy* fallback() const { return fallback_.get(); }

 private:
  std::shared_ptr<Strategy> primary_;
  std::shared_ptr<Strategy> fallback_;
};

}  // namespace engine::compact

#endif  // ENGINE_COMPACT_COMBO_H_
