// Vocabulary: a set built per thread, cards shown, checks started, submitted
// and filed as learning records, by two threads sharing the store as two
// agents do.
#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "base/sqlite/database.h"
#include "base/sqlite/statement.h"
#include "clients/agent/desktop/crashloop/acks.h"
#include "clients/agent/desktop/crashloop/modes.h"
#include "clients/agent/desktop/internal/vocab/store.h"

namespace desktop::crashloop {
namespace {

namespace stdfs = std::filesystem;

// Cards in each thread's set. RunSet shows three at a time, so a set needs at least that many.
constexpr int kWords = 24;
constexpr int kThreads = 2;
constexpr int64_t kCheckSize = 4;
// Each meaning is this prefix plus its word, so RunSet can cut the right answer out of a question,
// and VerifyVocab can check a stored meaning without any record of it.
constexpr std::string_view kMeaningPrefix = "meaning of ";

// The thread number keeps the two sets of a run apart: run 5, thread 1, word 3 gives "w5t1n3".
std::string WordName(uint64_t run, int thread, int i) {
  return fmt::format("w{}t{}n{}", run, thread, i);
}

// One thread's work on its own set until an operation fails or `stop` is set
// (the other thread failed).
base::Status RunSet(vocab::Store& store, uint64_t run, int thread, uint64_t seed,
                    const std::atomic<bool>& stop) {
  std::mt19937_64 rng(seed);
  std::vector<vocab::Word> words;
  for (int i = 0; i < kWords; ++i) {
    const std::string word = WordName(run, thread, i);
    words.push_back({.word = word, .meaning = std::string(kMeaningPrefix) + word});
  }
  ASSIGN_OR_RETURN(vocab::BuildResult built,
                   store.Build(fmt::format("set {} {}", run, thread), 0, 0, "en", "", words));
  // There is no Intend before this Ack, so a set whose build was cut short appears nowhere in the
  // acknowledgements and VerifyVocab never looks for it.
  Ack(fmt::format("set {} {}", built.set_id, kWords));
  ASSIGN_OR_RETURN(vocab::Draw cards, store.Draw(built.set_id, vocab::kMaxDrawLimit));
  std::vector<uint64_t> items;
  for (const vocab::Card& c : cards.cards) items.push_back(c.item_id);
  std::vector<vocab::Check> open;
  std::vector<uint64_t> submitted;
  while (!stop) {
    // Rolls 0-2 show cards, 3-5 start a check, 6-8 submit one and 9 files a report. A roll with
    // nothing to work on falls back a step: without an open check any roll from 3 up starts one,
    // and a 9 with nothing submitted submits instead. So the modulo below never divides by zero.
    const uint64_t dice = rng() % 10;
    if (dice < 3) {
      std::shuffle(items.begin(), items.end(), rng);
      // Taking the front of a shuffled list, rather than three random picks, means no position is
      // shown twice in one call.
      const std::vector<uint64_t> shown(items.begin(), items.begin() + 3);
      // Announced before the write: if the kill lands between the write and its Ack, VerifyVocab
      // still knows that these showings may be in the store.
      Intend(fmt::format("seen {} {}", built.set_id, shown.size()));
      RETURN_IF_ERROR(store.TouchSeen(shown));
      Ack(fmt::format("seen {} {}", built.set_id, shown.size()));
    } else if (dice < 6 || open.empty()) {
      ASSIGN_OR_RETURN(vocab::Check check, store.StartCheck(built.set_id, "spell", kCheckSize));
      Ack(fmt::format("check {} {}", built.set_id, check.check_id));
      open.push_back(std::move(check));
    } else if (dice < 9 || submitted.empty()) {
      const size_t which = rng() % open.size();
      // Copied out because the erase below destroys or overwrites this element.
      const vocab::Check check = open[which];
      open.erase(open.begin() + static_cast<long>(which));
      std::vector<vocab::AnswerInput> answers;
      int64_t right = 0;
      for (const vocab::QuestionView& q : check.questions) {
        const bool knows = rng() % 2 == 0;
        right += knows ? 1 : 0;
        answers.push_back(
            {.idx = q.idx, .answer = knows ? q.prompt.substr(kMeaningPrefix.size()) : "no idea"});
      }
      // The item count goes into the announcement because VerifyVocab needs it even if no Ack
      // follows: it bounds how many extra answers the set may hold.
      Intend(fmt::format("submit {} {} {}", built.set_id, check.check_id, check.item_count));
      ASSIGN_OR_RETURN(vocab::CheckResult result,
                       store.SubmitCheck(check.check_id, answers, {}, 30));
      // Compared before the Ack, so an acknowledged score is one that the store and this thread
      // agree on.
      if (result.correct_count != right) {
        return base::Fail(fmt::format("check {} marked {} right of {} given", check.check_id,
                                      result.correct_count, right));
      }
      Ack(fmt::format("submit {} {} {} {}", built.set_id, check.check_id, check.item_count, right));
      submitted.push_back(check.check_id);
    } else {
      const size_t which = rng() % submitted.size();
      const uint64_t check_id = submitted[which];
      submitted.erase(submitted.begin() + static_cast<long>(which));
      Intend(fmt::format("report {}", check_id));
      // The record id follows from the check id (check 12 is filed as 84), so VerifyVocab can work
      // it out without finding it in the acknowledgements.
      RETURN_IF_ERROR(store.MarkReported(check_id, check_id * 7));
      Ack(fmt::format("report {}", check_id));
    }
  }
  return base::Ok();
}

// What the acknowledgements say of one set: acknowledged figures, and what
// the operations the kill cut short (announced, never acknowledged) may have
// added on top.
struct SetExpect {
  int64_t words = 0;
  // A tried figure grows with the announcement and shrinks with its acknowledgement, so what is
  // left after the last line is the part cut short.
  int64_t seen = 0, seen_tried = 0;
  int64_t graded = 0, graded_tried = 0;
};

// The tried flags stay set once the acknowledgement arrives, so they mean "announced", not "cut
// short". `items` is known from the announcement on, `right` only from the acknowledgement.
struct CheckExpect {
  uint64_t set_id = 0;
  bool submitted = false, submit_tried = false;
  int64_t items = 0, right = 0;
  bool reported = false, report_tried = false;
};

}  // namespace

// Works until the process is killed or an operation fails. The first thread to fail stops the
// other at its next pass, and its error is returned.
base::Status RunVocab(const stdfs::path& data, std::mt19937_64& rng) {
  ASSIGN_OR_RETURN(std::unique_ptr<vocab::Store> store,
                   vocab::Store::Open(data / vocab::kFileName));
  const uint64_t run = rng() % 1'000'000'000;
  std::vector<base::Status> results(kThreads);
  std::atomic<bool> stop = false;
  {
    // The block ends the threads' lifetime: each jthread joins in its destructor, so `results` is
    // complete before it is read below and the store outlives both threads.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The seed is drawn while the lambda is built, on this thread, so the workers never share
      // `rng`. `t` is captured by value because the loop goes on changing it.
      threads.emplace_back([&, t, seed = rng()] {
        results[t] = RunSet(*store, run, t, seed, stop);
        stop = true;
      });
    }
  }
  for (base::Status& status : results) RETURN_IF_ERROR(status);
  return store->Close();
}

