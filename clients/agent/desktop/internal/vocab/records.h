// The records the vocabulary store takes and returns, and their JSON forms.
//
// The tools write these records as JSON for the model and the page, and the
// store keeps a check's questions, answers and results as JSON in its row,
// so every key below is part of a format: keys come out in the order of the
// fields, and "omitted" fields are left out of the JSON when empty.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_VOCAB_RECORDS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_VOCAB_RECORDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "base/json/value.h"

namespace desktop::vocab {

// One word given to Build.
struct Word {
  std::string word;
  std::string meaning;
  std::string example;
  std::string image;  // the address of a picture; stored and returned, never fetched
};

struct BuildResult {
  uint64_t set_id = 0;
  std::string title;  // the title of the call, even when the stored set has another
  int64_t added = 0;
  int64_t kept = 0;
  int64_t total = 0;
};

// A word's review figures as a card shows them.
struct CardState {
  double stability = 0;
  double difficulty = 0;
  std::string next_review_at;  // omitted when empty
  std::string last_check_at;   // omitted when empty
  int64_t correct = 0;
  int64_t total = 0;
  int64_t streak_ok = 0;
  int64_t streak_bad = 0;
  int64_t lapses = 0;
  int64_t seen = 0;
};

struct Card {
  uint64_t item_id = 0;
  std::string word;
  std::string meaning;
  std::string example;  // omitted when empty
  std::string image;    // omitted when empty
  bool is_new = false;
  bool is_due = false;
  std::optional<CardState> state;  // omitted when absent
};

// The cards dealt from a set, with the set's counts.
struct Draw {
  uint64_t set_id = 0;
  std::string title;
  std::string lang;
  int64_t total = 0;  // items in the whole set
  int64_t due_count = 0;
  int64_t new_count = 0;
  std::vector<Card> cards;
};

// Check modes, in their order; "mixed" alternates choice and spelling.
inline constexpr std::string_view kCheckModes[] = {"choice", "spell", "recall", "mixed"};
bool IsValidCheckMode(std::string_view mode);

// Question types, named as the platform's, which the page's answer sheet reads.
inline constexpr std::string_view kSingleChoice = "single_choice";
inline constexpr std::string_view kFillBlank = "fill_blank";
inline constexpr std::string_view kShortAnswer = "short_answer";

struct Option {
  std::string prefix;  // "A" to "D"
  std::string content;
};

// A question as stored in its check, with its answer key.
struct Question {
  int64_t idx = 0;
  std::string type;
  uint64_t item_id = 0;
  std::string word;
  std::string prompt;
  std::vector<Option> options;       // omitted when empty
  int64_t answer_idx = 0;            // the right option; 0 for other types
  std::vector<std::string> answers;  // accepted answers; omitted when empty
  std::string meaning;
  int64_t score = 0;
};

// What the student and the agent see of a question: no key, word or meaning.
struct QuestionView {
  int64_t idx = 0;
  std::string type;
  std::string prompt;
  std::vector<Option> options;  // omitted when empty
  int64_t score = 0;
};

struct Check {
  uint64_t check_id = 0;
  uint64_t set_id = 0;
  std::string title;
  std::string mode;
  int64_t item_count = 0;
  int64_t max_score = 0;
  std::vector<QuestionView> questions;
};

struct AnswerInput {
  int64_t idx = 0;
  std::string answer;
};

// The agent's verdict on a recall question.
struct SubjectiveInput {
  int64_t idx = 0;
  std::string verdict;
  int64_t awarded = 0;
  std::string comment;
};

// One marked question.
struct ItemResult {
  int64_t idx = 0;
  std::string type_name;
  std::string stem;
  std::string student_answer;        // trimmed
  std::vector<std::string> answers;  // the reference; omitted when empty
  std::optional<bool> is_correct;    // null when not graded
  int64_t awarded = 0;
  int64_t score = 0;
  std::string comment;  // omitted when empty
};

struct CheckResult {
  uint64_t check_id = 0;
  int64_t score = 0;
  int64_t max_score = 0;
  int64_t correct_count = 0;
  int64_t item_count = 0;
  int64_t time_spent_seconds = 0;
  std::vector<ItemResult> results;
  std::vector<int64_t> ungraded;  // recall questions without a verdict; omitted when empty
};

// A set and, optionally, one submitted check, copied as stored for the
// learning record.
struct ArchiveWord {
  std::string word;
  std::string meaning;
  std::string example;
  int64_t seen = 0;
  double stability = 0;
  std::string next_review_at;
  int64_t correct = 0;
  int64_t total = 0;
  int64_t lapses = 0;
};

struct ArchiveResult {
  std::string word;
  std::string meaning;
  std::string mode;
  std::string answer;
  std::string verdict;  // "correct", "partial" or "wrong"
  int64_t awarded = 0;
  int64_t score = 0;
  std::string comment;
};

struct ArchiveCheck {
  uint64_t check_id = 0;
  std::vector<ArchiveResult> results;
};

struct Archive {
  std::string set_title;
  uint64_t chapter_id = 0;
  uint64_t syllabus_id = 0;
  std::string lang;
  std::string source_ref;
  int64_t due_count = 0;
  int64_t new_count = 0;
  std::vector<ArchiveWord> words;
  std::optional<ArchiveCheck> check;
};

// The mode name of a question type: "choice", "spell" or "recall" for the
// three types, any other type lower-cased.
std::string ArchiveMode(std::string_view type);

base::json::Value ToJSON(const BuildResult& r);
base::json::Value ToJSON(const CardState& s);
base::json::Value ToJSON(const Card& c);
base::json::Value ToJSON(const Draw& d);
base::json::Value ToJSON(const Option& o);
base::json::Value ToJSON(const Question& q);
base::json::Value ToJSON(const QuestionView& q);
base::json::Value ToJSON(const Check& c);
base::json::Value ToJSON(const AnswerInput& a);
base::json::Value ToJSON(const ItemResult& r);
base::json::Value ToJSON(const CheckResult& r);

// A list of records as a JSON array.
template <typename T>
base::json::Value ListToJSON(const std::vector<T>& items) {
  base::json::Array out;
  out.reserve(items.size());
  for (const T& item : items) out.push_back(ToJSON(item));
  return base::json::Value(std::move(out));
}

// Reading back the JSON lists a check row stores. Fails on text that is not
// a list of objects with keys of the right types.
base::Result<std::vector<Question>> ParseQuestions(std::string_view json);
base::Result<std::vector<ItemResult>> ParseItemResults(std::string_view json);

}  // namespace desktop::vocab

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_VOCAB_RECORDS_H_
