/*
 * Implements the model's note tools as thin layers over the notes service. Each Execute decodes
 * its JSON input into a plain struct, checks the ids it needs, makes one service call and
 * describes the note that the service returns. Creating a note has an extra step before the store:
 * a resolver asks the platform for the chapter, and a failed lookup falls back on what the model
 * sent. NewNoteTools ties the parts together, with one service shared by the three tools and the
 * resolver given to the create tool.
 */
#include "clients/agent/desktop/internal/tools/note/note_tools.h"

#include <fmt/core.h>

#include <utility>

#include "base/json/reader.h"
#include "base/json/typed_read.h"
#include "base/json/writer.h"
#include "base/text/quote.h"
#include "base/text/trim.h"
#include "base/text/utf8.h"

namespace desktop::tools::note {
namespace {

namespace notes = ::desktop::note;
using base::json::Value;

// Results and schemas: what a standard encoder writes for a map.
constexpr base::json::WriteOptions kMapJson{.sort_keys = true, .escape_html = true};

constexpr char kChapterByIdPath[] = "/v1/chapter/byId";

// Read by the model, not by the user. The slide marker is described here and again in
// CreateSchema's content property, so change both together.
constexpr char kCreateDescription[] =
    "Write a note (笔记) and file it under a syllabus chapter. The note is markdown and appears "
    "in the app's 笔记 sidebar; the same body can be read as a document or, with "
    "`<!--slide-->` between pages, as slides. Markdown: $...$ / $$...$$ for maths, \\ce{...} "
    "for chemistry, tables, and > [!TIP] panels. Get chapter ids from chapter_list (they belong "
    "to a syllabus).";
constexpr char kEditDescription[] =
    "Replace the whole body of an existing note (id from the 笔记 section of your context, or "
    "from note_create's reply). Write the COMPLETE new markdown, not a diff: anything you leave "
    "out is gone. Pass title to rename it as well.";
constexpr char kDeleteDescription[] =
    "Delete a note permanently (there is no recycle bin). Its markdown file is removed from this "
    "machine.";

// The common part of a schema property. A caller may add further members to the result, as
// CreateSchema does with "enum".
Value Property(std::string_view type, std::string_view description) {
  return Value::MakeObject(
      {{"type", std::string(type)}, {"description", std::string(description)}});
}

// Builds the object schema that a tool advertises. Keys come out sorted, so DeleteSchema gives
// "properties", then "required" holding just "id", then "type". The names in required must match
// both the property keys and the names in the input struct's DescribeFields, as nothing here
// compares them.
std::string Schema(base::json::Object properties, std::initializer_list<const char*> required) {
  base::json::Array names;
  for (const char* name : required) names.emplace_back(name);
  return base::json::Write(Value::MakeObject({{"type", "object"},
                                              {"properties", Value(std::move(properties))},
                                              {"required", Value(std::move(names))}}),
                           kMapJson);
}

std::string CreateSchema() {
  Value mode = Property("string", "How the app should open it. Defaults to both.");
  // The allowed values guide the model; Execute hands mode to the service as it was sent.
  mode["enum"] = Value::MakeArray({"note", "slide", "both"});
  return Schema(
      {
          {"title", Property("string", "Title shown in the sidebar (e.g. \"细胞周期\").")},
          {"syllabus_id", Property("integer", "The 考纲 (syllabus) this chapter belongs to.")},
          {"chapter_id",
           Property("integer", "The chapter the note is filed under (from chapter_list).")},
          {"content", Property("string",
                               "The note body in markdown. Use <!--slide--> to mark page breaks "
                               "if it should also be readable as slides.")},
          {"mode", std::move(mode)},
      },
      {"title", "syllabus_id", "chapter_id", "content"});
}

// title is left out of the required list, so the model can replace a body without renaming the
// note.
std::string EditSchema() {
  return Schema({{"id", Property("string", "The note id.")},
                 {"content", Property("string", "The complete new body in markdown.")},
                 {"title", Property("string", "New title, if it should change.")}},
                {"id", "content"});
}

std::string DeleteSchema() { return Schema({{"id", Property("string", "The note id.")}}, {"id"}); }

struct CreateInput {
  std::string title;
  // Zero stands for a missing id, and NoteCreateTool::Execute rejects it for both ids.
  uint64_t syllabus_id = 0;
  uint64_t chapter_id = 0;
  // The two names are accepted but not advertised in CreateSchema. They matter when the chapter
  // lookup gives nothing.
  std::string syllabus_name;
  std::string chapter_name;
  std::string content;
  std::string mode;

