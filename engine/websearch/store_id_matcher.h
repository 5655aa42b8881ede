// A test matcher for the store's ids: the kind's letter, "_" and twelve
// lower-case hex digits. (gtest's regular expressions on Windows have no
// character classes, so MatchesRegex cannot say this there.)
#ifndef ENGINE_WEBSEARCH_STORE_ID_MATCHER_H_
#define ENGINE_WEBSEARCH_STORE_ID_MATCHER_H_

#include <gmock/gmock.h>

#include <string>

namespace engine::websearch::testing {

inline ::testing::Matcher<const std::string&> IsStoreId(char kind) {
  return ::testing::Truly([kind](const std::string& id) {
    return id.size() == 14 && id[0] == kind && id[1] == '_' &&
           id.find_first_not_of("0123456789abcdef", 2) == std::string::npos;
  });
}

}  // namespace engine::websearch::testing

#endif  // ENGINE_WEBSEARCH_STORE_ID_MATCHER_H_