// Adds up the acknowledgement lines into expected figures per set and per check, then compares
// them with the reopened store: sets by the sums over their words, checks by their state and
// results.
base::Status VerifyVocab(const stdfs::path& data, const AckLines& acks) {
  std::map<uint64_t, SetExpect> sets;
  std::map<uint64_t, CheckExpect> checks;
  for (const std::vector<std::string>& line : acks) {
    const bool tried = line[0] == "try";
    // Dropping the leading "try" lines up both forms: "try submit 5 12 4" and "submit 5 12 4 3"
    // have the set, check and item count at the same places, and only the acknowledgement has a
    // fifth part.
    const std::vector<std::string> op(line.begin() + (tried ? 1 : 0), line.end());
    const auto id = [&op](size_t i) { return std::stoull(op[i]); };
    if (op[0] == "set") {
      sets[id(1)].words = std::stoll(op[2]);
    } else if (op[0] == "seen") {
      SetExpect& s = sets[id(1)];
      // Each acknowledgement settles the announcement before it.
      const int64_t n = std::stoll(op[2]);
      if (tried) {
        s.seen_tried += n;
      } else {
        s.seen += n;
        s.seen_tried -= n;
      }
    } else if (op[0] == "check") {
      checks[id(2)].set_id = id(1);
    } else if (op[0] == "submit") {
      CheckExpect& c = checks[id(2)];
      c.items = std::stoll(op[3]);
      SetExpect& s = sets[id(1)];
      if (tried) {
        c.submit_tried = true;
        s.graded_tried += c.items;
      } else {
        c.submitted = true;
        c.right = std::stoll(op[4]);
        s.graded += c.items;
        s.graded_tried -= c.items;
      }
    } else if (op[0] == "report") {
      (tried ? checks[id(1)].report_tried : checks[id(1)].reported) = true;
    }
  }

  ASSIGN_OR_RETURN(std::unique_ptr<vocab::Store> store,
                   vocab::Store::Open(data / vocab::kFileName));
  for (const auto& [set_id, expect] : sets) {
    ASSIGN_OR_RETURN(vocab::Archive archive, store->Archive(set_id, 0),
                     fmt::format("set {}", set_id));
    if (static_cast<int64_t>(archive.words.size()) != expect.words) {
      return base::Fail(fmt::format("set {} has {} words, {} acknowledged", set_id,
                                    archive.words.size(), expect.words));
    }
    int64_t seen = 0, graded = 0;
    for (const vocab::ArchiveWord& w : archive.words) {
      if (w.meaning != std::string(kMeaningPrefix) + w.word) {
        return base::Fail(fmt::format("set {}: word {} means {:?}", set_id, w.word, w.meaning));
      }
      seen += w.seen;
      graded += w.total;
    }
    // With 9 showings acknowledged and one of 3 cut short, 9 to 12 pass: fewer means acknowledged
    // work was lost, more means something was counted twice.
    if (seen < expect.seen || seen > expect.seen + expect.seen_tried) {
      return base::Fail(fmt::format("set {}: {} showings stored, {} acknowledged (+{} cut short)",
                                    set_id, seen, expect.seen, expect.seen_tried));
    }
    if (graded < expect.graded || graded > expect.graded + expect.graded_tried) {
      return base::Fail(fmt::format("set {}: {} answers stored, {} acknowledged (+{} cut short)",
                                    set_id, graded, expect.graded, expect.graded_tried));
    }
  }
  for (const auto& [check_id, expect] : checks) {
    ASSIGN_OR_RETURN(vocab::ReportedStatus reported, store->ReportedRecord(check_id));
    // A report cut short may or may not have been stored. If it was, it must carry the right
    // record id, just like an acknowledged one.
    if (expect.reported || (expect.report_tried && reported.reported)) {
      if (!reported.reported || reported.record_id != check_id * 7) {
        return base::Fail(fmt::format("check {}: acknowledged report lost", check_id));
      }
      // The results of a reported check are not compared one by one; its answers are still covered
      // by the set's graded sum above.
      continue;
    }
    if (reported.reported) return base::Fail(fmt::format("check {}: reported unasked", check_id));
    base::Result<vocab::Archive> archive = store->Archive(expect.set_id, check_id);
    // An open check is recognised by the text of the store's error, so rewording that message
    // makes this verification fail for checks that are merely open.
    const bool open = !archive && archive.error().message().find("has not been submitted yet") !=
                                      std::string::npos;
    if (expect.submitted) {
      if (!archive) {
        return base::Fail(fmt::format("check {}: {}", check_id, archive.error().message()));
      }
      const std::vector<vocab::ArchiveResult>& results = archive->check->results;
      int64_t right = 0;
      for (const vocab::ArchiveResult& r : results) right += r.verdict == "correct" ? 1 : 0;
      if (static_cast<int64_t>(results.size()) != expect.items || right != expect.right) {
        return base::Fail(fmt::format("check {}: {} results, {} right; acknowledged {} and {}",
                                      check_id, results.size(), right, expect.items, expect.right));
      }
    } else if (!open && !(expect.submit_tried && archive)) {
      // Reached when the check was graded though no submission was announced, or when the archive
      // failed for a reason other than the check being open.
      return base::Fail(fmt::format("check {} is neither open nor cut short while submitted: {}",
                                    check_id, archive ? "submitted" : archive.error().message()));
    }
  }
  // Closed first, as the integrity check works from the file's path and not through this store.
  RETURN_IF_ERROR(store->Close());
  return CheckSqliteIntegrity(data / vocab::kFileName);
}

}  // namespace desktop::crashloop
