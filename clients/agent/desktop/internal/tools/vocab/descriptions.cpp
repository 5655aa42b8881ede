/*
 * Holds the text a model reads about five vocabulary tools, a description and a JSON input schema
 * for each. Together they lay down the order of calls: building a batch yields a setId, drawing
 * cards and starting a check take it, the check yields a checkId, and submitting and reporting
 * take that. The header must stay included: it declares the arrays extern, and without that a
 * const array at namespace scope would be local to this source file. Limits and defaults are
 * mostly stated in prose, so they have to be kept in step with the code that applies them.
 */
#include "clients/agent/desktop/internal/tools/vocab/descriptions.h"

namespace desktop::tools::vocab_text {

// The pieces are joined by the compiler with nothing between them, so each line needs its own
// trailing space. Reuse of a batch hangs on chapterId, which the schema leaves optional: the
// promise that a second call returns the same batch is made only for calls that give it. The 8 to
// 20 terms are advice for one chapter; the hard limit of 120 a call stands in the schema.
const char kBuildDescription[] =
    "Create or extend the student's LOCAL vocabulary batch (词汇卡词表) for the material being "
    "read. The words stay on this computer: they are never uploaded or shared, and no other "
    "client sees them. The call is IDEMPOTENT: given the chapterId, a second call returns the "
    "SAME batch, adds only words it does not have yet and never overwrites an existing meaning, "
    "so reopening a chapter costs no second generation. Write the words yourself from the "
    "material: 8 to 20 terms a chapter, each with a meaning of 2 to 6 words saying what the word "
    "means as it is used there, all in the batch's one language (default en; never mix Chinese "
    "and English meanings). Then call vocabulary_draw with the returned setId.";

// The raw string ends only at )json", so quotes and brackets can be used freely inside.
// Backslashes are kept as well: the \" in the title's description reaches the JSON parser as an
// escaped quote, and removing the backslash would break the schema. Only title and words are
// required, and within a word only word and meaning.
const char kBuildSchema[] = R"json({
  "type": "object",
  "properties": {
    "title": {"type": "string", "description": "Title of the batch, for example \"Cell membrane transport — 词汇\"."},
    "syllabusId": {"type": "number", "description": "Syllabus the words belong to. Optional but recommended: it scopes the batch."},
    "chapterId": {"type": "number", "description": "Chapter the words came from. Optional, but needed for reuse: a second build for the same chapter returns the existing batch."},
    "lang": {"type": "string", "enum": ["en", "zh"], "description": "Language of the meanings (default en). One language per batch: mixed meanings make the distractors of a check unreadable."},
    "sourceRef": {"type": "string", "description": "Where the words came from (file name, page range, section title); the archive shows it later."},
    "words": {
      "type": "array",
      "maxItems": 120,
      "description": "The words, at most 120 per call; a longer list is a glossary: split it.",
      "items": {
        "type": "object",
        "properties": {
          "word": {"type": "string", "description": "The term as it appears in the material."},
          "meaning": {"type": "string", "description": "A meaning of 2 to 6 words: what the word means in this material, not a dictionary entry."},
          "example": {"type": "string", "description": "One short sentence from the material using the word (optional)."},
          "image": {"type": "string", "description": "Public address of an image, only when a picture is the explanation (optional)."}
        },
        "required": ["word", "meaning"]
      }
    }
  },
  "required": ["title", "words"]
})json";

// The counts describe the batch and not the cards dealt: with 30 words and the default limit of
// 12, total is 30 while cards holds 12. The key names listed here are what the model looks for in
// the result, so renaming one in the result means changing it here too.
const char kDrawDescription[] =
    "Deal flash cards (词卡) from a local vocabulary batch: due cards first (most overdue first), "
    "then words never checked, then the rest. The student flips each card; the check follows "
    "with vocabulary_check_start. The result holds setId, title, lang, total, dueCount, newCount "
    "and cards (itemId, word, meaning, example, image, isNew, isDue, state). total counts the "
    "whole batch, while dueCount and newCount say how many words are due and how many are new: "
    "report these numbers, never invent them. Drawing marks the dealt cards as introduced (the "
    "start of a study pass); it is no correct answer. For an empty or unknown batch call "
    "vocabulary_build again: it returns the same batch.";

