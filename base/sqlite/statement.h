// A prepared statement with positional parameters, owned for its lifetime.
//
// Parameters are bound by position only ("?" in the text, counted from 1).
// A Statement is used by the thread that holds its connection (see
// Database::Lock) and must not outlive that lock. Destroying it finalises the
// statement, or resets it for reuse when it came from the connection's cache.
#ifndef BASE_SQLITE_STATEMENT_H_
#define BASE_SQLITE_STATEMENT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace base::sqlite {

class Connection;

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds the value of the index-th "?" (from 1). A failure is kept and
  // returned by the next Step.
  Statement& Bind(int index, int64_t value);
  Statement& Bind(int index, int value) { return Bind(index, static_cast<int64_t>(value)); }
  Statement& Bind(int index, double value);
  Statement& Bind(int index, std::string_view text);
  Statement& Bind(int index, const char* text) { return Bind(index, std::string_view(text)); }
  Statement& Bind(int index, const std::string& text) {
    return Bind(index, std::string_view(text));
  }
  Statement& Bind(int index, std::nullptr_t);
  template <typename T>
  Statement& Bind(int index, const std::optional<T>& value) {
    if (value) return Bind(index, *value);
    return Bind(index, nullptr);
  }

  // Binds the arguments to parameters 1, 2, ... in order.
  template <typename... Args>
  Statement& BindAll(const Args&... args) {
    int index = 0;
    (Bind(++index, args), ...);
    return *this;
  }

  // Advances: true when a row is ready to read, false when the statement is done.
  Result<bool> Step();
  // Steps until done, for statements that return no rows of interest.
  Status Run();
  // Makes the statement ready to run again with new bindings.
  void Reset();

  int ColumnCount() const;
  bool IsNull(int column) const;
  int64_t Int64(int column) const;
  double Double(int column) const;
  // NULL reads as the empty text.
  std::string Text(int column) const;
  // The column's bytes as stored, without a copy; valid until the next Step,
  // Reset or read of the same column in another type. NULL reads as empty.
  std::string_view BlobView(int column) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt, Connection* cache_owner)
      : db_(db), stmt_(stmt), cache_owner_(cache_owner) {}
  void Release();
  void KeepBindError(int rc);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  Connection* cache_owner_ = nullptr;  // set when the statement returns to a cache
  std::optional<Error> bind_error_;
};

}  // namespace base::sqlite

#endif  // BASE_SQLITE_STATEMENT_H_
