/*
 * Four of the tools run the same way: StoreTool decodes the JSON input into an argument struct,
 * asks for the store and passes both to a plain function, which turns the store's result back into
 * JSON. The report has its own class because it also talks to the platform: it reads an archive
 * from the store, posts it, and then writes the new record's id back to the check. The tools keep
 * no state of their own between calls, so everything that lasts lives in the store. In every tool
 * an input that does not decode is refused before the store is asked for.
 */
#include "clients/agent/desktop/internal/tools/vocab/vocabulary_tools.h"

#include <fmt/core.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "base/json/reader.h"
#include "base/json/typed_read.h"
#include "base/json/writer.h"
#include "clients/agent/desktop/internal/tools/vocab/descriptions.h"
#include "clients/agent/desktop/internal/tools/vocab/learning_record.h"

namespace desktop::tools {

// The four store tools pass their results through here, and so does the report's "already
// reported" answer. The platform's reply does not: the report returns it as received.
std::string MarshalJSON(const base::json::Value& value) {
  return base::json::Write(value, base::json::kCompact);
}

namespace {

struct WordArg {
  std::string word;
  std::string meaning;
  std::string example;
  std::string image;
  void DescribeFields(FieldList& f) {
    f.Add("word", &word);
    f.Add("meaning", &meaning);
    f.Add("example", &example);
    f.Add("image", &image);
  }
};

// The ids start at 0, so an id missing from the input stays 0 instead of holding garbage. The JSON
// keys are camelCase while the members are not, so each key has to be paired with its member by
// hand.
struct BuildArgs {
  std::string title;
  uint64_t syllabus_id = 0;
  uint64_t chapter_id = 0;
  std::string lang;
  std::string source_ref;
  std::vector<WordArg> words;
  void DescribeFields(FieldList& f) {
    f.Add("title", &title);
    f.Add("syllabusId", &syllabus_id);
    f.Add("chapterId", &chapter_id);
    f.Add("lang", &lang);
    f.Add("sourceRef", &source_ref);
    f.Add("words", &words);
  }
};

struct DrawArgs {
  // Stays 0 when the input leaves it out. The draw is then refused with "setId is required" rather
  // than by a decoding error.
  uint64_t set_id = 0;
  int64_t limit = 0;
  void DescribeFields(FieldList& f) {
    f.Add("setId", &set_id);
    f.Add("limit", &limit);
  }
};

struct CheckStartArgs {
  uint64_t set_id = 0;
  std::string mode;
  int64_t limit = 0;
  void DescribeFields(FieldList& f) {
    f.Add("setId", &set_id);
    f.Add("mode", &mode);
    f.Add("limit", &limit);
  }
};

// One answer, tied to its question by idx. Question indexes count from 0, so 0 is a real question
// here, unlike the ids, where 0 stands for "not given".
struct AnswerArg {
  int64_t idx = 0;
  std::string answer;
  void DescribeFields(FieldList& f) {
    f.Add("idx", &idx);
    f.Add("answer", &answer);
  }
};

struct VerdictArg {
  int64_t idx = 0;
  std::string verdict;
  int64_t awarded = 0;
  std::string comment;
  void DescribeFields(FieldList& f) {
    f.Add("idx", &idx);
    f.Add("verdict", &verdict);
    f.Add("awarded", &awarded);
    f.Add("comment", &comment);
  }
};

// The two lists are independent and are matched to questions by idx, not by position. The same idx
// may appear in both: a verdict for a spelling question is ignored and the typed answer decides.
struct CheckSubmitArgs {
  uint64_t check_id = 0;
  std::vector<AnswerArg> answers;
  std::vector<VerdictArg> subjective;
  int64_t time_spent_seconds = 0;
  void DescribeFields(FieldList& f) {
    f.Add("checkId", &check_id);
    f.Add("answers", &answers);
    f.Add("subjective", &subjective);
    f.Add("timeSpentSeconds", &time_spent_seconds);
  }
};

// Adds only the key mapping to ReportArgs. Because it derives from that struct, the decoded input
// can go straight to LearningRecordBody without copying field by field.
struct ReportArgsInput : ReportArgs {
  void DescribeFields(FieldList& f) {
    f.Add("setId", &set_id);
    f.Add("checkId", &check_id);
    f.Add("activityType", &activity_type);
    f.Add("title", &title);
    f.Add("summary", &summary);
    f.Add("difficulties", &difficulties);
    f.Add("nextSteps", &next_steps);
    f.Add("selfRating", &self_rating);
    f.Add("durationMinutes", &duration_minutes);
    f.Add("goalId", &goal_id);
    f.Add("chapterId", &chapter_id);
    f.Add("syllabusId", &syllabus_id);
    f.Add("taskId", &task_id);
  }
};

// A tool whose Execute decodes `Args` and runs `run` on the store.
template <typename Args>
class StoreTool : public BaseTool {
 public:
  using Run =
      std::function<base::Result<std::string>(const base::Context&, vocab::Store&, const Args&)>;
  StoreTool(std::string name, std::string description, std::string schema, VocabStoreFunc store,
            Run run)
      : BaseTool(std::move(name), std::move(description), std::move(schema)),
        store_(std::move(store)),
        run_(std::move(run)) {}

