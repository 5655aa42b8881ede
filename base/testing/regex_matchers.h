// A GoogleMock matcher for whole strings against an ECMAScript regular
// expression (std::regex). GoogleTest's own MatchesRegex uses a reduced
// syntax on Windows, without character classes or counts.
//
//   EXPECT_THAT(id, MatchesFullRegex("batch-[0-9]+-[0-9a-f]{8}"));
#ifndef BASE_TESTING_REGEX_MATCHERS_H_
#define BASE_TESTING_REGEX_MATCHERS_H_

#include <gmock/gmock.h>

#include <regex>
#include <string>

namespace base::testing {

MATCHER_P(MatchesFullRegex, pattern,
          std::string(negation ? "doesn't match" : "matches") + " regular expression \"" +
              std::string(pattern) + "\"") {
  return std::regex_match(std::string(arg), std::regex(std::string(pattern)));
}

}  // namespace base::testing

#endif  // BASE_TESTING_REGEX_MATCHERS_H_
