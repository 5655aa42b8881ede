/*
 * Tests ParseInput from raw text to filled record. Sample has a field for each supported kind, and
 * a table pairs inputs with either the expected record or a fragment of the error text. Each row
 * decodes into a fresh Sample, so an untouched field shows its default. A separate test starts
 * from a filled record, because a fresh one cannot tell "left alone" from "cleared".
 */
#include "engine/tools/parse_input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json/reader.h"

namespace engine::tools {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Nested record, used as a list element. The list decoder starts each element from a default one,
// so {"SEARCH":"c"} yields search "c" and an empty replace.
struct Replacement {
  std::string search;
  std::string replace;
  void DescribeFields(FieldList& f) {
    f.Add("search", &search);
    f.Add("replace", &replace);
  }
  bool operator==(const Replacement&) const = default;
};

struct Sample {
  std::string text;
  int64_t count = 0;
  // The 32-bit fields exercise the range limits that the templates pass down; count, at 64 bits,
  // would accept 3000000000.
  int32_t small = 0;
  uint32_t size = 0;
  double ratio = 0;
  bool flag = false;
  std::optional<int64_t> limit;
  std::vector<std::string> items;
  std::vector<Replacement> replacements;
  base::json::Value any;
  std::map<std::string, std::string> labels;
  // These two keys differ in letter case alone. Their order matters: "Id" matches neither exactly
  // and goes to whichever was added first, which is id.
  std::string id;
  std::string upper_id;