  // The fixed order of every store tool: decode, fetch the store, run. The local shared_ptr keeps
  // its share of the store until run_ has returned, so run_ can take a plain reference.
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override {
    Args args;
    RETURN_IF_ERROR(ParseInput(input, args));
    ASSIGN_OR_RETURN(std::shared_ptr<vocab::Store> store, store_());
    return run_(ctx, *store, args);
  }

 private:
  // Called on every Execute and not at construction. A store that cannot be opened therefore does
  // not stop the tools from being built; the error comes back from each call instead.
  VocabStoreFunc store_;
  Run run_;
};

// Args must be named at the call, as in MakeTool<DrawArgs>(...), since it cannot be deduced from
// the nested Run type. In return, a plain function such as DrawRun converts to Run by itself.
template <typename Args>
std::shared_ptr<Tool> MakeTool(std::string name, const char* description, const char* schema,
                               const VocabStoreFunc& store, typename StoreTool<Args>::Run run) {
  return std::make_shared<StoreTool<Args>>(std::move(name), description, schema, store,
                                           std::move(run));
}

base::Result<std::string> BuildRun(const base::Context&, vocab::Store& store,
                                   const BuildArgs& args) {
  std::vector<vocab::Word> words;
  words.reserve(args.words.size());
  for (const WordArg& w : args.words) {
    words.push_back(
        vocab::Word{.word = w.word, .meaning = w.meaning, .example = w.example, .image = w.image});
  }
  // A refusal by the store leaves the function here with the store's own error, so nothing is
  // wrapped around its message.
  ASSIGN_OR_RETURN(vocab::BuildResult result,
                   store.Build(args.title, args.syllabus_id, args.chapter_id, args.lang,
                               args.source_ref, words));
  return MarshalJSON(vocab::ToJSON(result));
}

base::Result<std::string> DrawRun(const base::Context&, vocab::Store& store, const DrawArgs& args) {
  ASSIGN_OR_RETURN(vocab::Draw draw, store.Draw(args.set_id, args.limit));
  // Only the dealt cards are counted as shown, not the whole set: with a limit of 2 on a set of 4
  // words, two ids go to TouchSeen. If that write fails, the error is returned in place of the
  // cards.
  std::vector<uint64_t> ids;
  ids.reserve(draw.cards.size());
  for (const vocab::Card& c : draw.cards) ids.push_back(c.item_id);
  // The cards show the counts from before this showing.
  RETURN_IF_ERROR(store.TouchSeen(ids));
  return MarshalJSON(vocab::ToJSON(draw));
}

base::Result<std::string> CheckStartRun(const base::Context&, vocab::Store& store,
                                        const CheckStartArgs& args) {
  ASSIGN_OR_RETURN(vocab::Check check, store.StartCheck(args.set_id, args.mode, args.limit));
  return MarshalJSON(vocab::ToJSON(check));
}

base::Result<std::string> CheckSubmitRun(const base::Context&, vocab::Store& store,
                                         const CheckSubmitArgs& args) {
  // The decoded lists are copied into the store's own input types by position, so the order inside
  // the braces must follow the member order of AnswerInput and SubjectiveInput.
  std::vector<vocab::AnswerInput> answers;
  for (const AnswerArg& a : args.answers) answers.push_back({a.idx, a.answer});
  std::vector<vocab::SubjectiveInput> verdicts;
  for (const VerdictArg& v : args.subjective) {
    verdicts.push_back({v.idx, v.verdict, v.awarded, v.comment});
  }
  ASSIGN_OR_RETURN(vocab::CheckResult result,
                   store.SubmitCheck(args.check_id, answers, verdicts, args.time_spent_seconds));
  return MarshalJSON(vocab::ToJSON(result));
}

// The new record's id in the reply's data: empty with the reason when it
// cannot be read.
std::pair<uint64_t, std::string> RecordID(const std::string& data) {
  // Each failure returns 0 with a reason, and success returns the id with an empty text. Since 0
  // is the failure mark, a reply whose id really is 0 has to be refused too: {"id":12} gives 12,
  // {"id":0} gives the last reason.
  auto value = base::json::Parse(data);
  if (!value) return {0, value.error().message()};
  if (!value->is_object()) return {0, "the reply's data is not an object"};
  const base::json::Value* id = base::json::Member(*value, "id");
  if (id == nullptr || id->is_null()) return {0, "the reply's data has no id"};
  auto n = id->GetUint64();
  if (!n) return {0, "the reply's id is not an unsigned integer"};
  if (*n == 0) return {0, "the reply's id is 0"};
  return {*n, ""};
}

class ReportTool : public BaseTool {
 public:
  ReportTool(std::shared_ptr<QuestionClient> client, VocabStoreFunc store,
             std::function<void(std::string_view)> warn)
      : BaseTool(kVocabularyReport, vocab_text::kReportDescription, vocab_text::kReportSchema),
        client_(std::move(client)),
        store_(std::move(store)),
        warn_(std::move(warn)) {}

  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override {
    ReportArgsInput args;
    RETURN_IF_ERROR(ParseInput(input, args));
    ASSIGN_OR_RETURN(std::shared_ptr<vocab::Store> store, store_());

    // This lookup has to come before Archive. For a check already reported, Archive returns an
    // error, and the check's questions and verdicts have been blanked by then. With check_id 0 the
    // report covers the set alone and there is no receipt to look for.
    if (args.check_id != 0) {
      ASSIGN_OR_RETURN(vocab::ReportedStatus status, store->ReportedRecord(args.check_id));
      // Reported before: the platform already has this record, so nothing is
      // posted a second time.
      if (status.reported) {
        return MarshalJSON(
            base::json::Value::MakeObject({{"alreadyReported", true}, {"id", status.record_id}}));
      }
    }
    // Everything the store can refuse (a missing set, a check of another set, one still open) is
    // refused here, before the platform is contacted.
    ASSIGN_OR_RETURN(vocab::Archive archive, store->Archive(args.set_id, args.check_id));
    ASSIGN_OR_RETURN(std::string data, client_->Post(ctx, kLearningRecordCreatePath,
                                                     LearningRecordBody(archive, args)));
    // From here on the record exists on the platform, so a problem with the receipt becomes a
    // warning and the call still succeeds. Without a check there is no row to mark, and the reply
    // is not examined.
    if (args.check_id != 0) {
      const auto [id, problem] = RecordID(data);
      if (id == 0) {
        Warn(fmt::format("warning: vocabulary check {}: could not read the new record id: {}",
                         args.check_id, problem));
      } else if (auto marked = store->MarkReported(args.check_id, id); !marked) {
        Warn(fmt::format("warning: vocabulary check {}: receipt not saved: {}", args.check_id,
                         marked.error().message()));
      }
    }
    return data;
  }

