/*
 * Computes a word's next schedule from plain numbers, keeping no state. A caller gets the
 * retrievability first and passes it to NextStability, whose result gives the interval.
 */
#include "pkg/fsrs/fsrs.h"

#include <algorithm>
#include <cmath>

namespace fsrs {
namespace {

// The curve's factor: 0.9 ^ (1 / decay) - 1 with decay -0.5, so that R(S, S)
// is exactly 0.9.
constexpr double kFactor = 19.0 / 81.0;
constexpr double kDecay = -0.5;

}  // namespace

double Clamp(double x, double low, double high) {
  if (x < low) return low;
  if (x > high) return high;
  return x;
}

double Retrievability(double stability, double elapsed_days) {
  // Also keeps pow from a negative base, which a large negative time would give and which yields
  // NaN.
  if (elapsed_days <= 0) return 1;
  const double s = std::max(stability, kMinStability);
  return std::pow(1 + kFactor * elapsed_days / s, kDecay);
}

double NextStability(bool remembered, double stability, double r) {
  if (r < 0 || r > 1) r = Retrievability(stability, stability);
  // With S 2 and R 0.9, remembered gives 2 * 1.12 = 2.24 and forgotten 2 * 0.539 = 1.078.
  const double next = remembered ? stability * (1 + 1.2 * (1 - r)) : stability * (0.21 * r + 0.35);
  return Clamp(next, kMinStability, kMaxStability);
}

double NextDifficulty(double difficulty, bool remembered) {
  if (difficulty <= 0) difficulty = kDefaultDifficulty;
  const double next = remembered ? difficulty - 0.2 : difficulty + 0.8;
  return Clamp(next, kMinDifficulty, kMaxDifficulty);
}

double NextIntervalDays(double stability) { return Clamp(stability, kMinStability, kMaxStability); }

}  // namespace fsrs
