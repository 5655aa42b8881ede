// The vocabulary schedule's arithmetic, shared by the desktop's vocabulary
// store and the platform's server so that both compute the same due times.
//
// The forgetting curve is the power curve of FSRS-4.5 (decay -0.5, factor
// 19/81), under which recall probability is exactly 0.9 when the elapsed time
// equals the stability. The stability and difficulty updates are simpler than
// FSRS's own: the word's difficulty never enters the stability.
// Times are in days; every function is pure.
#ifndef PKG_FSRS_FSRS_H_
#define PKG_FSRS_FSRS_H_

namespace fsrs {

inline constexpr double kMinStability = 0.5;
inline constexpr double kMaxStability = 365;
inline constexpr double kMinDifficulty = 1;
inline constexpr double kMaxDifficulty = 10;
inline constexpr double kDefaultDifficulty = 5;

// The probability of recall `elapsed_days` after the last review of a word of
// stability `stability` (days): 1 when no time has passed (or the clock went
// back), else (1 + 19/81 * t / max(S, 0.5)) ^ -0.5.
double Retrievability(double stability, double elapsed_days);

// The stability after a graded review at retrievability `r`. An `r` outside
// [0, 1] is replaced by Retrievability(S, S). Remembered: S * (1 + 1.2 (1 - R));
// forgotten: S * (0.21 R + 0.35); clamped to [0.5, 365].
double NextStability(bool remembered, double stability, double r);

// The difficulty after a graded review: a difficulty of 0 or less counts as
// 5; remembered subtracts 0.2, forgotten adds 0.8; clamped to [1, 10].
double NextDifficulty(double difficulty, bool remembered);

// Days until the next review: the stability clamped to [0.5, 365], the moment
// the retrievability falls to 0.9.
double NextIntervalDays(double stability);

// `low` when x is below it, `high` when above, else x.
double Clamp(double x, double low, double high);

}  // namespace fsrs

#endif  // PKG_FSRS_FSRS_H_
