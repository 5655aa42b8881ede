/*
 * Turns the JSON input of the question bank tools into POST requests to the platform, and the
 * replies into text for the caller. The tool handlers share one path: decode the input, check the
 * arguments, build a body, post it, then answer with JSON or a short sentence; the first step that
 * fails ends the call with its error. Handlers keep nothing between calls, so an edit reads the
 * stored record afresh and a chapter binding first looks up the question's items. NewQuestionTools
 * registers the handlers on one client, while the two fetch functions go through FetchObject,
 * which makes a client per call.
 */
#include "clients/agent/desktop/internal/tools/platform/question_tools.h"

#include <fmt/core.h>
#include <fmt/ranges.h>

#include <string_view>
#include <utility>

#include "base/json/typed_read.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/tools/decode_input.h"
#include "clients/agent/desktop/internal/tools/platform/record_reply.h"
#include "clients/agent/desktop/internal/tools/platform/tool_args.h"
#include "clients/agent/desktop/internal/tools/platform/tool_json.h"
#include "pkg/tooldesc/catalogue.h"
#include "pkg/tooldesc/checks.h"

namespace desktop::tools {
namespace {

using base::json::Array;
using base::json::Object;
using base::json::Value;

// The function-local static is built on first use and lives until the program ends, so the
// returned reference stays valid after the call.
const std::vector<std::string>& DefaultFields() {
  static const std::vector<std::string> fields{"id"};
  return fields;
}

// Gives the checks that cannot go through RequireArg one wording, for example "chapters is
// required" when a list is present but holds no usable id.
base::Error Required(std::string_view key) {
  return base::Error(fmt::format("{} is required", key));
}

// "[7 7]": the ids separated by single blanks inside brackets.
std::string IdList(const std::vector<uint64_t>& ids) {
  return fmt::format("[{}]", fmt::join(ids, " "));
}

// The non-zero unsigned values of a JSON list, in order, duplicates kept;
// nothing for any other value.
std::vector<uint64_t> NonZeroIds(const Value* value) {
  // An element that does not convert to an unsigned number becomes 0 and is dropped with the real
  // zeros, so a bad element is skipped and not reported. [7, 0, 7] gives 7, 7, and [0] gives an
  // empty list, which callers must handle themselves.
  std::vector<uint64_t> ids;
  if (value == nullptr || !value->is_array()) return ids;
  for (const Value& element : value->AsArray()) {
    if (uint64_t id = NumberToUint(&element).value_or(0); id != 0) ids.push_back(id);
  }
  return ids;
}

// Turns ids back into a JSON list for a request body, keeping their order and duplicates.
Value IdArray(const std::vector<uint64_t>& ids) {
  Array out;
  out.reserve(ids.size());
  for (uint64_t id : ids) out.emplace_back(id);
  return Value(std::move(out));
}

// The shape shared by the list tools: {"records": [...], "total": n}. The total is passed in and
// not counted here, because a platform reply brings its own, which need not equal the number of
// records returned with it.
std::string ListResult(Array records, int64_t total) {
  return MarshalToolJSON(Value(Object{{"records", Value(std::move(records))}, {"total", total}}));
}

// The checked "fields" of a list or read; a value that is no list counts as
// none.
base::Result<std::vector<std::string>> QuestionFieldsArg(const Args& args) {
  // The check runs before anything is posted, so a field list that tooldesc refuses costs no
  // request.
  std::vector<std::string> requested = InterfaceFields(args.Find("fields"));
  return tooldesc::CheckQuestionFields(requested);
}

// Shared by question_get, which filters the record, and question_edit, which needs the stored
// values. A failed post returns its own error; the "unexpected question response" text is added
// when the reply arrived but could not be decoded as a record.
base::Result<Value> ReadQuestion(const base::Context& ctx, const QuestionClient& client,
                                 int64_t id) {
  ASSIGN_OR_RETURN(std::string data,
                   client.Post(ctx, "/v1/question/byId", Value(Object{{"id", id}})));
  ASSIGN_OR_RETURN(auto record, DecodeRecord(data), "unexpected question response");
  return record;
}

// {"items": [objects]}; null data or items read as none.
base::Result<Array> DecodeItemList(std::string_view data) {
  ASSIGN_OR_RETURN(Value value, DecodeJSON(data));
  if (value.is_null()) return Array{};
  if (!value.is_object()) {
    return base::Fail(
        base::Error("cannot read the item list reply as an object", base::ErrorKind::kParse));
  }
  // Stays null when ReadArray succeeds without finding a list, which is why null is tested
  // separately from the failure above it.
  const Array* items = nullptr;
  if (!base::json::ReadArray(value, "items", &items)) {
    return base::Fail(base::Error("cannot read items as an array", base::ErrorKind::kParse));
  }
  if (items == nullptr) return Array{};
  // One element of the wrong kind fails the whole reply. Null elements pass and stay in the list,
  // so they count towards the total that question_item_list reports.
  for (const Value& item : *items) {
    if (!item.is_object() && !item.is_null()) {
      return base::Fail(
          base::Error("cannot read an element of items as an object", base::ErrorKind::kParse));
    }
  }
  // The pointer leads into the local value, so the array is copied out before that value is
  // destroyed.
  return *items;
}

// Reads a question's items for both the item listing and the chapter binding, so the two work from
// the same set of sub-questions.
base::Result<Array> ReadItems(const base::Context& ctx, const QuestionClient& client,
                              int64_t question_id) {
  ASSIGN_OR_RETURN(std::string data, client.Post(ctx, "/v1/question/item/list",
                                                 Value(Object{{"questionId", question_id}})));
  ASSIGN_OR_RETURN(auto items, DecodeItemList(data), "unexpected item list response");
  return items;
}

base::Result<std::string> RunQuestionList(const base::Context& ctx, const QuestionClient& client,
                                          std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  // Must come before the key is erased and before args is moved into the request; the result is a
  // vector of its own and outlives both.
  ASSIGN_OR_RETURN(std::vector<std::string> fields, QuestionFieldsArg(args));
  // Field selection is ours: the platform never sees "fields".
  args.Erase("fields");
  // Whatever else the call gave goes to the platform as it stands, so filters and paging need no
  // handling here. args is moved from and must not be read after this line.
  ASSIGN_OR_RETURN(std::string data, client.Post(ctx, "/v1/question/list", Value(std::move(args))));
  ASSIGN_OR_RETURN(auto reply, DecodeListReply(data), "unexpected list response");
  Array records;
  records.reserve(reply.list.size());
  // Filtering shortens the records but drops none of them, so the platform's total still fits the
  // list.
  for (const Value& record : reply.list) {
    records.push_back(FieldFilter(record, fields, DefaultFields()));
  }
  return ListResult(std::move(records), reply.total);
}

// The id must be given, and the field list is checked before the record is read. The platform is
// asked for the whole record; the selection happens on the decoded reply.
base::Result<std::string> RunQuestionGet(const base::Context& ctx, const QuestionClient& client,
                                         std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  RETURN_IF_ERROR(RequireArg(args, "id"));
  ASSIGN_OR_RETURN(std::vector<std::string> fields, QuestionFieldsArg(args));
  ASSIGN_OR_RETURN(Value record, ReadQuestion(ctx, client, ArgsNumber(args, "id")));
  return MarshalToolJSON(FieldFilter(record, fields, DefaultFields()));
}

// The record members that create and edit may send. Edit also uses the list to carry stored values
// over, so a member missing here is neither taken from the call nor preserved from the stored
// record.
constexpr std::string_view kRecordKeys[] = {"syllabusId", "difficult", "status", "pastPaperId",
                                            "indexInPastPaper"};

base::Result<std::string> RunQuestionCreate(const base::Context& ctx, const QuestionClient& client,
                                            std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  for (std::string_view key : {"syllabusId", "pastPaperId", "indexInPastPaper"}) {
    RETURN_IF_ERROR(RequireArg(args, key));
  }
  Object body;
  // Copies known keys only, so other arguments never reach the platform. "difficult" is optional:
  // when the call leaves it out, the body has no such key.
  for (std::string_view key : kRecordKeys) {
    if (const Value* v = args.Find(key)) body.Set(std::string(key), *v);
  }
  // A question made by the assistant is always published.
  body.Set("status", 1);
  ASSIGN_OR_RETURN(std::string data,
                   client.Post(ctx, "/v1/question/create", Value(std::move(body))));
  // By now the post has succeeded, so an error here means that the new id could not be read from
  // the reply, not that the platform refused the question.
  ASSIGN_OR_RETURN(auto id, DecodeIDReply(data), "unexpected create response");
  return fmt::format("Question created successfully with ID: {}", id);
}

base::Result<std::string> RunQuestionEdit(const base::Context& ctx, const QuestionClient& client,
                                          std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  for (std::string_view key : {"id", "syllabusId", "pastPaperId", "indexInPastPaper"}) {
    RETURN_IF_ERROR(RequireArg(args, key));
  }
  int64_t id = ArgsNumber(args, "id");
  // The platform's edit replaces the whole record, so what the call leaves
  // out keeps its stored value.
  ASSIGN_OR_RETURN(Value current, ReadQuestion(ctx, client, id));
  Object body{{"id", id}};
  // A key present in the call wins over the stored one, and a key found in neither is left out. If
  // the call gives "difficult" 2 and no "status" while the record holds status 1, the body carries
  // difficult 2 and status 1.
  for (std::string_view key : kRecordKeys) {
    if (const Value* given = args.Find(key)) {
      body.Set(std::string(key), *given);
    } else if (const Value* stored = current.Find(key)) {
      body.Set(std::string(key), *stored);
    }
  }
  RETURN_IF_ERROR(client.Post(ctx, "/v1/question/edit", Value(std::move(body))));
  return fmt::format("Question {} updated successfully", id);
}

// The reply's content is not looked at: a post without error counts as a deletion, and the message
// repeats the id taken from the call.
base::Result<std::string> RunQuestionDelete(const base::Context& ctx, const QuestionClient& client,
                                            std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  RETURN_IF_ERROR(RequireArg(args, "id"));
  int64_t id = ArgsNumber(args, "id");
  RETURN_IF_ERROR(client.Post(ctx, "/v1/question/delete", Value(Object{{"id", id}})));
  return fmt::format("Question {} deleted successfully", id);
}

// Binds (or unbinds) every kept chapter to all items of the question, one
// request per chapter. The first failure ends the run; chapters handled
// before it stay as they are.
base::Result<std::string> RunQuestionChapter(const base::Context& ctx, const QuestionClient& client,
                                             std::string_view input, std::string_view action) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  RETURN_IF_ERROR(RequireArg(args, "questionId"));
  std::vector<uint64_t> chapters = NonZeroIds(args.Find("chapters"));
  // Also refuses a list that was given but held only zeros or unusable values, before any request
  // is made.
  if (chapters.empty()) return base::Fail(Required("chapters"));
  int64_t question_id = ArgsNumber(args, "questionId");
  // The items are read once, ahead of the loop, so each chapter is applied to the same set of
  // sub-questions.
  ASSIGN_OR_RETURN(Array items, ReadItems(ctx, client, question_id));
  std::vector<uint64_t> item_ids;
  for (const Value& item : items) {
    // Items without a usable id cannot be bound and are skipped, so the count in the final message
    // covers the ids sent and may be lower than the number of items read.
    if (uint64_t id = NumberToUint(item.Find("id")).value_or(0); id != 0) item_ids.push_back(id);
  }
  if (item_ids.empty()) {
    return base::Fail(fmt::format(
        "question {} has no sub-question items yet — chapters bind to question_item rows, so save "
        "the question's structure first (question_doc_save / the structure editor), then bind",
        question_id));
  }
  for (uint64_t chapter : chapters) {
    // The body is moved into the post, so it is built anew for each chapter. Duplicates are not
    // merged: chapters [7, 7] send two equal requests.
    Object body{{"action", Value(action)}, {"chapterId", chapter}, {"itemIds", IdArray(item_ids)}};
    RETURN_IF_ERROR(client.Post(ctx, "/v1/question/item/batchChapters", Value(std::move(body))));
  }
  // For action "add", chapters [7, 7] and three items of question 12 this reads "Chapters bound to
  // all 3 sub-questions of question 12: [7 7]".
  return fmt::format("Chapters {} all {} sub-questions of question {}: {}",
                     action == "add" ? "bound to" : "unbound from", item_ids.size(), question_id,
                     IdList(chapters));
}

// Registered handlers take no action argument, so this wrapper and the next one fix it. The word
// is sent to the platform as it is and also picks the wording of the result.
base::Result<std::string> RunQuestionAddChapter(const base::Context& ctx,
                                                const QuestionClient& client,
                                                std::string_view input) {
  return RunQuestionChapter(ctx, client, input, "add");
}

base::Result<std::string> RunQuestionRemoveChapter(const base::Context& ctx,
                                                   const QuestionClient& client,
                                                   std::string_view input) {
  return RunQuestionChapter(ctx, client, input, "remove");
}

base::Result<std::string> RunQuestionItemList(const base::Context& ctx,
                                              const QuestionClient& client,
                                              std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  int64_t question_id = ArgsNumber(args, "questionId");
  int64_t chapter_id = ArgsNumber(args, "chapterId");
  // A value that reads as 0 counts as not given, so exactly one of the two ids must be non-zero.
  // Question 5 with chapter 0 is a search by question; 5 with 8 is refused.
  if (question_id == 0 && chapter_id == 0) {
    return base::Fail("questionId or chapterId is required");
  }
  if (question_id != 0 && chapter_id != 0) {
    return base::Fail("provide only one of questionId or chapterId");
  }
  if (question_id != 0) {
    ASSIGN_OR_RETURN(Array items, ReadItems(ctx, client, question_id));
    // Taken before the items are moved into the result, as the moved-from array no longer has a
    // dependable size. This reply carries no total of its own, so the size stands in for it.
    auto total = static_cast<int64_t>(items.size());
    return ListResult(std::move(items), total);
  }
  // Only the chapter search takes filters and paging; the branch above sends the question id
  // alone.
  Object body{{"chapterId", chapter_id}};
  for (std::string_view key :
       {"syllabusId", "pastPaperId", "difficult", "status", "pageIndex", "pageSize"}) {
    if (const Value* v = args.Find(key)) body.Set(std::string(key), *v);
  }
  ASSIGN_OR_RETURN(std::string data,
                   client.Post(ctx, "/v1/question/item/byChapter", Value(std::move(body))));
  ASSIGN_OR_RETURN(auto reply, DecodeListReply(data), "unexpected chapter search response");
  return ListResult(std::move(reply.list), reply.total);
}

base::Result<std::string> RunQuestionItemSetChapters(const base::Context& ctx,
                                                     const QuestionClient& client,
                                                     std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  RETURN_IF_ERROR(RequireArg(args, "itemId"));
  // The key must be there: [] (or any non-list) clears every binding.
  if (!args.Contains("chapters")) return base::Fail(Required("chapters"));
  int64_t item_id = ArgsNumber(args, "itemId");
  std::vector<uint64_t> chapters = NonZeroIds(args.Find("chapters"));
  // With no usable id left, a default Value is sent in place of an empty array. That covers [] as
  // well as a list such as [0], and the message then ends in "[]".
  Object body{{"itemId", item_id}, {"chapters", chapters.empty() ? Value() : IdArray(chapters)}};
  // A primary chapter that is absent, zero or negative is left out of the body and not reported as
  // an error.
  if (int64_t primary = ArgsNumber(args, "primaryChapterId"); primary > 0) {
    body.Set("primaryChapterId", primary);
  }
  RETURN_IF_ERROR(client.Post(ctx, "/v1/question/item/setChapters", Value(std::move(body))));
  return fmt::format("Chapters set for sub-question {}: {}", item_id, IdList(chapters));
}

// The reverse of the per-question tools: one chapter, many items named by the caller, in a single
// request. The item ids are not looked up first.
base::Result<std::string> RunQuestionItemBatchChapters(const base::Context& ctx,
                                                       const QuestionClient& client,
                                                       std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  std::vector<uint64_t> item_ids = NonZeroIds(args.Find("itemIds"));
  if (item_ids.empty()) return base::Fail(Required("itemIds"));
  int64_t chapter_id = ArgsNumber(args, "chapterId");
  if (chapter_id == 0) return base::Fail(Required("chapterId"));
  const Value* action = args.Find("action");
  // The kind is tested before the text is read, and the match is exact, so "Add" is refused.
  if (action == nullptr || !action->is_string() ||
      (action->AsString() != "add" && action->AsString() != "remove")) {
    return base::Fail("action must be add or remove");
  }
  // Refers to the string inside args, so args must stay alive and unmoved until the message below
  // is made.
  const std::string& verb = action->AsString();
  Object body{{"action", Value(verb)}, {"chapterId", chapter_id}, {"itemIds", IdArray(item_ids)}};
  RETURN_IF_ERROR(client.Post(ctx, "/v1/question/item/batchChapters", Value(std::move(body))));
  return fmt::format("Chapter {} {} {} sub-questions", chapter_id,
                     verb == "add" ? "bound to" : "unbound from", item_ids.size());
}

base::Result<std::string> RunQuestionDocGet(const base::Context& ctx, const QuestionClient& client,
                                            std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  RETURN_IF_ERROR(RequireArg(args, "questionId"));
  // Only the JSON value true asks for the rendered document.
  const Value* resolve = args.Find("resolve");
  // The string "true" or the number 1 leaves this false, and the stored document is fetched from
  // doc/get.
  bool rendered = resolve != nullptr && resolve->is_bool() && resolve->AsBool();
  ASSIGN_OR_RETURN(std::string data,
                   client.Post(ctx, rendered ? "/v1/question/doc/render" : "/v1/question/doc/get",
                               Value(Object{{"questionId", ArgsNumber(args, "questionId")}})));
  ASSIGN_OR_RETURN(auto doc, DecodeJSON(data), "unexpected document response");
  return MarshalToolJSON(doc);
}

// What the platform reports about a save. The zero defaults are what a null reply yields.
struct DocSaveReply {
  int64_t version = 0;
  std::vector<uint64_t> item_ids;
  int64_t items_removed = 0;
  int64_t bindings_dropped = 0;
};

// Read as strictly as a typed record: a member of the wrong kind fails.
base::Result<DocSaveReply> DecodeDocSaveReply(std::string_view data) {
  ASSIGN_OR_RETURN(Value value, DecodeJSON(data));
  DocSaveReply reply;
  if (value.is_null()) return reply;
  if (!value.is_object()) return base::Fail(CannotRead("the save reply", "an object"));
  if (!base::json::ReadInt(value, "version", &reply.version)) {
    return base::Fail(CannotRead("version", "an integer"));
  }
  if (!base::json::ReadInt(value, "itemsRemoved", &reply.items_removed)) {
    return base::Fail(CannotRead("itemsRemoved", "an integer"));
  }
  if (!base::json::ReadInt(value, "bindingsDropped", &reply.bindings_dropped)) {
    return base::Fail(CannotRead("bindingsDropped", "an integer"));
  }
  const Array* items = nullptr;
  if (!base::json::ReadArray(value, "items", &items)) {
    return base::Fail(CannotRead("items", "an array"));
  }
  if (items != nullptr) {
    for (const Value& item : *items) {
      // Null items and items without an id are recorded as 0, not skipped, so the list keeps the
      // length and order of the reply: [{"id": 4}, null, {}] gives 4, 0, 0. The chapter tools, by
      // contrast, drop zero ids, since they send them on.
      if (item.is_null()) {
        reply.item_ids.push_back(0);
        continue;
      }
      if (!item.is_object()) return base::Fail(CannotRead("an element of items", "an object"));
      uint64_t id = 0;
      if (const Value* v = base::json::Member(item, "id"); v != nullptr && !v->is_null()) {
        // Here a wrong kind is an error, where NonZeroIds would quietly drop the value.
        std::optional<uint64_t> n = v->GetUint64();
        if (!n) return base::Fail(CannotRead("an item id", "an unsigned integer"));
        id = *n;
      }
      reply.item_ids.push_back(id);
    }
  }
  return reply;
}

base::Result<std::string> RunQuestionDocSave(const base::Context& ctx, const QuestionClient& client,
                                             std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  RETURN_IF_ERROR(RequireArg(args, "questionId"));
  // The version guards against overwriting a newer document: the key must
  // be given, even as null (sent as 0, a new document).
  if (!args.Contains("version")) return base::Fail(Required("version"));
  const Value* doc = args.Find("doc");
  // An explicit null is refused like a missing key, so a save always carries some document value.
  if (doc == nullptr || doc->is_null()) return base::Fail(Required("doc"));
  int64_t question_id = ArgsNumber(args, "questionId");
  Object body{{"questionId", question_id}, {"version", ArgsNumber(args, "version")}, {"doc", *doc}};
  // Forwarded only when given, with its value unchecked, so the decision about a rebuild stays
  // with the caller and the platform.
  if (const Value* confirm = args.Find("confirmRebuild")) body.Set("confirmRebuild", *confirm);
  ASSIGN_OR_RETURN(std::string data,
                   client.Post(ctx, "/v1/question/doc/save", Value(std::move(body))));
  ASSIGN_OR_RETURN(auto reply, DecodeDocSaveReply(data), "unexpected save response");
  // Reports the version from the reply, not the one sent in, so the caller sees the number to give
  // with its next save.
  return internal::FormatQuestionDocSave(question_id, reply.version, reply.item_ids,
                                         reply.items_removed, reply.bindings_dropped);
}

base::Result<std::string> RunQuestionAnswersGet(const base::Context& ctx,
                                                const QuestionClient& client,
                                                std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  RETURN_IF_ERROR(RequireArg(args, "questionId"));
  ASSIGN_OR_RETURN(std::string data,
                   client.Post(ctx, "/v1/question/answers",
                               Value(Object{{"questionId", ArgsNumber(args, "questionId")}})));
  // The reply text goes straight to the formatter; unlike the other reads, it is not decoded into
  // a record or list first.
  return PrettyUnescaped(data);
}

// One read of a whole object on a client of its own, outside any caller's
// cancellation.
base::Result<std::string> FetchObject(CredentialsFunc creds, QuestionClientOptions options,
                                      std::string_view path, Object payload,
                                      std::string_view what) {
  // The client lives for this one call, so nothing is shared with the tools made by
  // NewQuestionTools.
  auto client = NewQuestionClient(std::move(creds), options);
  ASSIGN_OR_RETURN(std::string data,
                   client->Post(base::Context::Background(), path, Value(std::move(payload))));
  // Requires a record, so the document fetch is stricter here than question_doc_get, which passes
  // on whatever DecodeJSON accepts.
  ASSIGN_OR_RETURN(auto record, DecodeRecord(data), what);
  return MarshalToolJSON(record);
}

}  // namespace

