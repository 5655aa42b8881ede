/*
 * Turns an archived vocabulary set, with its graded check if there is one, into the JSON body of a
 * learning record. LearningRecordBody has SnapshotOf copy the archive, embeds the marshalled copy
 * and sets the report's arguments beside it. An argument wins over the archive's value, and an
 * empty text or a zero counts as not given. Both functions only build values; sending is left to
 * the caller.
 */
#include "clients/agent/desktop/internal/tools/vocab/learning_record.h"

#include <algorithm>

#include "base/text/trim.h"

namespace desktop::tools {

snapshot::Vocabulary SnapshotOf(const vocab::Archive& a) {
  snapshot::Vocabulary v{.set_title = a.set_title,
                         .chapter_id = a.chapter_id,
                         .syllabus_id = a.syllabus_id,
                         .lang = a.lang,
                         .source_ref = a.source_ref,
                         .due_count = a.due_count,
                         .new_count = a.new_count};
  for (const vocab::ArchiveWord& w : a.words) {
    v.learned.push_back(snapshot::Word{.word = w.word,
                                       .meaning = w.meaning,
                                       .example = w.example,
                                       .seen = w.seen,
                                       .stability = w.stability,
                                       .next_review_at = w.next_review_at,
                                       .correct = w.correct,
                                       .total = w.total,
                                       .lapses = w.lapses});
  }
  // Without a check the list stays empty, and the report tests expect the snapshot to have no
  // "checked" key then.
  if (a.check) {
    for (const vocab::ArchiveResult& r : a.check->results) {
      v.checked.push_back(snapshot::Result{.word = r.word,
                                           .meaning = r.meaning,
                                           .mode = r.mode,
                                           .answer = r.answer,
                                           .verdict = r.verdict,
                                           .awarded = r.awarded,
                                           .score = r.score,
                                           .comment = r.comment});
    }
  }
  return v;
}

base::json::Value LearningRecordBody(const vocab::Archive& archive, const ReportArgs& args) {
  base::json::Object body;
  std::string activity(base::text::TrimSpace(args.activity_type));
  // Tested after trimming, so an activity of " \t" also becomes "review".
  body.Set("activityType", activity.empty() ? "review" : activity);
  std::string title(base::text::TrimSpace(args.title));
  body.Set("title", title.empty() ? archive.set_title : title);
  body.Set("recordType", "session");
  body.Set("snapshotType", "vocabulary");
  // Raw, so that the snapshot's keys keep their wire order although the
  // client sorts the body's own keys.
  auto snapshot = base::json::Value::Raw(snapshot::Marshal(SnapshotOf(archive)));
  body.Set("snapshot", snapshot.has_value() ? *snapshot : base::json::Value());
  if (archive.check) {
    const auto& results = archive.check->results;
    body.Set("questionsAttempted", static_cast<int64_t>(results.size()));
    // Only "correct" counts, so a partial verdict adds to the attempts alone: results of correct,
    // wrong, correct and wrong give 4 attempted and 2 correct.
    body.Set("questionsCorrect",
             static_cast<int64_t>(std::count_if(results.begin(), results.end(), [](const auto& r) {
               return r.verdict == "correct";
             })));
  }
  // Zero stands for no id. For the chapter below, an argument of 12 beats the archive's 7, an
  // argument of 0 falls back to 7, and with 0 in both the key is left out.
  const uint64_t syllabus = args.syllabus_id != 0 ? args.syllabus_id : archive.syllabus_id;
  if (syllabus != 0) body.Set("syllabusId", syllabus);
  const uint64_t chapter = args.chapter_id != 0 ? args.chapter_id : archive.chapter_id;
  if (chapter != 0) body.Set("chapterId", chapter);
  // The pairs hold pointers so that the texts are not copied into the list. A text of blanks is
  // left out instead of being sent empty.
  for (const auto& [key, text] :
       {std::pair{"summary", &args.summary}, std::pair{"difficulties", &args.difficulties},
        std::pair{"nextSteps", &args.next_steps}}) {
    std::string trimmed(base::text::TrimSpace(*text));
    if (!trimmed.empty()) body.Set(key, trimmed);
  }
  // These four have no counterpart in the archive, so a zero simply drops the key.
  if (args.goal_id != 0) body.Set("goalId", args.goal_id);
  if (args.task_id != 0) body.Set("taskId", args.task_id);
  if (args.self_rating != 0) body.Set("selfRating", args.self_rating);
  if (args.duration_minutes != 0) body.Set("durationMinutes", args.duration_minutes);
  return base::json::Value(std::move(body));
}

}  // namespace desktop::tools