 private:
  // The line feed is added only on the way to standard error; the callback gets the bare line.
  void Warn(const std::string& line) const {
    if (warn_) {
      warn_(line);
    } else {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  }

  std::shared_ptr<QuestionClient> client_;
  VocabStoreFunc store_;
  std::function<void(std::string_view)> warn_;
};

}  // namespace

// The credentials function goes to the report's client alone. The store function is copied into
// each of the five tools, so they all work on whatever store it hands out.
ToolMap NewVocabularyTools(CredentialsFunc creds, VocabularyToolsOptions options) {
  ToolMap tools;
  tools[kVocabularyBuild] = MakeTool<BuildArgs>(kVocabularyBuild, vocab_text::kBuildDescription,
                                                vocab_text::kBuildSchema, options.store, BuildRun);
  tools[kVocabularyDraw] = MakeTool<DrawArgs>(kVocabularyDraw, vocab_text::kDrawDescription,
                                              vocab_text::kDrawSchema, options.store, DrawRun);
  tools[kVocabularyCheckStart] =
      MakeTool<CheckStartArgs>(kVocabularyCheckStart, vocab_text::kCheckStartDescription,
                               vocab_text::kCheckStartSchema, options.store, CheckStartRun);
  tools[kVocabularyCheckSubmit] =
      MakeTool<CheckSubmitArgs>(kVocabularyCheckSubmit, vocab_text::kCheckSubmitDescription,
                                vocab_text::kCheckSubmitSchema, options.store, CheckSubmitRun);
  tools[kVocabularyReport] = std::make_shared<ReportTool>(
      NewQuestionClient(std::move(creds), options.client), options.store, options.warn);
  return tools;
}

}  // namespace desktop::tools
