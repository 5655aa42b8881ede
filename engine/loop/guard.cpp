/*
 * Tells an abort from other errors by an attached mark, not its text.
 */
#include "engine/loop/guard.h"

namespace engine::loop {

base::Error ErrAbortRun() { return base::Error(kErrAbortRunText).WithDetail(AbortRunMark{}); }

bool IsAbortRun(const base::Error& error) { return error.Find<AbortRunMark>() != nullptr; }

}  // namespace engine::loop
