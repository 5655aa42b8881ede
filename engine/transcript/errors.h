// Errors shared by the transcript store's files.
#ifndef ENGINE_TRANSCRIPT_ERRORS_H_
#define ENGINE_TRANSCRIPT_ERRORS_H_

#include "base/error/error.h"

namespace engine::transcript {

// "transcript: store closed": every operation after Close.
inline base::Error StoreClosed() { return base::Error("transcript: store closed"); }

}  // namespace engine::transcript

#endif  // ENGINE_TRANSCRIPT_ERRORS_H_
