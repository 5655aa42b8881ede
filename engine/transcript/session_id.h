// Session ids: "sess_", the creation time in Unix nanoseconds, "-" and eight
// lower-case hexadecimal digits from four random bytes.
#ifndef ENGINE_TRANSCRIPT_SESSION_ID_H_
#define ENGINE_TRANSCRIPT_SESSION_ID_H_

#include <array>
#include <cstdint>
#include <string>

#include "engine/types/types.h"

namespace engine::transcript {

std::string MakeSessionId(types::Time created, const std::array<uint8_t, 4>& random);

}  // namespace engine::transcript

#endif  // ENGINE_TRANSCRIPT_SESSION_ID_H_
