/*
 * Checks how errors keep their text, kind, cause and detail when wrapped, and how the macros carry
 * them out of a function. Small helpers that halve numbers give the macros something to fail on:
 * Half makes the error, and its callers pass it on with or without context. Static assertions
 * cover which Results can be tested as a condition.
 */
#include "base/error/error.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace base {
namespace {

struct StatusDetail {
  int status = 0;
};

Result<int> Half(int n) {
  // Comparing with 0 rather than 1 catches negative odd numbers too, as -3 % 2 is -1.
  if (n % 2 != 0) return Fail(fmt::format("odd number: {}", n), ErrorKind::kInvalidArgument);
  return n / 2;
}

// 8 gives 4 and then 2; 6 gives 3, so the second Half fails and its error is returned unchanged.
Result<int> Quarter(int n) {
  ASSIGN_OR_RETURN(int half, Half(n));
  ASSIGN_OR_RETURN(int quarter, Half(half));
  return quarter;
}

Status CheckEven(int n) {
  RETURN_IF_ERROR(Half(n));
  return Ok();
}

TEST(ErrorTest, WrapWritesContextColonCauseAndKeepsChain) {
  Error inner = Error("connection refused", ErrorKind::kNetwork).WithDetail(StatusDetail{503});
  Error outer = Error::Wrap("failed to send request", inner);
  Error top = Error::Wrap("round 1", outer);
  EXPECT_EQ(top.message(), "round 1: failed to send request: connection refused");
  EXPECT_TRUE(top.Is(ErrorKind::kNetwork));
  EXPECT_FALSE(top.Is(ErrorKind::kCanceled));
  // Wrap copies the kind outwards but not the detail, so Find has to follow two causes to reach
  // the StatusDetail.
  ASSERT_NE(top.Find<StatusDetail>(), nullptr);
  EXPECT_EQ(top.Find<StatusDetail>()->status, 503);
  EXPECT_EQ(top.Find<int>(), nullptr);
}

TEST(ErrorTest, WithCauseKeepsOwnText) {
  Error e = Error::WithCause("HTTP 503", Error("reset", ErrorKind::kNetwork));
  EXPECT_EQ(e.message(), "HTTP 503");
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->message(), "reset");
  // The outer kind stays kUnknown here, so the match comes from the cause.
  EXPECT_TRUE(e.Is(ErrorKind::kNetwork));
}

TEST(ErrorTest, MacrosPropagateTheFirstError) {
  EXPECT_EQ(Quarter(8).value(), 2);
  ASSERT_FALSE(Quarter(6).has_value());
  EXPECT_EQ(Quarter(6).error().message(), "odd number: 3");
  EXPECT_TRUE(CheckEven(4).has_value());
  EXPECT_EQ(CheckEven(5).error().kind(), ErrorKind::kInvalidArgument);
}

Result<int> QuarterWithContext(int n) {
  ASSIGN_OR_RETURN(int half, Half(n), "first half");
  // The context is formatted only on failure, and the temporary string lives until ReturnError has
  // built the wrapped error from it.
  ASSIGN_OR_RETURN(int quarter, Half(half), fmt::format("half of {}", half));
  return quarter;
}

Status CheckEvenWithContext(int n) {
  RETURN_IF_ERROR(Half(n), "check");
  return Ok();
}

TEST(ErrorTest, MacroContextWrapsTheErrorAndKeepsItsKind) {
  EXPECT_EQ(QuarterWithContext(8).value(), 2);
  Result<int> odd = QuarterWithContext(5);
  ASSERT_FALSE(odd.has_value());
  EXPECT_EQ(odd.error().message(), "first half: odd number: 5");
  EXPECT_TRUE(odd.error().Is(ErrorKind::kInvalidArgument));
  EXPECT_EQ(QuarterWithContext(6).error().message(), "half of 3: odd number: 3");
  EXPECT_EQ(CheckEvenWithContext(7).error().message(), "check: odd number: 7");
}

// A Result<bool> holding false is a value: it must be read, never tested as
// a condition, so the two cannot be confused.
static_assert(!std::is_constructible_v<bool, Result<bool>>);
// Other Results keep the explicit conversion, so they can stand directly in an if.
static_assert(std::is_constructible_v<bool, Result<int>>);
static_assert(std::is_constructible_v<bool, Status>);

TEST(ErrorTest, ResultConvertsFromAPlainExpected) {
  std::expected<int, Error> plain = 4;
  // A named expected is copied through the const Base& constructor; the temporary used for
  // `failed` is moved instead.
  Result<int> converted = plain;
  EXPECT_EQ(converted.value(), 4);
  Result<int> failed = std::expected<int, Error>(std::unexpected(Error("gone")));
  EXPECT_EQ(failed.error().message(), "gone");
}

TEST(ErrorTest, CanceledCoversDeadline) {
  // Wrap passes the deadline kind to the outer error, and IsCanceled accepts it as well as
  // kCanceled.
  EXPECT_TRUE(Error::Wrap("x", Error("deadline", ErrorKind::kDeadlineExceeded)).IsCanceled());
  EXPECT_TRUE(Error("canceled", ErrorKind::kCanceled).IsCanceled());
  EXPECT_FALSE(Error("other").IsCanceled());
}

}  // namespace
}  // namespace base
