/*
 * Checks how a base and a path are joined, then the two server addresses fixed by the build.
 */
#include "pkg/apipath/rest_url.h"

#include <gtest/gtest.h>

namespace apipath {
namespace {

TEST(BackendRestURLTest, AddsApiOnceAndKeepsThePath) {
  struct Case {
    const char* base;
    const char* want;
  } cases[] = {
      {"https://p.example", "https://p.example/api/v1/user"},
      {"https://p.example/", "https://p.example/api/v1/user"},
      {"https://p.example///", "https://p.example/api/v1/user"},
      {"https://p.example/api", "https://p.example/api/v1/user"},
      {"https://p.example/api//", "https://p.example/api/v1/user"},
      {"https://p.example/API", "https://p.example/API/api/v1/user"},  // compared as written
      {"https://p.example/v2/api", "https://p.example/v2/api/v1/user"},
      {"", "/api/v1/user"},
  };
  // The path is the same for each row, so only the base varies; an empty base yields an address
  // without a host.
  for (const Case& c : cases) EXPECT_EQ(BackendRestURL(c.base, "/v1/user"), c.want) << c.base;
}

TEST(ServerURLTest, BuildSettingsAreAbsoluteAddresses) {
  for (std::string_view url : {ProductionServerURL(), DevelopmentServerURL()}) {
    EXPECT_TRUE(url.starts_with("https://") || url.starts_with("http://")) << url;
  }
  // Compares the text, so a build that sets both addresses alike fails here.
  EXPECT_NE(ProductionServerURL(), DevelopmentServerURL());
}

}  // namespace
}  // namespace apipath