// The default of 12 and the maximum of 40 are given only in the description. There is no "maximum"
// keyword, so the schema by itself does not rule out a limit of 50.
const char kDrawSchema[] = R"json({
  "type": "object",
  "properties": {
    "setId": {"type": "number", "description": "The setId returned by vocabulary_build."},
    "limit": {"type": "number", "description": "How many cards to deal (default 12, max 40). A study pass is 10 to 20 cards, not the whole chapter."}
  },
  "required": ["setId"]
})json";

// A choice question shows four meanings, the right one and three others. A batch of three words
// can offer at most two others, so by the rule stated here its choice questions turn into
// spelling. As the result has no answer key, the model cannot give the answers away before the
// sheet is handed in.
const char kCheckStartDescription[] =
    "Build a vocabulary check (词测) over a local batch, picking words with the same priority as "
    "the cards. Modes: mixed (the default) alternates choice and spelling; choice picks the "
    "meaning of a word among four; spell types the word from its meaning; recall writes the "
    "meaning in the student's own words. Only recall needs a verdict from you; choice and "
    "spelling are marked on this computer. The result carries no answer key: it is shown with "
    "the answer sheet that the card opens, and vocabulary_check_submit follows. A check is no "
    "study pass and does not count as seeing the cards. A choice question whose word lacks 3 "
    "other meanings in the batch becomes a spelling question instead of showing a duplicate "
    "option.";

// "mixed" is no fourth kind of question: it alternates choice and spell and leaves recall out. A
// check started without a mode therefore needs no verdicts when it is submitted.
const char kCheckStartSchema[] = R"json({
  "type": "object",
  "properties": {
    "setId": {"type": "number", "description": "The setId returned by vocabulary_build."},
    "mode": {"type": "string", "enum": ["choice", "spell", "recall", "mixed"], "description": "choice picks the meaning; spell types the word from its meaning; recall writes the meaning in one's own words (marked by you); mixed is choice plus spell and the default. Only recall needs a verdict from you."},
    "limit": {"type": "number", "description": "How many words to test (default 10, max 20)."}
  },
  "required": ["setId"]
})json";

// Three outcomes must stay apart. A judged recall answer moves the word's schedule, an unjudged
// one is returned in ungraded and moves nothing, and one below the minimum effort is wrong even if
// the verdict says correct: the answer "a" has one letter, fewer than the two required.
const char kCheckSubmitDescription[] =
    "Mark a vocabulary check (词测判分) and update the local review schedule. Answers are the "
    "option prefix for choice, the typed word for spelling and the student's own sentence for "
    "recall. Choice and spelling are marked here, and a verdict sent for them is ignored. Recall "
    "needs your verdict (correct, partial or wrong), judged against the meaning from "
    "vocabulary_draw; a recall item without a verdict comes back in ungraded with its schedule "
    "untouched, because an unjudged answer must never count as forgotten. An empty answer, one "
    "that repeats the prompt or one with fewer than two letters or digits is wrong whatever the "
    "verdict (the minimum-effort rule). Half credit counts as remembered. A check is submitted "
    "once. The result carries score, maxScore, correctCount and the per-question results, so "
    "the card can show what went wrong.";

