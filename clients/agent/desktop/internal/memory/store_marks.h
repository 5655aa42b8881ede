// Marks an indexed store keeps in its own file (the table `store_marks`) to
// say that one of its mending passes would find nothing to do, so that an
// open or a keying can skip a pass that reads every record.
//
// A mark is written in the transaction that leaves the file in its state,
// and removed in the transaction of any write that leaves the file otherwise
// (a record kept without its full-text row, a sealed value indexed in the
// clear); a kill at any point leaves either the mark with its state or no
// mark. A mark holds the file's schema cookie: a change of the schema (a
// migration, another program's table or trigger, a VACUUM, which may
// renumber the records) makes it stale. A change to what a pass mends
// renames its mark, so files marked under the earlier rules are gone over
// again.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_STORE_MARKS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_STORE_MARKS_H_

#include <string_view>

#include "base/error/error.h"
#include "base/sqlite/connection.h"

namespace desktop::memory {

enum class StoreMark {
  // Every record has its one full-text row and every row its record (for
  // facts: under the fact's rowid).
  kMended,
  // Every full-text row of a value stored sealed holds digests only.
  kDigested,
};

// Creates the marks' table when it is missing.
base::Status CreateMarkTable(base::sqlite::Connection& conn);

// True when the file carries the mark under its current schema. False also
// when the mark cannot be read: the pass then runs and meets what is wrong.
bool HasMark(base::sqlite::Connection& conn, StoreMark mark);

// Run inside the transaction that leaves the file in the mark's state, or
// leaves it otherwise.
base::Status SetMark(base::sqlite::Connection& conn, StoreMark mark);
base::Status ClearMark(base::sqlite::Connection& conn, StoreMark mark);

// True when a stored value is one the keying pass would take for sealed
// (its select matches the prefix in any letter case).
bool StoredAsSealed(std::string_view stored);

}  // namespace desktop::memory

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_STORE_MARKS_H_
