/*
 * Chains two compaction strategies over one conversation and decides whose result or error the
 * caller sees. Both work in turn on the same conversation object, so the fallback is asked, and
 * runs, on what the primary left behind. The low watermark of such a chain is worked out by
 * walking its members, nested chains included.
 */
#include "engine/compact/combo.h"

#include <cxxabi.h>
#include <fmt/core.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "base/log/log.h"
#include "engine/compact/summarize.h"
#include "engine/compact/trim.h"

namespace engine::compact {
namespace {

// __cxa_demangle allocates its buffer with malloc, hence std::free as the deleter; when demangling
// fails, the mangled name is returned instead.
std::string TypeName(const Strategy& s) {
  const char* mangled = typeid(s).name();
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

}  // namespace

bool Combo::ShouldCompact(const types::Conversation* conv) const {
  if (primary_ && primary_->ShouldCompact(conv)) return true;
  return fallback_ && fallback_->ShouldCompact(conv);
}

base::Result<Result> Combo::Compact(const base::Context& ctx, types::Conversation* conv) {
  Result primary_result;
  std::optional<base::Error> primary_error;
  if (primary_ && primary_->ShouldCompact(conv)) {
    base::Result<Result> r = primary_->Compact(ctx, conv);
    if (r) {
      primary_result = std::move(*r);
    } else {
      primary_error = r.error();
      base::log::Warnf("compact: primary strategy failed; falling back strategy={} err={}",
                       TypeName(*primary_), primary_error->message());
    }
  }
  if (!fallback_) {
    if (primary_error) return base::Fail(*primary_error);
    return primary_result;
  }
  // After a failed primary this question is skipped, so the fallback runs even if it would not
  // have asked. A primary that did not run counts as no failure.
  if (!primary_error && !fallback_->ShouldCompact(conv)) return primary_result;

  base::Result<Result> fallback_result = fallback_->Compact(ctx, conv);
  if (!fallback_result) {
    if (primary_error) {
      return base::Fail(base::Error::WithCause(
          fmt::format("compact: primary failed ({}) and fallback failed: {}",
                      primary_error->message(), fallback_result.error().message()),
          fallback_result.error()));
    }
    return base::Fail(fallback_result.error());
  }
  if (!primary_error && primary_result.anchorable) return primary_result;
  return std::move(*fallback_result);
}

// The lowest member value wins, so a chain of 80 and 70 gives 70, and wrapping that chain in
// another with no fallback still gives 70.
int64_t LowWatermarkPercent(const Strategy* strategy) {
  if (strategy == nullptr) return kDefaultLowWatermarkPercent;
  if (auto* s = dynamic_cast<const Summarize*>(strategy)) return s->LowWatermarkPercent();
  if (auto* t = dynamic_cast<const Trim*>(strategy)) return t->LowWatermarkPercent();
  if (auto* c = dynamic_cast<const Combo*>(strategy)) {
    std::optional<int64_t> lowest;
    for (const Strategy* member : {c->primary(), c->fallback()}) {
      if (member == nullptr) continue;
      int64_t p = LowWatermarkPercent(member);
      lowest = lowest ? std::min(*lowest, p) : p;
    }
    return lowest.value_or(kDefaultLowWatermarkPercent);
  }
  return kDefaultLowWatermarkPercent;
}

}  // namespace engine::compact
