// SQL text that the program itself wrote.
//
// Every statement is prepared from an Sql, and an Sql can only be made from a
// string literal (its constructor is consteval), so outside text can never
// become SQL: values always travel as positional "?" parameters.
#ifndef BASE_SQLITE_SQL_H_
#define BASE_SQLITE_SQL_H_

#include <string_view>

namespace base::sqlite {

class Sql {
 public:
  consteval Sql(const char* text) : text_(text) {}  // NOLINT: implicit from literals on purpose

  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

}  // namespace base::sqlite

#endif  // BASE_SQLITE_SQL_H_
