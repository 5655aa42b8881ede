// The student's vocabulary sets on this machine: the words of each set with
// their meanings, a review state per word and the checks taken over a set,
// in "vocab.db" in the data folder. Nothing leaves the machine except what
// the learning-record report sends (see Archive).
//
// A Store owns the database file and its one connection. Every public
// operation holds the store's lock from its first statement to its last,
// transactions included, so operations of several agents run one after
// another and never interleave. Operations fail with their documented texts;
// nothing is retried. Ids are unsigned 64-bit; ids beyond what SQLite can
// hold are never found.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_VOCAB_STORE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_VOCAB_STORE_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error/error.h"
#include "base/sqlite/database.h"
#include "clients/agent/desktop/internal/vocab/records.h"
#include "clients/agent/desktop/internal/vocab/schedule.h"

namespace desktop::vocab {

inline constexpr char kFileName[] = "vocab.db";
// Distinct words one Build call may add.
inline constexpr int64_t kMaxBuildWords = 120;
// Cards Draw deals when asked for 0 or fewer, and at most.
inline constexpr int64_t kDefaultDrawLimit = 12;
inline constexpr int64_t kMaxDrawLimit = 40;
// Questions a check asks when asked for fewer than 1, and at most.
inline constexpr int64_t kDefaultCheckLimit = 10;
inline constexpr int64_t kMaxCheckLimit = 20;

struct StoreOptions {
  // The time of every stored change and of every "due" decision.
  Clock now = SystemNow;
  // Seeds the shuffles of one check; unset means the clock's nanoseconds.
  std::function<uint64_t()> seed;
};

// Whether a check has been filed as a learning record, and under which id.
struct ReportedStatus {
  uint64_t record_id = 0;
  bool reported = false;
};

class Store {
 public:
  // Opens, creating when needed (with its folder), the database at `path`,
  // creates the schema and upgrades older files.
  static base::Result<std::unique_ptr<Store>> Open(const std::filesystem::path& path,
                                                   StoreOptions options = {});
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Closes the file; later operations fail. Closing twice is no error.
  base::Status Close();

  // Merges words into the set that the chapter (or, without one, the title)
  // names, creating the set when needed. A word already in the set keeps its
  // stored word and meaning; only its empty example and image are filled.
  base::Result<BuildResult> Build(std::string_view title, uint64_t syllabus_id, uint64_t chapter_id,
                                  std::string_view lang, std::string_view source_ref,
                                  const std::vector<Word>& words);

  // Deals up to `limit` cards: due words most overdue first, then new words in
  // build order, then the rest soonest due first. Changes nothing.
  base::Result<vocab::Draw> Draw(uint64_t set_id, int64_t limit);

  // Counts one more showing of each item, in one transaction.
  base::Status TouchSeen(const std::vector<uint64_t>& item_ids);

  // Builds and stores a check over up to `limit` words of the set, returned
  // without its answer key.
  base::Result<Check> StartCheck(uint64_t set_id, std::string_view mode, int64_t limit);

  // Marks an open check once and advances the review state of every graded
  // word, all in one transaction: on failure nothing changes.
  base::Result<CheckResult> SubmitCheck(uint64_t check_id, const std::vector<AnswerInput>& answers,
                                        const std::vector<SubjectiveInput>& verdicts,
                                        int64_t seconds);

  // The set's words with their schedules and, for a check id other than 0,
  // the graded results of that submitted check.
  base::Result<vocab::Archive> Archive(uint64_t set_id, uint64_t check_id);

  // Not reported (and no error) for check id 0 or an unknown check.
  base::Result<ReportedStatus> ReportedRecord(uint64_t check_id);

  // Files the receipt of a report: status "reported" with the record id, the
  // check's questions, answers and results dropped, its scores kept.
  base::Status MarkReported(uint64_t check_id, uint64_t record_id);

 private:
  Store(std::unique_ptr<base::sqlite::Database> db, StoreOptions options)
      : db_(std::move(db)), options_(std::move(options)) {}

  // Runs `op` with the connection, holding the store's lock throughout.
  template <typename Op>
  auto WithConnection(Op&& op) -> std::invoke_result_t<Op, base::sqlite::Connection&> {
    std::lock_guard<std::mutex> lock(mu_);
    if (!db_) return base::Fail("vocabulary store: database is closed");
    auto guard = db_->Lock();
    return op(*guard);
  }

  std::mutex mu_;  // guards db_ and every use of its connection
  std::unique_ptr<base::sqlite::Database> db_;
  const StoreOptions options_;
};

// The process-wide store over "vocab.db" in the data folder, opened on first
// use. A failed open keeps nothing, so the next call tries again.
base::Result<std::shared_ptr<Store>> Default();
// Closes and forgets the process-wide store, if one is open; a later Default
// opens it anew.
base::Status CloseDefault();
// Where Default finds the data folder (the user's data folder unless set;
// tests point it at a temporary folder). Takes effect at the next open.
void SetDefaultDataDir(std::function<base::Result<std::filesystem::path>()> data_dir);

}  // namespace desktop::vocab

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_VOCAB_STORE_H_
