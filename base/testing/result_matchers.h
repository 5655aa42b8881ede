// GoogleMock matchers for base::Result and base::Status, so a failed check
// prints the error's text:
//
//   EXPECT_THAT(store.Put(x), IsOk());
//   ASSERT_THAT(store.Get(id), HasValue(Field(&Row::name, "a")));
//   EXPECT_THAT(store.Get("missing"), HasKind(base::ErrorKind::kNotFound));
#ifndef BASE_TESTING_RESULT_MATCHERS_H_
#define BASE_TESTING_RESULT_MATCHERS_H_

#include <gmock/gmock.h>

#include <ostream>
#include <string>

#include "base/error/error.h"

namespace base {

// Lets GoogleTest print an Error in failure messages.
inline void PrintTo(const Error& error, std::ostream* os) { *os << '"' << error.message() << '"'; }

namespace testing {

// The Result or Status holds a value (any value).
MATCHER(IsOk, negation ? "is an error" : "is ok") {
  if (arg.has_value()) return true;
  *result_listener << "which failed with \"" << arg.error().message() << "\"";
  return false;
}

// The Result holds a value that `inner` matches.
MATCHER_P(HasValue, inner, negation ? "fails or holds another value" : "holds a matching value") {
  if (!arg.has_value()) {
    *result_listener << "which failed with \"" << arg.error().message() << "\"";
    return false;
  }
  return ::testing::ExplainMatchResult(inner, *arg, result_listener);
}

// The Result or Status failed with an error of `kind` anywhere in its chain.
MATCHER_P(HasKind, kind, std::string(negation ? "is not" : "is") + " an error of the given kind") {
  if (arg.has_value()) {
    *result_listener << "which holds a value";
    return false;
  }
  if (arg.error().Is(kind)) return true;
  *result_listener << "which failed with \"" << arg.error().message() << "\" of another kind";
  return false;
}

}  // namespace testing
}  // namespace base

#endif  // BASE_TESTING_RESULT_MATCHERS_H_
