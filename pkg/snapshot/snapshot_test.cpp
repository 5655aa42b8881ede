/*
 * Compares the marshalled text of a full and of a nearly empty vocabulary with literal JSON.
 * Matching the whole string checks key order, omitted keys and escaping at once, so any change to
 * the format shows up here.
 */
#include "pkg/snapshot/snapshot.h"

#include <gtest/gtest.h>

namespace snapshot {
namespace {

TEST(SnapshotTest, WritesKeysInWireOrderAndOmitsEmptyFigures) {
  Vocabulary v;
  v.set_title = "Cells <1> & more";
  v.chapter_id = 12;
  v.syllabus_id = 3;
  v.lang = "en";
  v.source_ref = "ch. 1";
  // Dealt once, never checked: only the seen count beside the texts.
  v.learned.push_back(Word{.word = "osmosis", .meaning = "water moving", .seen = 1});
  // Never dealt: nothing but the texts.
  v.learned.push_back(Word{.word = "lysis", .meaning = "cell bursting", .example = "It burst."});
  // Has a full schedule but no lapses, so that key alone is missing from its object.
  v.learned.push_back(Word{.word = "turgor",
                           .meaning = "pressure",
                           .seen = 2,
                           .stability = 2.24,
                           .next_review_at = "2025-03-03T08:00:00Z",
                           .correct = 2,
                           .total = 2});
  v.checked.push_back(Result{.word = "osmosis",
                             .meaning = "water moving",
                             .mode = "recall",
                             .answer = "water goes in",
                             .verdict = "partial",
                             .awarded = 1,
                             .score = 2,
                             .comment = "close"});
  // Meaning, answer and comment are left empty and vanish, while awarded and score appear as 0.
  v.checked.push_back(Result{.word = "lysis", .mode = "spell", .verdict = "wrong"});
  // Set by hand; they need not agree with the three words above.
  v.due_count = 1;
  v.new_count = 2;
  EXPECT_EQ(
      Marshal(v),
      R"({"setTitle":"Cells \u003c1\u003e \u0026 more","chapterId":12,"syllabusId":3,)"
      R"("lang":"en","sourceRef":"ch. 1","learned":[)"
      R"({"word":"osmosis","meaning":"water moving","seen":1},)"
      R"({"word":"lysis","meaning":"cell bursting","example":"It burst."},)"
      R"({"word":"turgor","meaning":"pressure","seen":2,"stability":2.24,)"
      R"("nextReviewAt":"2025-03-03T08:00:00Z","correct":2,"total":2}],)"
      R"("checked":[{"word":"osmosis","meaning":"water moving","mode":"recall",)"
      R"("answer":"water goes in","verdict":"partial","awarded":1,"score":2,"comment":"close"},)"
      R"({"word":"lysis","mode":"spell","verdict":"wrong","awarded":0,"score":0}],)"
      R"("dueCount":1,"newCount":2})");
}

TEST(SnapshotTest, AnEmptyArchiveKeepsTheAlwaysPresentKeys) {
  // The zero ids, the empty texts and the empty "checked" list are dropped, which leaves four
  // keys.
  EXPECT_EQ(Marshal(Vocabulary{.set_title = "t"}),
            R"({"setTitle":"t","learned":[],"dueCount":0,"newCount":0})");
}

}  // namespace
}  // namespace snapshot
