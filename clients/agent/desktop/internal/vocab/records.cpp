/*
 * Turns vocabulary records into JSON values and reads lists of questions and item results back
 * from JSON text. The ToJSON overloads build on one another, so a draw writes its cards and a card
 * its state. In the other direction, ParseQuestions and ParseItemResults give ParseList a function
 * that fills one record, and the first bad field or element fails the whole list. The key names
 * are the contract between the two directions, so a key renamed in one must be renamed in the
 * other.
 */
#include "clients/agent/desktop/internal/vocab/records.h"

#include <algorithm>

#include "base/json/reader.h"
#include "base/json/typed_read.h"

namespace desktop::vocab {

using base::json::Array;
using base::json::Object;
using base::json::Value;

bool IsValidCheckMode(std::string_view mode) {
  // The match is exact: a known mode in other case or with blanks around it is refused.
  return std::find(std::begin(kCheckModes), std::end(kCheckModes), mode) != std::end(kCheckModes);
}

namespace {

Value Strings(const std::vector<std::string>& items) {
  Array out;
  for (const std::string& s : items) out.emplace_back(s);
  return Value(std::move(out));
}

}  // namespace

Value ToJSON(const BuildResult& r) {
  return Value::MakeObject({{"setId", r.set_id},
                            {"title", r.title},
                            {"added", r.added},
                            {"kept", r.kept},
                            {"total", r.total}});
}

Value ToJSON(const CardState& s) {
  Object o;
  o.Set("stability", s.stability);
  o.Set("difficulty", s.difficulty);
  // A time that is not set is left out instead of being sent as an empty string, so a reader can
  // test for the key.
  if (!s.next_review_at.empty()) o.Set("nextReviewAt", s.next_review_at);
  if (!s.last_check_at.empty()) o.Set("lastCheckAt", s.last_check_at);
  o.Set("correct", s.correct);
  o.Set("total", s.total);
  o.Set("streakOk", s.streak_ok);
  o.Set("streakBad", s.streak_bad);
  o.Set("lapses", s.lapses);
  o.Set("seen", s.seen);
  return Value(std::move(o));
}

Value ToJSON(const Card& c) {
  Object o;
  o.Set("itemId", c.item_id);
  o.Set("word", c.word);
  o.Set("meaning", c.meaning);
  if (!c.example.empty()) o.Set("example", c.example);
  if (!c.image.empty()) o.Set("image", c.image);
  o.Set("isNew", c.is_new);
  o.Set("isDue", c.is_due);
  // A card without state has no "state" key, which keeps it apart from a card whose state holds
  // zeros.
  if (c.state) o.Set("state", ToJSON(*c.state));
  return Value(std::move(o));
}

Value ToJSON(const Draw& d) {
  return Value::MakeObject({{"setId", d.set_id},
                            {"title", d.title},
                            {"lang", d.lang},
                            {"total", d.total},
                            {"dueCount", d.due_count},
                            {"newCount", d.new_count},
                            {"cards", ListToJSON(d.cards)}});
}

Value ToJSON(const Option& o) {
  return Value::MakeObject({{"prefix", o.prefix}, {"content", o.content}});
}

// Writes the full question, with the answer data that marking needs. ParseQuestions reads the same
// keys, so a new field belongs in both places.
Value ToJSON(const Question& q) {
  Object o;
  o.Set("idx", q.idx);
  o.Set("type", q.type);
  o.Set("itemId", q.item_id);
  o.Set("word", q.word);
  o.Set("prompt", q.prompt);
  if (!q.options.empty()) o.Set("options", ListToJSON(q.options));
  o.Set("answerIdx", q.answer_idx);
  if (!q.answers.empty()) o.Set("answers", Strings(q.answers));
  o.Set("meaning", q.meaning);
  o.Set("score", q.score);
  return Value(std::move(o));
}

// Leaves out word, meaning, answers and answerIdx, the fields that would give the solution away.
// For a spelling question the word is itself the answer, so keep these out when adding fields.
Value ToJSON(const QuestionView& q) {
  Object o;
  o.Set("idx", q.idx);
  o.Set("type", q.type);
  o.Set("prompt", q.prompt);
  if (!q.options.empty()) o.Set("options", ListToJSON(q.options));
  o.Set("score", q.score);
  return Value(std::move(o));
}

Value ToJSON(const Check& c) {
  return Value::MakeObject({{"checkId", c.check_id},
                            {"setId", c.set_id},
                            {"title", c.title},
                            {"mode", c.mode},
                            {"itemCount", c.item_count},
                            {"maxScore", c.max_score},
                            {"questions", ListToJSON(c.questions)}});
}

Value ToJSON(const AnswerInput& a) {
  return Value::MakeObject({{"idx", a.idx}, {"answer", a.answer}});
}

Value ToJSON(const ItemResult& r) {
  Object o;
  o.Set("idx", r.idx);
  o.Set("typeName", r.type_name);
  o.Set("stem", r.stem);
  o.Set("studentAnswer", r.student_answer);
  if (!r.answers.empty()) o.Set("answers", Strings(r.answers));
  // This key is written even without a mark: null means ungraded, false means wrong.
  // ParseItemResults depends on that difference.
  o.Set("isCorrect", r.is_correct ? Value(*r.is_correct) : Value());
  o.Set("awarded", r.awarded);
  o.Set("score", r.score);
  if (!r.comment.empty()) o.Set("comment", r.comment);
  return Value(std::move(o));
}

Value ToJSON(const CheckResult& r) {
  Object o;
  o.Set("checkId", r.check_id);
  o.Set("score", r.score);
  o.Set("maxScore", r.max_score);
  o.Set("correctCount", r.correct_count);
  o.Set("itemCount", r.item_count);
  o.Set("timeSpentSeconds", r.time_spent_seconds);
  o.Set("results", ListToJSON(r.results));
  // The list of ungraded indexes appears only when there is something in it, so its absence means
  // that none were recorded.
  if (!r.ungraded.empty()) {
    Array ungraded;
    for (int64_t idx : r.ungraded) ungraded.emplace_back(idx);
    o.Set("ungraded", Value(std::move(ungraded)));
  }
  return Value(std::move(o));
}

namespace {

// One message form for wrong types, with the kParse kind, so callers see the same error whichever
// reader failed.
base::Error BadField(std::string_view key) {
  return base::Error("field " + std::string(key) + " has the wrong type", base::ErrorKind::kParse);
}

// A missing or null key counts as success and leaves *out as it was, so the record keeps its
// default. A value that GetUint64 cannot give is an error.
base::Status ReadUint(const Value& object, std::string_view key, uint64_t* out) {
  const Value* v = base::json::Member(object, key);
  if (v == nullptr || v->is_null()) return base::Ok();
  auto n = v->GetUint64();
  if (!n) return base::Fail(BadField(key));
  *out = *n;
  return base::Ok();
}

// Appends to *out without clearing it, so pass an empty vector. On a bad element the strings
// before it have already been added, which does no harm here because ParseList returns the error
// and drops the record.
base::Status ReadStrings(const Value& object, std::string_view key, std::vector<std::string>* out) {
  const Array* items = nullptr;
  if (!base::json::ReadArray(object, key, &items)) return base::Fail(BadField(key));
  if (items == nullptr) return base::Ok();
  for (const Value& item : *items) {
    auto s = item.GetString();
    if (!s) return base::Fail(BadField(key));
    out->emplace_back(*s);
  }
  return base::Ok();
}

// Returns from the function around it, so it fits only where a base::Fail can be returned. It
// expands to a bare if, and an else written after it would attach to that if.
#define READ_OR_FAIL(fn, object, key, out) \
  if (!base::json::fn(object, key, out)) return base::Fail(BadField(key))

// Each element of a JSON list that must be an object, read by `read`.
template <typename T, typename ReadFn>
base::Result<std::vector<T>> ParseList(std::string_view json, ReadFn read) {
  // "[]" gives an empty vector and no error, while text that parses to something other than a list
  // is a kParse error.
  ASSIGN_OR_RETURN(Value list, base::json::Parse(json));
  if (!list.is_array()) return base::Fail("not a JSON list", base::ErrorKind::kParse);
  std::vector<T> out;
  for (const Value& item : list.AsArray()) {
    if (!item.is_object()) return base::Fail("list item is not an object", base::ErrorKind::kParse);
    // Created anew in each pass, so a field missing from one element cannot take over the value of
    // the element before.
    T record;
    RETURN_IF_ERROR(read(item, record));
    out.push_back(std::move(record));
  }
  return out;
}

}  // namespace

base::Result<std::vector<Question>> ParseQuestions(std::string_view json) {
  return ParseList<Question>(json, [](const Value& v, Question& q) -> base::Status {
    READ_OR_FAIL(ReadInt, v, "idx", &q.idx);
    READ_OR_FAIL(ReadString, v, "type", &q.type);
    RETURN_IF_ERROR(ReadUint(v, "itemId", &q.item_id));
    READ_OR_FAIL(ReadString, v, "word", &q.word);
    READ_OR_FAIL(ReadString, v, "prompt", &q.prompt);
    const Array* options = nullptr;
    READ_OR_FAIL(ReadArray, v, "options", &options);
    // The pointer stays null when no array was read, and the question then has no options. That is
    // the counterpart of ToJSON, which omits an empty list.
    if (options != nullptr) {
      for (const Value& item : *options) {
        Option o;
        READ_OR_FAIL(ReadString, item, "prefix", &o.prefix);
        READ_OR_FAIL(ReadString, item, "content", &o.content);
        q.options.push_back(std::move(o));
      }
    }
    READ_OR_FAIL(ReadInt, v, "answerIdx", &q.answer_idx);
    RETURN_IF_ERROR(ReadStrings(v, "answers", &q.answers));
    READ_OR_FAIL(ReadString, v, "meaning", &q.meaning);
    READ_OR_FAIL(ReadInt, v, "score", &q.score);
    return base::Ok();
  });
}

base::Result<std::vector<ItemResult>> ParseItemResults(std::string_view json) {
  return ParseList<ItemResult>(json, [](const Value& v, ItemResult& r) -> base::Status {
    READ_OR_FAIL(ReadInt, v, "idx", &r.idx);
    READ_OR_FAIL(ReadString, v, "typeName", &r.type_name);
    READ_OR_FAIL(ReadString, v, "stem", &r.stem);
    READ_OR_FAIL(ReadString, v, "studentAnswer", &r.student_answer);
    RETURN_IF_ERROR(ReadStrings(v, "answers", &r.answers));
    // ReadBool needs a plain bool, while the record holds an optional, so the value goes through
    // this local. It is copied only when the key is present and not null. Copying it without that
    // test would turn an ungraded result into a wrong one.
    bool correct = false;
    const Value* is_correct = base::json::Member(v, "isCorrect");
    if (is_correct != nullptr && !is_correct->is_null()) {
      READ_OR_FAIL(ReadBool, v, "isCorrect", &correct);
      r.is_correct = correct;
    }
    READ_OR_FAIL(ReadInt, v, "awarded", &r.awarded);
    READ_OR_FAIL(ReadInt, v, "score", &r.score);
    READ_OR_FAIL(ReadString, v, "comment", &r.comment);
    return base::Ok();
  });
}

#undef READ_OR_FAIL

}  // namespace desktop::vocab
