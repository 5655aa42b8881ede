/*
 * Pins how arguments are read and how results are cut down, using real JSON text rather than
 * values built by hand, so that the number text and its exact digits take part. The tables cover
 * the edges of each reader: truncation, saturation, wrong JSON types and missing keys. The field
 * tests follow names from the request through the check against the allowed list, and separately
 * through the filter to the written output.
 */
#include "clients/agent/desktop/internal/tools/platform/tool_args.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json/reader.h"
#include "base/json/writer.h"

namespace desktop::tools {
namespace {

using base::json::Value;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Dereferences the parse result unchecked, so `text` must be valid JSON; A below asks the same of
// its argument object.
Value J(std::string_view text) { return *base::json::Parse(text); }
Args A(std::string_view text) { return *DecodeInput(text); }

TEST(NumberToIntTest, Table) {
  struct Case {
    std::string_view json;
    std::optional<int64_t> want;
  };
  // 9223372036854775807 must come through the exact path, while 1e30 lies beyond the range and
  // saturates. The quoted "3" shows that text is not converted, however numeric it looks.
  for (const Case& c : std::vector<Case>{{"3", 3},
                                         {"-42", -42},
                                         {"3.9", 3},
                                         {"-3.9", -3},
                                         {"1e3", 1000},
                                         {"0.4", 0},
                                         {"-0", 0},
                                         {"9223372036854775807", INT64_MAX},
                                         {"1e30", INT64_MAX},
                                         {"-1e30", INT64_MIN},
                                         {"\"3\"", std::nullopt},
                                         {"true", std::nullopt},
                                         {"null", std::nullopt},
                                         {"[1]", std::nullopt},
                                         {"{}", std::nullopt}}) {
    Value v = J(c.json);
    EXPECT_EQ(NumberToInt(&v), c.want) << c.json;
  }
  EXPECT_EQ(NumberToInt(nullptr), std::nullopt);
}

// The negative rows mark the boundary: -0 and -0.0 are not below zero and give 0, whereas -0.5 is
// refused although it would truncate to 0.
TEST(NumberToUintTest, Table) {
  struct Case {
    std::string_view json;
    std::optional<uint64_t> want;
  };
  for (const Case& c : std::vector<Case>{{"7", 7},
                                         {"18446744073709551615", UINT64_MAX},
                                         {"7.9", 7},
                                         {"0.5", 0},
                                         {"-0", 0},
                                         {"-0.0", 0},
                                         {"-1", std::nullopt},
                                         {"-0.5", std::nullopt},
                                         {"\"7\"", std::nullopt},
                                         {"false", std::nullopt}}) {
    Value v = J(c.json);
    EXPECT_EQ(NumberToUint(&v), c.want) << c.json;
  }
  EXPECT_EQ(NumberToUint(nullptr), std::nullopt);
}

TEST(ArgsReadersTest, ArgsNumberAndStringArg) {
  Args args = A(R"({"n": 12.7, "s": "x", "t": 3})");
  EXPECT_EQ(ArgsNumber(args, "n"), 12);
  // A text argument and a missing one both read as 0, so ArgsNumber alone cannot tell them from a
  // real 0.
  EXPECT_EQ(ArgsNumber(args, "s"), 0);
  EXPECT_EQ(ArgsNumber(args, "missing"), 0);
  EXPECT_EQ(StringArg(args, "s"), "x");
  EXPECT_EQ(StringArg(args, "t"), "");
  EXPECT_EQ(StringArg(args, "missing"), "");
}

// 0.4 and -0.7 both truncate to 0 and therefore count as missing, just as a plain 0 does.
TEST(RequireArgTest, MissingValues) {
  for (std::string_view json :
       {R"({})", R"({"k":null})", R"({"k":0})", R"({"k":0.4})", R"({"k":-0.7})", R"({"k":""})"}) {
    auto status = RequireArg(A(json), "k");
    ASSERT_FALSE(status) << json;
    EXPECT_EQ(status.error().message(), "k is required") << json;
  }
}

// Only null, zero and the empty text count as absent, so false, empty containers and a single
// blank pass. 1.2 passes because it truncates to 1.
TEST(RequireArgTest, PresentValues) {
  for (std::string_view json : {R"({"k":false})", R"({"k":" "})", R"({"k":[]})", R"({"k":{}})",
                                R"({"k":-1})", R"({"k":1.2})", R"({"k":"abc"})"}) {
    EXPECT_TRUE(RequireArg(A(json), "k")) << json;
  }
}

TEST(PageArgsTest, DefaultsAndBounds) {
  struct Case {
    std::string_view json;
    int64_t index, size;
    std::string_view error;
  };
  // In the third row 2.9 truncates to page 2, and the text "50" reads as 0, which selects the
  // default size 20. In the last row both values are out of range and the index error is the one
  // reported.
  for (const Case& c : std::vector<Case>{
           {"{}", 1, 20, ""},
           {R"({"pageIndex":3,"pageSize":100})", 3, 100, ""},
           {R"({"pageIndex":2.9,"pageSize":"50"})", 2, 20, ""},
           {R"({"pageSize":101})", 0, 0, "pageSize must be between 1 and 100"},
           {R"({"pageSize":-5})", 0, 0, "pageSize must be between 1 and 100"},
           {R"({"pageIndex":-1,"pageSize":500})", 0, 0, "pageIndex must be at least 1"}}) {
    auto paging = PageArgs(A(c.json));
    if (c.error.empty()) {
      ASSERT_TRUE(paging) << c.json << ": " << paging.error().message();
      EXPECT_EQ(paging->page_index, c.index) << c.json;
      EXPECT_EQ(paging->page_size, c.size) << c.json;
    } else {
      ASSERT_FALSE(paging) << c.json;
      EXPECT_EQ(paging.error().message(), c.error) << c.json;
    }
  }
}

// The number and the null are skipped without an error; the two readers differ only in whether ""
// is kept.
TEST(FieldListsTest, TextElements) {
  Value list = J(R"(["a", "", 3, null, "b"])");
  EXPECT_THAT(InterfaceFields(&list), ElementsAre("a", "", "b"));
  EXPECT_THAT(StringSliceArg(&list), ElementsAre("a", "b"));
  Value text = J(R"("a")");
  EXPECT_THAT(InterfaceFields(&text), IsEmpty());
  EXPECT_THAT(StringSliceArg(&text), IsEmpty());
  EXPECT_THAT(StringSliceArg(nullptr), IsEmpty());
}

TEST(FieldsArgTest, ChecksAgainstTheAllowedNames) {
  const std::vector<std::string> allowed = {"id", "name"};
  // StringSliceArg drops "" and 5, then CheckFields trims " name ". The result keeps the request
  // order, not the order of `allowed`.
  auto fields = FieldsArg(A(R"({"fields":[" name ", "", 5, "id"]})"), allowed);
  ASSERT_TRUE(fields) << fields.error().message();
  EXPECT_THAT(*fields, ElementsAre("name", "id"));

  // A bare text is not a list, so it reads as no fields and passes the check instead of failing.
  auto none = FieldsArg(A(R"({"fields":"id"})"), allowed);
  ASSERT_TRUE(none);
  EXPECT_THAT(*none, IsEmpty());

  // Two names are unknown, but the message carries only the first, with its quote escaped.
  auto unknown = FieldsArg(A(R"({"fields":["id","fo\"o","bar"]})"), allowed);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "unknown field \"fo\\\"o\" — allowed: id, name");
}

