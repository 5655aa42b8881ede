/*
 * Merges a list of words into a vocabulary set and tells how many were new and how many were
 * already there. The input is normalised and checked in memory first, so a refused call never
 * touches the database. Only then is the set found or created, and each word is inserted or merged
 * under its key. Repeating a call with the same words adds nothing, because the key identifies a
 * word within its set.
 */
#include <fmt/core.h>

#include <set>

#include "base/text/quote.h"
#include "base/text/trim.h"
#include "clients/agent/desktop/internal/vocab/store.h"
#include "clients/agent/desktop/internal/vocab/store_sql.h"
#include "clients/agent/desktop/internal/vocab/text_rules.h"

namespace desktop::vocab {
namespace {

using base::sqlite::Connection;
using internal::QueryInt;
using internal::SqlId;

// One input word after normalising. The key decides whether two spellings are the same word, while
// word keeps the spelling to be stored; word, key and meaning are filled before an entry joins the
// kept list, and example and image may be empty.
struct KeptWord {
  std::string word;  // collapsed
  std::string key;
  std::string meaning;  // collapsed
  std::string example;
  std::string image;
};

// The set the chapter names (or, without a chapter, the chapter-less set of
// exactly this title), lowest id first; created when there is none. A found
// set takes the language of this call and keeps everything else.
base::Result<uint64_t> SetFor(Connection& conn, const std::string& title, uint64_t syllabus_id,
                              uint64_t chapter_id, const std::string& lang,
                              const std::string& source_ref, const std::string& now) {
  // With a chapter, the title plays no part in the lookup, so a call with a new title still lands
  // in the chapter's existing set. Without one, the title has to match exactly and the syllabus is
  // not compared.
  ASSIGN_OR_RETURN(
      auto found,
      chapter_id != 0
          ? QueryInt(conn,
                     "SELECT id FROM vocab_set WHERE syllabus_id = ? AND chapter_id = ? "
                     "ORDER BY id LIMIT 1",
                     SqlId(syllabus_id), SqlId(chapter_id))
          : QueryInt(conn,
                     "SELECT id FROM vocab_set WHERE chapter_id = 0 AND title = ? "
                     "ORDER BY id LIMIT 1",
                     title),
      "vocabulary store: find set");
  if (!found.has_value()) {
    RETURN_IF_ERROR(
        conn.Run(
            "INSERT INTO vocab_set (syllabus_id, chapter_id, title, lang, source_ref, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            SqlId(syllabus_id), SqlId(chapter_id), title, lang, source_ref, now),
        "vocabulary store: create set");
    // The row id belongs to the connection's latest insert, so it has to be read before anything
    // else is inserted.
    return static_cast<uint64_t>(conn.LastInsertRowId());
  }
  const int64_t id = *found;
  RETURN_IF_ERROR(conn.Run("UPDATE vocab_set SET lang = ? WHERE id = ?", lang, id),
                  "vocabulary store: set lang");
  return static_cast<uint64_t>(id);
}

}  // namespace

// Checks run in the order title, words, list size, ids, and the first failure is the one reported.
// On success added plus kept equals the number of distinct words passed in.
base::Result<BuildResult> Store::Build(std::string_view title_arg, uint64_t syllabus_id,
                                       uint64_t chapter_id, std::string_view lang_arg,
                                       std::string_view source_ref_arg,
                                       const std::vector<Word>& words) {
  const std::string title(base::text::TrimSpace(title_arg));
  if (title.empty()) return base::Fail("title is required");

  std::vector<KeptWord> kept_words;
  std::set<std::string> keys;
  for (const Word& w : words) {
    KeptWord k{.word = CollapseSpace(w.word), .meaning = CollapseSpace(w.meaning)};
    // Emptiness is judged on the collapsed texts, but the message quotes the originals so the
    // caller can find the entry. One bad word refuses the whole call.
    if (k.word.empty() || k.meaning.empty()) {
      return base::Fail(fmt::format("every word needs a word and a meaning (got {} / {})",
                                    base::text::Quote(w.word), base::text::Quote(w.meaning)));
    }
    // Duplicates are dropped after the check above, so even a repeated word needs a meaning.
    k.key = WordKey(k.word);
    // The first spelling of a word wins; later ones count nowhere.
    if (!keys.insert(k.key).second) continue;
    k.example = std::string(base::text::TrimSpace(w.example));
    k.image = std::string(base::text::TrimSpace(w.image));
    kept_words.push_back(std::move(k));
  }
  // Only an empty input list gets here: the first valid word is always kept, and an invalid one
  // has already returned.
  if (kept_words.empty()) return base::Fail("words is empty");
  // The limit applies to distinct words, as repeated ones are gone by now.
  if (static_cast<int64_t>(kept_words.size()) > kMaxBuildWords) {
    return base::Fail(
        fmt::format("too many words in one call ({} > {}) — split the chapter into batches",
                    kept_words.size(), kMaxBuildWords));
  }
  // SQLite cannot hold these ids; storing them wrapped would file the words
  // under another chapter.
  if (!internal::FitsSql(syllabus_id)) {
    // The largest id that fits is 9223372036854775807; one more would wrap to the most negative
    // 64-bit value.
    return base::Fail(
        fmt::format("syllabusId {} is out of range (at most {})", syllabus_id, INT64_MAX),
        base::ErrorKind::kInvalidArgument);
  }
  if (!internal::FitsSql(chapter_id)) {
    return base::Fail(
        fmt::format("chapterId {} is out of range (at most {})", chapter_id, INT64_MAX),
        base::ErrorKind::kInvalidArgument);
  }

  std::string lang(base::text::TrimSpace(lang_arg));
  // SetFor writes this to a found set as well, so a call without a language sets that one to "en"
  // too.
  if (lang.empty()) lang = "en";
  const std::string source_ref(base::text::TrimSpace(source_ref_arg));
  // Stored only when a set is created; a found set keeps its created_at.
  const std::string now = FormatTime(options_.now());

  return WithConnection([&](Connection& conn) -> base::Result<BuildResult> {
    ASSIGN_OR_RETURN(uint64_t set_id,
                     SetFor(conn, title, syllabus_id, chapter_id, lang, source_ref, now));
    BuildResult result{.set_id = set_id, .title = title};
    // The index doubles as the word's position, counted without duplicates: for A, A again and B,
    // the word B gets position 1.
    for (size_t k = 0; k < kept_words.size(); ++k) {
      const KeptWord& w = kept_words[k];
      // Has to run before the insert below, which succeeds either way and does not tell an added
      // word from a merged one. The pair of set and key is unique, so the count is 0 or 1.
      ASSIGN_OR_RETURN(
          auto count,
          QueryInt(conn, "SELECT COUNT(*) FROM vocab_item WHERE set_id = ? AND word_key = ?",
                   SqlId(set_id), w.key),
          fmt::format("vocabulary store: lookup word {}", base::text::Quote(w.word)));
      if (count.value_or(0) == 0) {
        ++result.added;
      } else {
        ++result.kept;
      }
      // A word already in the set keeps its word, key, position and meaning;
      // only what was left empty is filled.
      RETURN_IF_ERROR(
          conn.Run("INSERT INTO vocab_item (set_id, word, word_key, meaning, example, image, ord) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?) "
                   "ON CONFLICT (set_id, word_key) DO UPDATE SET "
                   "meaning = CASE WHEN vocab_item.meaning = '' THEN excluded.meaning "
                   "ELSE vocab_item.meaning END, "
                   "example = CASE WHEN vocab_item.example = '' THEN excluded.example "
                   "ELSE vocab_item.example END, "
                   "image = CASE WHEN vocab_item.image = '' THEN excluded.image ELSE "
                   "vocab_item.image END",
                   SqlId(set_id), w.word, w.key, w.meaning, w.example, w.image,
                   static_cast<int64_t>(k)),
          fmt::format("vocabulary store: merge word {}", base::text::Quote(w.word)));
    }
    // Counts the whole set, not just this call: adding 2 words to a set of 10 gives a total of 12.
    ASSIGN_OR_RETURN(
        auto total,
        QueryInt(conn, "SELECT COUNT(*) FROM vocab_item WHERE set_id = ?", SqlId(set_id)),
        "vocabulary store: count");
    result.total = total.value_or(0);
    return result;
  });
}

}  // namespace desktop::vocab
