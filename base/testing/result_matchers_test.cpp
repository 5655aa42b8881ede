#include "base/testing/result_matchers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace base::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The text a matcher gives for `value`, empty when it matches.
template <typename M, typename T>
std::string Explain(const M& matcher, const T& value) {
  ::testing::StringMatchResultListener listener;
  if (::testing::ExplainMatchResult(matcher, value, &listener)) return "";
  return listener.str();
}

TEST(ResultMatchersTest, IsOkAcceptsValuesAndShowsTheErrorOtherwise) {
  EXPECT_THAT(Status(Ok()), IsOk());
  EXPECT_THAT(Result<int>(3), IsOk());
  Status failed = Fail("disk full", ErrorKind::kIo);
  EXPECT_THAT(failed, Not(IsOk()));
  EXPECT_THAT(Explain(IsOk(), failed), HasSubstr("disk full"));
}

TEST(ResultMatchersTest, HasValueMatchesTheValueInside) {
  Result<std::string> name = std::string("ada");
  EXPECT_THAT(name, HasValue("ada"));
  EXPECT_THAT(name, Not(HasValue("bob")));
  EXPECT_THAT(name, HasValue(HasSubstr("d")));
  Result<std::string> failed = Fail("no such user");
  EXPECT_THAT(failed, Not(HasValue("ada")));
  EXPECT_THAT(Explain(HasValue("ada"), failed), HasSubstr("no such user"));
  // A Result<bool> holding false is a value, not a failure.
  EXPECT_THAT(Result<bool>(false), HasValue(false));
}

TEST(ResultMatchersTest, HasKindLooksThroughTheCauseChain) {
  Status wrapped = Fail(Error::Wrap("load", Error("gone", ErrorKind::kNotFound)));
  EXPECT_THAT(wrapped, HasKind(ErrorKind::kNotFound));
  EXPECT_THAT(wrapped, Not(HasKind(ErrorKind::kIo)));
  EXPECT_THAT(Status(Ok()), Not(HasKind(ErrorKind::kNotFound)));
  EXPECT_THAT(Explain(HasKind(ErrorKind::kIo), wrapped), HasSubstr("load: gone"));
}

}  // namespace
}  // namespace base::testing