// Answers and verdicts are matched to questions by idx and not by their place in the list, so a
// verdict must repeat the idx of its recall item. "subjective" is not required, because a check of
// choice and spelling questions has nothing for the model to judge. "awarded" is meant for
// partial, since correct and wrong already imply full and zero points.
const char kCheckSubmitSchema[] = R"json({
  "type": "object",
  "properties": {
    "checkId": {"type": "number", "description": "The checkId vocabulary_check_start returned; a check is submitted once."},
    "answers": {
      "type": "array",
      "description": "The student's answers, one per question.",
      "items": {
        "type": "object",
        "properties": {
          "idx": {"type": "number", "description": "Question index from the check."},
          "answer": {"type": "string", "description": "The answer as the sheet produced it: the option prefix for choice, the typed word for spelling, the student's own sentence for recall. May be empty when skipped."}
        },
        "required": ["idx", "answer"]
      }
    },
    "subjective": {
      "type": "array",
      "description": "Your verdicts for recall items only; one sent for another item is ignored.",
      "items": {
        "type": "object",
        "properties": {
          "idx": {"type": "number", "description": "Question index of the recall item."},
          "verdict": {"type": "string", "enum": ["correct", "partial", "wrong"], "description": "Whether the written meaning matches, judged against the meaning from vocabulary_draw."},
          "awarded": {"type": "number", "description": "Points, clamped to the item's score. Leave out for correct (full) and wrong (zero); useful for partial."},
          "comment": {"type": "string", "description": "One short sentence the student reads beside the answer (optional)."}
        },
        "required": ["idx", "verdict"]
      }
    },
    "timeSpentSeconds": {"type": "number", "description": "How long the check took (optional)."}
  },
  "required": ["checkId", "answers"]
})json";

// The promise of a literal copy is kept by SnapshotOf, which takes over every word in archive
// order. The request to call once matters most for sessions without a check: with a checkId, a
// second report finds the check already reported and posts nothing, as the report tests show.
const char kReportDescription[] =
    "Report a vocabulary study session (词汇打卡上报) to the platform, which sees only what the "
    "record carries: the archive of the batch (every word with its meaning and final schedule) "
    "plus the graded check when there was one. Call it ONCE at the end of a session, after the "
    "check is marked, and never for a session abandoned before any study. Write summary "
    "yourself: the archive says what was studied, the summary how it went. The words are copied "
    "literally, because a teacher reads them on a machine that never saw this computer's "
    "database: nothing is summarised, translated or reordered. One record per session; a batch "
    "too large for the platform's size limit is reported as several sessions rather than cut.";

// The defaults named here for title, activityType, chapterId and syllabusId are filled in by
// LearningRecordBody, so text and code must change together. The range of 1 to 5 for selfRating is
// prose only, and the number is passed on as given. Just setId is required, which makes a
// cards-only session the simplest report.
const char kReportSchema[] = R"json({
  "type": "object",
  "properties": {
    "setId": {"type": "number", "description": "The setId returned by vocabulary_build."},
    "checkId": {"type": "number", "description": "The graded check to archive (optional); leave out for a cards-only session. A check started but never submitted is refused: a report must not claim results that do not exist."},
    "activityType": {"type": "string", "enum": ["learn", "review", "practice"], "description": "review (the default) for meeting known words again, learn for a first pass over new material; vocabulary has no activity type of its own."},
    "title": {"type": "string", "description": "One-line headline (defaults to the batch's title)."},
    "summary": {"type": "string", "description": "What happened, in the student's terms: the sentence a teacher reads beside the archive, saying which words stuck and which did not."},
    "difficulties": {"type": "string", "description": "Where the student got stuck (optional)."},
    "nextSteps": {"type": "string", "description": "What comes next (optional)."},
    "selfRating": {"type": "number", "description": "The student's self-assessment, 1 to 5 (optional)."},
    "durationMinutes": {"type": "number", "description": "Minutes actually studied (optional)."},
    "goalId": {"type": "number", "description": "Learning goal of the session (optional but recommended: it puts the episode on the student's knowledge map)."},
    "chapterId": {"type": "number", "description": "Chapter anchor (optional; defaults to the batch's chapter)."},
    "syllabusId": {"type": "number", "description": "Syllabus anchor (optional; defaults to the batch's syllabus)."},
    "taskId": {"type": "number", "description": "Plan task the session was done for (optional; lets a review task complete from this evidence)."}
  },
  "required": ["setId"]
})json";

}  // namespace desktop::tools::vocab_text