  void DescribeFields(FieldList& f) {
    f.Add("text", &text);
    f.Add("count", &count);
    f.Add("small", &small);
    f.Add("size", &size);
    f.Add("ratio", &ratio);
    f.Add("flag", &flag);
    f.Add("limit", &limit);
    f.Add("items", &items);
    f.Add("replacements", &replacements);
    f.Add("any", &any);
    f.Add("labels", &labels);
    f.Add("id", &id);
    f.Add("ID", &upper_id);
  }
  // Compares every member, so a row also fails when a field it does not mention was changed.
  bool operator==(const Sample&) const = default;
};

// Parses a literal for an expected value. ASSERT_TRUE cannot be used in a function that returns a
// value, so a bad literal is recorded as a failure and a default Value is returned.
base::json::Value Json(std::string_view text) {
  auto v = base::json::Parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : base::json::Value();
}

struct Case {
  const char* name;
  std::string input;
  Sample want;             // compared when `error` is empty
  std::string error = {};  // a fragment of the expected error text
};

TEST(ParseInputTest, Table) {
  // Rows with three entries expect success, rows with a fourth expect failure. The number
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so that row fails if integers pass
  // through floating point. The text 1e2 is good for ratio, giving 100, but refused for count even
  // though its value is whole.
  const std::vector<Case> cases = {
      {"exact keys",
       R"({"text":"a","count":3,"flag":true})",
       {.text = "a", .count = 3, .flag = true}},
      {"keys in any letter case",
       R"({"TEXT":"a","Count":3,"fLaG":true})",
       {.text = "a", .count = 3, .flag = true}},
      {"exact key before folded key", R"({"ID":"A"})", {.upper_id = "A"}},
      {"folded key goes to the first matching field", R"({"Id":"B"})", {.id = "B"}},
      {"repeated key takes the last value", R"({"text":"a","TEXT":"b"})", {.text = "b"}},
      {"unknown keys are ignored",
       R"({"text":"a","extra":{"deep":[1,2,{"x":null}]}})",
       {.text = "a"}},
      {"empty object", "{}", {}},
      {"null leaves zero values",
       R"({"text":null,"count":null,"flag":null,"limit":null,"items":null,"replacements":null,"labels":null})",
       {}},
      {"whole input null", "null", {}},
      {"white space around the object", " \n{\"count\":-7}\t", {.count = -7}},
      {"optional set to zero differs from absent", R"({"limit":0})", {.limit = 0}},
      {"int64 keeps every digit", R"({"count":9007199254740993})", {.count = 9007199254740993}},
      {"floating field takes exponent", R"({"ratio":1e2})", {.ratio = 100}},
      {"floating field takes integer", R"({"ratio":3})", {.ratio = 3}},
      {"unsigned at its maximum", R"({"size":4294967295})", {.size = 4294967295u}},
      {"list of texts", R"({"items":["a","b"]})", {.items = {"a", "b"}}},
      {"list of records, keys folded inside",
       R"({"replacements":[{"search":"a","replace":"b"},{"SEARCH":"c"}]})",
       {.replacements = {{"a", "b"}, {"c", ""}}}},
      {"any JSON value", R"({"any":{"x":[1,"2"]}})", {.any = Json(R"({"x":[1,"2"]})")}},
      {"map of texts", R"({"labels":{"a":"b","c":"d"}})", {.labels = {{"a", "b"}, {"c", "d"}}}},

      {"empty input", "", {}, "failed to parse input: "},
      {"blank input", "  \n", {}, "failed to parse input: "},
      {"malformed JSON", R"({"text":)", {}, "failed to parse input: "},
      {"trailing text", R"({} x)", {}, "failed to parse input: "},
      {"array instead of object", R"([1,2])", {}, "failed to parse input: cannot unmarshal array"},
      {"text instead of object", R"("hi")", {}, "failed to parse input: cannot unmarshal string"},
      {"fraction into integer",
       R"({"count":1.5})",
       {},
       "number 1.5 into field count of type integer"},
      {"zero fraction into integer", R"({"count":1.0})", {}, "number 1.0 into field count"},
      {"exponent into integer", R"({"count":1e2})", {}, "number 1e2 into field count"},
      {"text into integer", R"({"count":"3"})", {}, "cannot unmarshal string into field count"},
      {"integer out of 32-bit range", R"({"small":3000000000})", {}, "field small"},
      {"negative into unsigned", R"({"size":-1})", {}, "field size of type unsigned integer"},
      {"number into text", R"({"text":5})", {}, "cannot unmarshal number 5 into field text"},
      {"boolean into text", R"({"text":true})", {}, "cannot unmarshal bool into field text"},
      {"text into boolean", R"({"flag":"true"})", {}, "field flag of type bool"},
      {"wrong item in a list", R"({"items":["a",1]})", {}, "field items[1] of type string"},
      {"wrong member in a nested record",
       R"({"replacements":[{"search":2}]})",
       {},
       "field replacements[0].search"},
      {"object into list", R"({"items":{}})", {}, "cannot unmarshal object into field items"},
  };
  for (const Case& c : cases) {
    Sample got;
    base::Status status = ParseInput(c.input, got);
    if (c.error.empty()) {
      // An ASSERT ends the whole test at this row, since the next lines depend on the outcome; a
      // failed EXPECT lets later rows run.
      ASSERT_TRUE(status) << c.name << ": " << status.error().message();
      EXPECT_TRUE(got == c.want) << c.name;
    } else {
      ASSERT_FALSE(status) << c.name;
      EXPECT_THAT(status.error().message(), StartsWith("failed to parse input: ")) << c.name;
      // Rows whose fragment is just the prefix leave the parser's own wording open.
      EXPECT_THAT(status.error().message(), HasSubstr(c.error)) << c.name;
    }
  }
}

TEST(ParseInputTest, NullKeepsWhatWasThereBefore) {
  // Every field named in the input starts with a value other than its default, so keeping and
  // clearing give different results.
  Sample s{.text = "kept", .count = 4, .limit = 9, .items = {"x"}};
  ASSERT_TRUE(ParseInput(R"({"text":null,"count":null,"limit":null,"items":null})", s));
  EXPECT_EQ(s.text, "kept");
  EXPECT_EQ(s.count, 4);
  EXPECT_FALSE(s.limit.has_value());  // an optional is cleared, like an absent pointer
  EXPECT_TRUE(s.items.empty());
}

}  // namespace
}  // namespace engine::tools
