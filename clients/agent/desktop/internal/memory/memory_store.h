// The skeleton every memory store is built on: the file's StoreDatabase, the
// options (with the system clock and random source where they have none) and
// closing. A store derives from MemoryStore, adds the operations on its
// records, and is made by its factory through StoreOpener.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_MEMORY_STORE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_MEMORY_STORE_H_

#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "base/error/error.h"
#include "base/sqlite/database.h"
#include "clients/agent/desktop/internal/memory/store_database.h"

namespace desktop::memory {

class MemoryStore {
 public:
  MemoryStore(const MemoryStore&) = delete;
  MemoryStore& operator=(const MemoryStore&) = delete;

  // Waits for the running operations, then closes the file; closing twice is
  // no error.
  base::Status Close();

 protected:
  MemoryStore(std::unique_ptr<base::sqlite::Database> db, StoreOptions options);
  // A destructor has no one to tell; owners who care call Close first.
  ~MemoryStore();

  StoreDatabase db_;
  const StoreOptions options_;
};

// Makes a store of its file, opened, checked and migrated by `migrate` as
// OpenStoreDatabase does. A store keeps its constructor, which takes the open
// file and the options, private and names StoreOpener a friend.
class StoreOpener {
 public:
  template <typename Store>
  static base::Result<std::unique_ptr<Store>> Open(
      const std::filesystem::path& path, StoreOptions options,
      const std::function<base::Status(base::sqlite::Connection&)>& migrate) {
    ASSIGN_OR_RETURN(std::unique_ptr<base::sqlite::Database> db,
                     OpenStoreDatabase(path, options.busy_timeout, migrate));
    return std::unique_ptr<Store>(new Store(std::move(db), std::move(options)));
  }
};

}  // namespace desktop::memory

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_MEMORY_STORE_H_