  void DescribeFields(FieldList& f) {
    f.Add("title", &title);
    f.Add("syllabus_id", &syllabus_id);
    f.Add("chapter_id", &chapter_id);
    f.Add("syllabus_name", &syllabus_name);
    f.Add("chapter_name", &chapter_name);
    f.Add("content", &content);
    f.Add("mode", &mode);
  }
};

struct EditInput {
  std::string id;
  std::string content;
  std::string title;

  void DescribeFields(FieldList& f) {
    f.Add("id", &id);
    f.Add("content", &content);
    f.Add("title", &title);
  }
};

struct DeleteInput {
  std::string id;

  void DescribeFields(FieldList& f) { f.Add("id", &id); }
};

// The chapter record of a /v1/chapter/byId reply, read as strictly as a
// typed decoder: a member of the wrong type makes the whole reply unusable.
std::optional<ChapterInfo> ReadChapter(std::string_view data) {
  base::Result<Value> value = base::json::Parse(data);
  // A null reply passes this test but has no name, so it still ends as nullopt at the blank-name
  // check.
  if (!value.has_value() || !(value->is_object() || value->is_null())) return std::nullopt;
  ChapterInfo info;
  if (!base::json::ReadString(*value, "name", &info.chapter_name)) return std::nullopt;
  // Stays null when the reply has no syllabus, which is not an error; the syllabus fields then
  // keep their defaults.
  const Value* syllabus = nullptr;
  if (!base::json::ReadObject(*value, "syllabus", &syllabus)) return std::nullopt;
  if (syllabus != nullptr) {
    // A missing or null id is tolerated, while one that does not read as an unsigned 64-bit
    // number, such as -1, discards the whole reply.
    if (const Value* id = base::json::Member(*syllabus, "id"); id != nullptr && !id->is_null()) {
      std::optional<uint64_t> n = id->GetUint64();
      if (!n) return std::nullopt;
      info.syllabus_id = *n;
    }
    if (!base::json::ReadString(*syllabus, "name", &info.syllabus_name)) return std::nullopt;
  }
  // Trimming serves the test alone. A name of spaces is refused, while " Cells " is returned with
  // its spaces.
  if (base::text::TrimSpace(info.chapter_name).empty()) return std::nullopt;
  return info;
}

}  // namespace

// The returned function shares ownership of the client, so it can outlive the caller's pointer.
// The client must not be null, as it is used without a check.
ChapterResolver NewChapterResolver(std::shared_ptr<const QuestionClient> client) {
  return [client = std::move(client)](const base::Context& ctx,
                                      uint64_t chapter_id) -> std::optional<ChapterInfo> {
    base::Result<std::string> data =
        client->Post(ctx, kChapterByIdPath, Value::MakeObject({{"id", chapter_id}}));
    // The error is dropped on purpose of the contract: callers see the same nullopt for a failed
    // request and for an unreadable reply.
    if (!data.has_value()) return std::nullopt;
    return ReadChapter(*data);
  };
}

// Reads everything but the action from the body it is given, so callers pass what the service
// returned, which includes the note's id.
std::string NoteResult(std::string_view action, const notes::Body& body) {
  const notes::Note& note = body.note;
  // Counts code points, not bytes: "细胞" counts as 2 although it takes 6 bytes in UTF-8.
  const size_t chars = base::text::RuneCount(body.content);
  // Any action other than "created" gets the wording for an update, so a new action needs its own
  // case here.
  const char* word = action == "created" ? "已创建" : "已更新";
  Value result = Value::MakeObject({
      {"action", std::string(action)},
      {"chapterId", note.chapter_id},
      {"chapterName", note.chapter_name},
      {"chars", chars},
      {"id", note.id},
      {"mode", note.mode},
      {"summary", fmt::format("{}笔记《{}》（{} / {}），{} 字符。点下面的按钮可以直接打开。", word,
                              note.title, note.syllabus_name, note.chapter_name, chars)},
      {"syllabusId", note.syllabus_id},
      {"syllabusName", note.syllabus_name},
      {"title", note.title},
  });
  return base::json::Write(result, kMapJson);
}

NoteCreateTool::NoteCreateTool(std::shared_ptr<notes::Service> svc, ChapterResolver resolve)
    : BaseTool(kNoteCreate, kCreateDescription, CreateSchema()),
      svc_(std::move(svc)),
      resolve_(std::move(resolve)) {}

base::Result<std::string> NoteCreateTool::Execute(const base::Context& ctx,
                                                  std::string_view input) {
  CreateInput in;
  RETURN_IF_ERROR(ParseInput(input, in));
  // Checked before the lookup, so an input without ids costs no platform request. The message
  // names chapter_list so that the model can find the ids and try again.
  if (in.chapter_id == 0 || in.syllabus_id == 0) {
    return base::Fail(
        "syllabus_id and chapter_id are required (a note is filed under a chapter; look them up "
        "with chapter_list)");
  }
  // The resolver may be empty, and calling an empty std::function throws. When a chapter is found,
  // its syllabus id and both names replace the model's together, so they come from a single reply.
  if (resolve_) {
    if (std::optional<ChapterInfo> chapter = resolve_(ctx, in.chapter_id)) {
      in.syllabus_id = chapter->syllabus_id;
      in.syllabus_name = std::move(chapter->syllabus_name);
      in.chapter_name = std::move(chapter->chapter_name);
    }
  }
  // Must follow the lookup, so that a real name wins. With neither a platform name nor one from
  // the model, chapter 42 is filed as "#42".
  if (in.chapter_name.empty()) in.chapter_name = fmt::format("#{}", in.chapter_id);

  notes::Body body;
  body.note.title = std::move(in.title);
  body.note.syllabus_id = in.syllabus_id;
  body.note.syllabus_name = std::move(in.syllabus_name);
  body.note.chapter_id = in.chapter_id;
  body.note.chapter_name = std::move(in.chapter_name);
  body.note.mode = std::move(in.mode);
  body.content = std::move(in.content);
  // A service error is returned to the model as it is. On success the card is built from the
  // stored note, not from the input, whose strings have been moved away by now.
  ASSIGN_OR_RETURN(notes::Body stored, svc_->Create(std::move(body)));
  return NoteResult("created", stored);
}

NoteEditTool::NoteEditTool(std::shared_ptr<notes::Service> svc)
    : BaseTool(kNoteEdit, kEditDescription, EditSchema()), svc_(std::move(svc)) {}

// Makes no platform request, so the chapter and syllabus names in the reply are the ones the
// service returns with the note.
base::Result<std::string> NoteEditTool::Execute(const base::Context& /*ctx*/,
                                                std::string_view input) {
  EditInput in;
  RETURN_IF_ERROR(ParseInput(input, in));
  if (in.id.empty()) {
    return base::Fail("id is required (the open note's id is in the 笔记 section of your context)");
  }
  // The title is passed on even when the model sent none; it then arrives as an empty string, and
  // the service decides what that means.
  ASSIGN_OR_RETURN(notes::Body stored, svc_->Update(in.id, in.title, in.content));
  return NoteResult("updated", stored);
}

NoteDeleteTool::NoteDeleteTool(std::shared_ptr<notes::Service> svc)
    : BaseTool(kNoteDelete, kDeleteDescription, DeleteSchema()), svc_(std::move(svc)) {}

// Answers with a plain sentence instead of the JSON card, since no note is left for a card to
// open.
base::Result<std::string> NoteDeleteTool::Execute(const base::Context& /*ctx*/,
                                                  std::string_view input) {
  DeleteInput in;
  RETURN_IF_ERROR(ParseInput(input, in));
  if (in.id.empty()) return base::Fail("id is required");
  // The input carries just the id, so the title in the answer has to come from the note that
  // Delete returns.
  ASSIGN_OR_RETURN(notes::Note deleted, svc_->Delete(in.id));
  return fmt::format("Deleted note {} (id={}).", base::text::Quote(deleted.title), deleted.id);
}

// Each map key is the same constant that the tool's constructor passes to BaseTool, which keeps
// the key and the tool's own name equal.
std::map<std::string, std::shared_ptr<Tool>> NewNoteTools(std::shared_ptr<notes::Service> svc,
                                                          CredentialsFunc creds,
                                                          QuestionClientOptions options) {
  // The create tool is the one user of the resolver, so it is moved into it, while svc is copied
  // into each tool to share ownership.
  ChapterResolver resolve = NewChapterResolver(NewQuestionClient(std::move(creds), options));
  return {
      {kNoteCreate, std::make_shared<NoteCreateTool>(svc, std::move(resolve))},
      {kNoteEdit, std::make_shared<NoteEditTool>(svc)},
      {kNoteDelete, std::make_shared<NoteDeleteTool>(svc)},
  };
}

}  // namespace desktop::tools::note
