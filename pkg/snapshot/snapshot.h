// The archive of a vocabulary study session as the platform stores it inside
// a learning record. The desktop writes it and the platform's server reads it,
// so these types and their JSON keys, key order and omission rules are a wire
// format: change nothing here without both sides.
#ifndef PKG_SNAPSHOT_SNAPSHOT_H_
#define PKG_SNAPSHOT_SNAPSHOT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/json/value.h"

namespace snapshot {

// One word of the set with the review schedule it ended at.
struct Word {
  std::string word;
  std::string meaning;
  std::string example;  // omitted when empty
  int64_t seen = 0;     // omitted when 0, as are the figures below
  double stability = 0;
  std::string next_review_at;
  int64_t correct = 0;
  int64_t total = 0;
  int64_t lapses = 0;
};

// One graded question of the session's check.
struct Result {
  std::string word;
  std::string meaning;  // omitted when empty
  std::string mode;     // "choice", "spell", "recall" or another type lower-cased
  std::string answer;   // omitted when empty
  std::string verdict;  // "correct", "partial" or "wrong"
  int64_t awarded = 0;
  int64_t score = 0;
  std::string comment;  // omitted when empty
};

struct Vocabulary {
  std::string set_title;
  uint64_t chapter_id = 0;   // omitted when 0
  uint64_t syllabus_id = 0;  // omitted when 0
  std::string lang;          // omitted when empty
  std::string source_ref;    // omitted when empty
  std::vector<Word> learned;
  std::vector<Result> checked;  // omitted when empty
  int64_t due_count = 0;
  int64_t new_count = 0;
};

// The JSON object of each type, keys in wire order.
base::json::Value ToJSON(const Word& word);
base::json::Value ToJSON(const Result& result);
base::json::Value ToJSON(const Vocabulary& vocabulary);

// Compact JSON of the snapshot, '<', '>' and '&' escaped.
std::string Marshal(const Vocabulary& vocabulary);

}  // namespace snapshot

#endif  // PKG_SNAPSHOT_SNAPSHOT_H_
