/*
 * Feeds literal bodies to DecodeEnvelope and checks the fields, the error texts and what ParseData
 * and HttpMessage make of the result. The table tests stream the body into each assertion, so a
 * failure shows which row broke.
 */
#include "clients/agent/desktop/internal/platformapi/envelope.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/writer.h"
#include "base/testing/result_matchers.h"

namespace desktop::platformapi {
namespace {

using base::testing::HasKind;
using base::testing::IsOk;

TEST(EnvelopeTest, DataIsTheRawMemberText) {
  auto envelope = DecodeEnvelope(
      "{\"data\" :  {\"n\": 100000000000000000001, \"s\": \"\\u00e9<\"}\n,\"code\":0}");
  ASSERT_TRUE(envelope) << envelope.error().message();
  EXPECT_EQ(envelope->code, 0);
  EXPECT_EQ(envelope->data, "{\"n\": 100000000000000000001, \"s\": \"\\u00e9<\"}");
}

// The second `code` is null and so does not undo the 3 before it. `data` differs: its text is
// taken before the null check, so null is stored as four characters.
TEST(EnvelopeTest, NullMembersLeaveFieldsAsTheyAre) {
  auto envelope = DecodeEnvelope(R"({"code":3,"code":null,"message":null,"data":null})");
  ASSERT_TRUE(envelope) << envelope.error().message();
  EXPECT_EQ(envelope->code, 3);
  EXPECT_EQ(envelope->message, "");
  EXPECT_EQ(envelope->data, "null");
}

// The braces fill code, message and data in the order Envelope declares them. The status appears
// only when trimming leaves nothing, and the envelope's own code never affects the text.
TEST(EnvelopeTest, HttpMessagePrefersTheTrimmedMessage) {
  EXPECT_EQ(HttpMessage(Envelope{5, " 没有权限 ", ""}, 200), "没有权限");
  EXPECT_EQ(HttpMessage(Envelope{5, "", ""}, 200), "HTTP 200");
  EXPECT_EQ(HttpMessage(Envelope{0, "\t", ""}, 404), "HTTP 404");
}

// Whichever spelling a key has, the member written last fills the field, as
// a typed decoder walking the members in order would.
TEST(EnvelopeTest, LaterMemberWinsWhateverItsCase) {
  struct Case {
    std::string body;
    int64_t code;
    std::string message;
    std::string data;
  };
  // In the third row "b" replaces "a" and the null after it changes nothing, whereas in the fifth
  // row a null `data` does replace the object. The last row holds near misses: `codes` and `msg`
  // are not matched by prefix or likeness, so the defaults stay.
  const std::vector<Case> cases = {
      {R"({"code":1,"Code":2})", 2, "", ""},
      {R"({"CODE":1,"code":2})", 2, "", ""},
      {R"({"message":"a","MESSAGE":"b","Message":null})", 0, "b", ""},
      {R"({"Data":[1],"data":{"x":2}})", 0, "", R"({"x":2})"},
      {R"({"data":{"x":2},"dAtA":null})", 0, "", "null"},
      {R"({"codes":5,"msg":"x","payload":1})", 0, "", ""},
  };
  for (const Case& c : cases) {
    base::Result<Envelope> envelope = DecodeEnvelope(c.body);
    ASSERT_THAT(envelope, IsOk()) << c.body;
    EXPECT_EQ(envelope->code, c.code) << c.body;
    EXPECT_EQ(envelope->message, c.message) << c.body;
    EXPECT_EQ(envelope->data, c.data) << c.body;
  }
}

// Each client words a body that is no envelope its own way; the kind is
// always kParse.
TEST(EnvelopeTest, FailuresUseTheCallersTexts) {
  const EnvelopeTexts mine{.not_object = "no object", .code = "bad code", .message = "bad text"};
  struct Case {
    std::string body;
    std::string tools_text;
    std::string my_text;
  };
  // The number in quotes and the fraction show that `code` is never coerced: "0" does not become
  // 0, and 1.5 is not rounded.
  const std::vector<Case> cases = {
      {"[1]", "cannot read the reply's body as an object", "no object"},
      {R"("text")", "cannot read the reply's body as an object", "no object"},
      {R"({"code":"0"})", "cannot read the reply's code as an integer", "bad code"},
      {R"({"code":1.5})", "cannot read the reply's code as an integer", "bad code"},
      {R"({"message":3})", "cannot read the reply's message as a string", "bad text"},
  };
  for (const Case& c : cases) {
    base::Result<Envelope> by_default = DecodeEnvelope(c.body);
    ASSERT_THAT(by_default, HasKind(base::ErrorKind::kParse)) << c.body;
    EXPECT_EQ(by_default.error().message(), c.tools_text) << c.body;
    base::Result<Envelope> worded = DecodeEnvelope(c.body, mine);
    ASSERT_THAT(worded, HasKind(base::ErrorKind::kParse)) << c.body;
    EXPECT_EQ(worded.error().message(), c.my_text) << c.body;
  }
  // Malformed JSON keeps the reader's own text whatever the caller's.
  base::Result<Envelope> broken = DecodeEnvelope("{\"code\":", mine);
  // This body fails in the first parse, before any of the caller's texts can be chosen.
  ASSERT_THAT(broken, HasKind(base::ErrorKind::kParse));
  EXPECT_NE(broken.error().message(), "no object");
}

TEST(EnvelopeTest, ParseDataTellsAbsentFromNull) {
  struct Case {
    std::string body;
    bool present;
    std::string written;  // the parsed data written back compactly
  };
  // A body of null and an object without `data` both give nullopt. In the fourth row the spaces
  // go, but the long number and the trailing zero of 1.50 survive parsing and writing.
  const std::vector<Case> cases = {
      {R"({"code":0})", false, ""},
      {"null", false, ""},
      {R"({"data":null})", true, "null"},
      {R"({"data" : { "n" : 100000000000000000001, "f": 1.50 }})", true,
       R"({"n":100000000000000000001,"f":1.50})"},
      {R"({"data":"\u00e9"})", true, "\"é\""},
  };
  for (const Case& c : cases) {
    base::Result<Envelope> envelope = DecodeEnvelope(c.body);
    ASSERT_THAT(envelope, IsOk()) << c.body;
    base::Result<std::optional<base::json::Value>> data = ParseData(*envelope);
    ASSERT_THAT(data, IsOk()) << c.body;
    // Asserted rather than expected, because the dereference below needs a value. `**data` unwraps
    // the Result first and the optional second.
    ASSERT_EQ(data->has_value(), c.present) << c.body;
    if (c.present) {
      EXPECT_EQ(base::json::Write(**data, base::json::kCompactUnescaped), c.written) << c.body;
    }
  }
}

}  // namespace
}  // namespace desktop::platformapi
