// How a command's output is cut and how failure texts are joined in a Result.
#ifndef ENGINE_SHELL_OUTPUT_H_
#define ENGINE_SHELL_OUTPUT_H_

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace engine::shell {

inline constexpr size_t kOutputLimit = 32768;
inline constexpr size_t kOutputHead = 24576;
inline constexpr std::string_view kTruncationNotice = "\n[... output truncated ...]\n";

// A text of at most kOutputLimit bytes stays as it is; a longer one becomes its
// head (at most kOutputHead bytes), the notice and its tail, together exactly
// filling the limit less what the character boundaries take: neither cut
// splits a UTF-8 character.
std::string TruncateOutput(std::string_view text);

// Trims white space from both ends of each part, drops the empty ones and
// joins the rest with "; ".
std::string JoinNonEmpty(std::initializer_list<std::string_view> parts);

}  // namespace engine::shell

#endif  // ENGINE_SHELL_OUTPUT_H_
