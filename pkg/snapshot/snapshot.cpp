/*
 * Turns a study session into JSON text: Marshal builds the whole value tree through the ToJSON
 * overloads, with words and results nested in the vocabulary, and then writes it compactly. The
 * order of the Set calls is the order of the keys, so moving a line changes the output.
 */
#include "pkg/snapshot/snapshot.h"

#include "base/json/writer.h"

namespace snapshot {

using base::json::Object;
using base::json::Value;

Value ToJSON(const Word& w) {
  Object o;
  o.Set("word", w.word);
  // Written even when empty, unlike the meaning of a Result.
  o.Set("meaning", w.meaning);
  if (!w.example.empty()) o.Set("example", w.example);
  if (w.seen != 0) o.Set("seen", w.seen);
  if (w.stability != 0) o.Set("stability", w.stability);
  if (!w.next_review_at.empty()) o.Set("nextReviewAt", w.next_review_at);
  if (w.correct != 0) o.Set("correct", w.correct);
  if (w.total != 0) o.Set("total", w.total);
  if (w.lapses != 0) o.Set("lapses", w.lapses);
  return Value(std::move(o));
}

Value ToJSON(const Result& r) {
  Object o;
  o.Set("word", r.word);
  if (!r.meaning.empty()) o.Set("meaning", r.meaning);
  o.Set("mode", r.mode);
  if (!r.answer.empty()) o.Set("answer", r.answer);
  o.Set("verdict", r.verdict);
  // Both figures are written at 0 too, so a wrong answer still shows what it was awarded.
  o.Set("awarded", r.awarded);
  o.Set("score", r.score);
  if (!r.comment.empty()) o.Set("comment", r.comment);
  return Value(std::move(o));
}

Value ToJSON(const Vocabulary& v) {
  Object o;
  o.Set("setTitle", v.set_title);
  if (v.chapter_id != 0) o.Set("chapterId", v.chapter_id);
  if (v.syllabus_id != 0) o.Set("syllabusId", v.syllabus_id);
  if (!v.lang.empty()) o.Set("lang", v.lang);
  if (!v.source_ref.empty()) o.Set("sourceRef", v.source_ref);
  base::json::Array learned;
  learned.reserve(v.learned.size());
  for (const Word& w : v.learned) learned.push_back(ToJSON(w));
  // An empty list is written as [], whereas an empty "checked" leaves out its key.
  o.Set("learned", Value(std::move(learned)));
  if (!v.checked.empty()) {
    base::json::Array checked;
    checked.reserve(v.checked.size());
    for (const Result& r : v.checked) checked.push_back(ToJSON(r));
    o.Set("checked", Value(std::move(checked)));
  }
  // The counts are copied as given, not worked out from the words above.
  o.Set("dueCount", v.due_count);
  o.Set("newCount", v.new_count);
  return Value(std::move(o));
}

std::string Marshal(const Vocabulary& vocabulary) {
  return base::json::Write(ToJSON(vocabulary), base::json::kCompact);
}

}  // namespace snapshot