namespace internal {

std::string FormatQuestionDocSave(int64_t question_id, int64_t version,
                                  const std::vector<uint64_t>& item_ids, int64_t items_removed,
                                  int64_t bindings_dropped) {
  std::string out = fmt::format("Question {} document saved (version {}); item ids: [{}]",
                                question_id, version, fmt::join(item_ids, ", "));
  // The bindings count is nested because it explains the deletion. One item removed with two
  // bindings adds "; WARNING: 1 stored sub-question(s) deleted with 2 chapter binding(s)" and the
  // advice to rebind; with no bindings dropped, the text stops after "deleted".
  if (items_removed > 0) {
    out += fmt::format("; WARNING: {} stored sub-question(s) deleted", items_removed);
    if (bindings_dropped > 0) {
      out += fmt::format(" with {} chapter binding(s) — rebind via question_item_* if unintended",
                         bindings_dropped);
    }
  }
  return out;
}

}  // namespace internal

// The handlers all have the same signature of context, client and raw input, so a new tool needs a
// handler of that form and a line here. creds is moved into the single client and cannot be used
// again below.
ToolMap NewQuestionTools(CredentialsFunc creds, QuestionClientOptions options) {
  RestToolBuilder builder(tooldesc::QuestionTools(), NewQuestionClient(std::move(creds), options));
  ToolMap tools;
  builder.Add(tools, "question_list", RunQuestionList);
  builder.Add(tools, "question_get", RunQuestionGet);
  builder.Add(tools, "question_create", RunQuestionCreate);
  builder.Add(tools, "question_edit", RunQuestionEdit);
  builder.Add(tools, "question_delete", RunQuestionDelete);
  builder.Add(tools, "question_add_chapter", RunQuestionAddChapter);
  builder.Add(tools, "question_remove_chapter", RunQuestionRemoveChapter);
  builder.Add(tools, "question_item_list", RunQuestionItemList);
  builder.Add(tools, "question_item_set_chapters", RunQuestionItemSetChapters);
  builder.Add(tools, "question_item_batch_chapters", RunQuestionItemBatchChapters);
  builder.Add(tools, "question_doc_get", RunQuestionDocGet);
  builder.Add(tools, "question_doc_save", RunQuestionDocSave);
  builder.Add(tools, "question_answers_get", RunQuestionAnswersGet);
  return tools;
}

// Reads the same endpoint as question_get but skips its field check and filter. The id is sent as
// given, with no check here.
base::Result<std::string> FetchQuestionFull(CredentialsFunc creds, int64_t question_id,
                                            QuestionClientOptions options) {
  return FetchObject(std::move(creds), options, "/v1/question/byId", Object{{"id", question_id}},
                     "unexpected question response");
}

// Asks for the stored document, the same endpoint question_doc_get uses when "resolve" is not
// true; the rendered form is not available through this function.
base::Result<std::string> FetchQuestionDoc(CredentialsFunc creds, int64_t question_id,
                                           QuestionClientOptions options) {
  return FetchObject(std::move(creds), options, "/v1/question/doc/get",
                     Object{{"questionId", question_id}}, "unexpected doc response");
}

}  // namespace desktop::tools