// Both requested names are stem entries, so nothing remains and the defaults apply. An object
// without "id" becomes {} rather than disappearing, and the bare 5 passes through.
TEST(FieldFilterTest, StemAloneFallsBackToDefaults) {
  const std::vector<std::string> requested = {"STEM", "stem"};
  const std::vector<std::string> defaults = {"id"};
  Value filtered =
      FieldFilter(J(R"([{"id":1,"name":"a","stem":"s"},{"name":"b"},[{"id":2,"x":1}],5])"),
                  requested, defaults);
  EXPECT_EQ(base::json::Write(filtered), R"([{"id":1},{},[{"id":2}],5])");
}

TEST(FieldFilterTest, RequestedNamesReplaceTheDefaults) {
  // The repeated "id" yields one member, because setting a key again replaces it, and "Stem" is
  // dropped without bringing the defaults back.
  const std::vector<std::string> requested = {"name", "id", "id", "Stem"};
  const std::vector<std::string> defaults = {"x"};
  // "Name" does not match "name": member names are compared exactly, unlike the stem test. "x" is
  // left out because requested names replace the defaults entirely.
  EXPECT_EQ(base::json::Write(FieldFilter(J(R"({"id":1,"x":2,"Name":3})"), requested, defaults)),
            R"({"id":1})");
  // The output follows the requested order, the nested object comes through whole, and 1.50 keeps
  // its trailing zero.
  EXPECT_EQ(base::json::Write(FieldFilter(J(R"({"id":1.50,"name":{"a":1}})"), requested, defaults)),
            R"({"name":{"a":1},"id":1.50})");
  EXPECT_EQ(base::json::Write(FieldFilter(J("\"text\""), requested, defaults)), "\"text\"");
  EXPECT_EQ(base::json::Write(FieldFilter(J("null"), requested, defaults)), "null");
}

// " stem" stays because the comparison ignores letter case but not blanks; "stems" stays because
// the whole name must match.
TEST(DropStemFieldTest, AnyLetterCaseNotTrimmed) {
  const std::vector<std::string> names = {"stem", "id", "StEm", " stem", "stems"};
  EXPECT_THAT(DropStemField(names), ElementsAre("id", " stem", "stems"));
}

}  // namespace
}  // namespace desktop::tools
