/*
 * Takes over the opened database, completes the options with system defaults, and closes the file
 * on destruction, dropping any error.
 */
#include "clients/agent/desktop/internal/memory/memory_store.h"

namespace desktop::memory {

MemoryStore::MemoryStore(std::unique_ptr<base::sqlite::Database> db, StoreOptions options)
    : db_(std::move(db)), options_(WithSystemDefaults(std::move(options))) {}

MemoryStore::~MemoryStore() { Close().IgnoreError(); }

base::Status MemoryStore::Close() { return db_.Close(); }

}  // namespace desktop::memory
