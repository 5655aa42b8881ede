/*
 * Checks the name matcher with a table of patterns and names, a set of malformed patterns, and a
 * long name that would punish a matcher trying every split between stars.
 */
#include "engine/tools/file/name_match.h"

#include <gtest/gtest.h>

namespace engine::tools {
namespace {

TEST(MatchNameTest, ShellStyleTable) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // To trace one row, take "*x" on "xxx": the star first takes nothing and x matches the first
  // byte, but two bytes are left over. The star then takes one byte more and the match is retried,
  // until x lands on the last byte.
  const Case cases[] = {
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"*", "abc", true},
      {"*", "", true},
      {"*c", "abc", true},
      {"a*", "a", true},
      {"a*", "abc", true},
      {"a*", "ab/c", false},
      {"a*b*c*d*e*", "axbxcxdxe", true},
      {"a*b*c*d*e*", "axbxcxdxexxx", true},
      {"a*b?c*x", "abxbbxdbxebxczzx", true},
      {"a*b?c*x", "abxbbxdbxebxczzy", false},
      {"*x", "xxx", true},
      {"*.go", "main.go", true},
      {"*.go", "main.go.bak", false},
      {"*config*", "app.config.json", true},
      {"ab[c]", "abc", true},
      {"ab[b-d]", "abc", true},
      {"ab[e-g]", "abc", false},
      {"ab[^c]", "abc", false},
      {"ab[^b-d]", "abc", false},
      {"ab[^e-g]", "abc", true},
      {"a\\*b", "a*b", true},
      {"a\\*b", "ab", false},
      {"a?b",
       "a\xe2\x98\xba"
       "b",
       true},  // ? takes one code point
      {"a[^a]b",
       "a\xe2\x98\xba"
       "b",
       true},  // so does a class
      {"a???b",
       "a\xe2\x98\xba"
       "b",
       false},
      {"[a-\xce\xb6]*", "\xce\xb1", true},  // [a-ζ] holds α
      {"*[a-\xce\xb6]", "A", false},
      {"a?b", "a/b", false},
      {"a*b", "a/b", false},
      {"[\\]a]", "]", true},
      {"[\\-]", "-", true},
      {"[x\\-]", "-", true},
      {"[x\\-]", "z", false},
      {"[\\-x]", "x", true},
      {"*.[Tt][Xx][Tt]", "Notes.TXT", true},
      {"?", "", false},
      {"", "", true},
      {"", "a", false},
  };
  for (const Case& c : cases) {
    // MatchName also returns false for a malformed pattern, so without this check a row that
    // expects false could pass for the wrong reason.
    EXPECT_TRUE(IsValidNamePattern(c.pattern)) << c.pattern;
    EXPECT_EQ(MatchName(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
  }
}

TEST(MatchNameTest, MalformedPatternsMatchNothing) {
  for (const char* pattern :
       {"[]a]", "[-]", "[x-]", "[-x]", "\\", "[a-b-c]", "[", "[^", "[^bc", "a[", "*[", "[\\"}) {
    EXPECT_FALSE(IsValidNamePattern(pattern)) << pattern;
    // Names such as "[" and "a[" would match if an unclosed bracket were taken literally.
    for (const char* name : {"", "a", "x", "-", "]", "ab", "[", "a["}) {
      EXPECT_FALSE(MatchName(pattern, name)) << pattern << " ~ " << name;
    }
  }
}

TEST(MatchNameTest, ManyStarsStayLinear) {
  const std::string name(5000, 'a');
  // The run of 200 stars compiles to a single token. The name holds no b, so the match fails only
  // after the last star has been moved through the rest of the name; earlier stars are not
  // retried.
  const std::string pattern = std::string(200, '*') + "a*a*a*a*a*a*a*a*a*a*b";
  EXPECT_FALSE(MatchName(pattern, name));
  EXPECT_TRUE(MatchName("*a*a*a*a*a*a*a*a*a*a*", name));
}

}  // namespace
}  // namespace engine::tools
