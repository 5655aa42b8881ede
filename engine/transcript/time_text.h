// How the transcript file stores times: RFC 3339 to the second, in local
// time with its numeric offset.
#ifndef ENGINE_TRANSCRIPT_TIME_TEXT_H_
#define ENGINE_TRANSCRIPT_TIME_TEXT_H_

#include <string>
#include <string_view>

#include "engine/types/types.h"

namespace engine::transcript {

std::string FormatTime(types::Time time);
// The zero time when the text does not parse.
types::Time ParseTime(std::string_view text);

}  // namespace engine::transcript

#endif  // ENGINE_TRANSCRIPT_TIME_TEXT_H_
