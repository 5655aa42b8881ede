// Keeps the chat-history file free of messages whose session is gone.
#ifndef ENGINE_TRANSCRIPT_ORPHANS_H_
#define ENGINE_TRANSCRIPT_ORPHANS_H_

#include "base/error/error.h"
#include "base/sqlite/connection.h"

namespace engine::transcript {

// Run when a file opens, after its tables are made. A file that carries the
// guards (schema.h) has been swept and kept whole since, and is left as it
// is; any other is swept and given the guards in one transaction, so that a
// kill leaves either both or neither.
base::Status KeepMessagesWithTheirSessions(base::sqlite::Connection& conn);

}  // namespace engine::transcript

#endif  // ENGINE_TRANSCRIPT_ORPHANS_H_
