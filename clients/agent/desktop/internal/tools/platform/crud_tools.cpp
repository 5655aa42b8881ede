/*
 * Builds list, get, create, edit and delete tools for every record family in one table, so a new
 * family is a row there and not new code. A call decodes its arguments, checks the required ones,
 * posts to the family's path and turns the reply into JSON or a sentence; edit posts twice,
 * reading the record before writing it. Required names come from the catalogue's schemas and are
 * read once, when the tools are built. All the tools share one platform client, and each handler
 * keeps its own copy of its family.
 */
#include "clients/agent/desktop/internal/tools/platform/crud_tools.h"

#include <fmt/core.h>

#include "base/json/reader.h"
#include "base/text/trim.h"
#include "clients/agent/desktop/internal/tools/decode_input.h"
#include "clients/agent/desktop/internal/tools/platform/id_body.h"
#include "clients/agent/desktop/internal/tools/platform/record_reply.h"
#include "clients/agent/desktop/internal/tools/platform/tool_args.h"
#include "clients/agent/desktop/internal/tools/platform/tool_json.h"
#include "pkg/tooldesc/catalogue.h"

namespace desktop::tools {
namespace {

using base::json::Value;

// Passed to FieldFilter beside the asked fields, for every family alike, so a new family should
// have both names among its fields.
const std::vector<std::string> kDefaultFields = {"id", "name"};

// Derives the five paths from one base: "/v1/pastPaper/series" with "getById" gives
// "/v1/pastPaper/series/getById". The paths are filled by position, so their order must match
// CrudFamily::Paths. The field text is more than a description: list and get parse it again to
// learn which fields may be asked for, so it must stay a form that FieldListFromDesc can read.
CrudFamily Family(std::string prefix, std::string label, std::string fields, std::string base,
                  std::string by_id, bool wants_id) {
  return CrudFamily{std::move(prefix), std::move(label), "Available fields: " + fields,
                    CrudFamily::Paths{base + "/list", base + "/" + by_id, base + "/create",
                                      base + "/edit", base + "/delete"},
                    wants_id};
}

// The schema's "required" names in written order; none when it has no list
// or cannot be read.
std::vector<std::string> RequiredFromSchema(const std::string& schema) {
  std::vector<std::string> names;
  base::Result<Value> parsed = base::json::Parse(schema);
  if (!parsed) return names;
  const Value* required = parsed->Find("required");
  if (required == nullptr || !required->is_array()) return names;
  for (const Value& name : required->AsArray()) {
    if (name.is_string()) names.push_back(name.AsString());
  }
  return names;
}

// DecodeInput, then RequireArg for each name in order.
base::Result<Args> DecodeRequired(std::string_view input,
                                  const std::vector<std::string>& required) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  for (const std::string& name : required) RETURN_IF_ERROR(RequireArg(args, name));
  return args;
}

// Apart from "fields", the arguments are passed on as the request body, so filters and paging
// named in the schema need no code here.
base::Result<std::string> RunList(const base::Context& ctx, const QuestionClient& client,
                                  std::string_view input, const CrudFamily& family,
                                  const std::vector<std::string>& required) {
  ASSIGN_OR_RETURN(Args args, DecodeRequired(input, required));
  // Checked before the request, so a bad field name fails without reaching the platform.
  ASSIGN_OR_RETURN(std::vector<std::string> fields,
                   FieldsArg(args, tooldesc::FieldListFromDesc(family.field_desc)));
  // The choice of fields is applied to the reply below and is not part of the platform's request.
  args.Erase("fields");
  ASSIGN_OR_RETURN(std::string data, client.Post(ctx, family.paths.list, Value(std::move(args))));
  ASSIGN_OR_RETURN(ListReply reply, DecodeListReply(data), "unexpected list response");
  base::json::Array records;
  for (const Value& record : reply.list) {
    // A null element is filtered as an empty record.
    records.push_back(FieldFilter(record.is_null() ? Value(base::json::Object()) : record, fields,
                                  kDefaultFields));
  }
  return MarshalToolJSON(
      Value::MakeObject({{"records", Value(std::move(records))}, {"total", reply.total}}));
}

// Needs only an id, so the required name is fixed here and not read from the schema. Nothing but
// the id is sent.
base::Result<std::string> RunGet(const base::Context& ctx, const QuestionClient& client,
                                 std::string_view input, const CrudFamily& family) {
  ASSIGN_OR_RETURN(Args args, DecodeRequired(input, {"id"}));
  ASSIGN_OR_RETURN(std::vector<std::string> fields,
                   FieldsArg(args, tooldesc::FieldListFromDesc(family.field_desc)));
  const int64_t id = NumberToInt(args.Find("id")).value_or(0);
  ASSIGN_OR_RETURN(std::string data, client.Post(ctx, family.paths.by_id, IDBody(id)));
  // A record that does not exist is answered as a plain null, not as an error, and is not
  // filtered. RunEdit, which needs a record to build on, fails in the same case.
  if (base::text::TrimSpace(data) == "null") return std::string("null");
  ASSIGN_OR_RETURN(Value record, DecodeRecord(data), "unexpected record response");
  return MarshalToolJSON(FieldFilter(record, fields, kDefaultFields));
}

// Sends all the arguments as the new record, then confirms in words, with the new id where the
// family's platform call returns one.
base::Result<std::string> RunCreate(const base::Context& ctx, const QuestionClient& client,
                                    std::string_view input, const CrudFamily& family,
                                    const std::vector<std::string>& required) {
  ASSIGN_OR_RETURN(Args args, DecodeRequired(input, required));
  ASSIGN_OR_RETURN(std::string data, client.Post(ctx, family.paths.create, Value(std::move(args))));
  // Families without an id in the reply stop here, so their reply is not decoded and its form does
  // not matter.
  if (!family.create_wants_id) return fmt::format("{} created successfully", family.label);
  base::Result<uint64_t> id = DecodeIDReply(data);
  // An id of 0 counts as no id. The platform has already accepted the request by now, so this
  // error does not mean that nothing was created.
  if (!id || *id == 0) return base::Fail(kNoIDMessage);
  return fmt::format("{} created successfully with ID: {}", family.label, *id);
}

// Read, overlay the arguments, write the whole record back.
base::Result<std::string> RunEdit(const base::Context& ctx, const QuestionClient& client,
                                  std::string_view input, const CrudFamily& family,
                                  const std::vector<std::string>& required) {
  ASSIGN_OR_RETURN(Args args, DecodeRequired(input, required));
  const int64_t id = NumberToInt(args.Find("id")).value_or(0);
  ASSIGN_OR_RETURN(std::string data, client.Post(ctx, family.paths.by_id, IDBody(id)));
  ASSIGN_OR_RETURN(Value record, DecodeRecord(data), "unexpected record response");
  // Writing the arguments alone would blank every field the model left out.
  if (record.is_null()) {
    return base::Fail(fmt::format("{} {} not found — nothing was updated", family.label, id));
  }
  // A reference into record, so the changes below land in the value that is posted. With {"id": 7,
  // "name": "A", "code": "X"} stored and {"id": 7, "name": "B"} given, the platform receives
  // {"id": 7, "name": "B", "code": "X"}.
  base::json::Object& merged = record.AsObject();
  for (const auto& [key, value] : args) {
    // "fields" is no part of the record, and the id is set separately below. Any other argument
    // replaces the stored value whole; nested objects are not merged.
    if (key != "fields" && key != "id") merged.Set(key, value);
  }
  // Written as the integer that was used for the read, so both requests name the same record even
  // if the argument was written in another number form.
  merged.Set("id", id);
  RETURN_IF_ERROR(client.Post(ctx, family.paths.edit, record));
  return fmt::format("{} {} updated successfully", family.label, id);
}

// Sends only the id. The reply's content is ignored, and the confirmation is built from the id
// asked for.
base::Result<std::string> RunDelete(const base::Context& ctx, const QuestionClient& client,
                                    std::string_view input, const CrudFamily& family,
                                    const std::vector<std::string>& required) {
  ASSIGN_OR_RETURN(Args args, DecodeRequired(input, required));
  const int64_t id = NumberToInt(args.Find("id")).value_or(0);
  RETURN_IF_ERROR(client.Post(ctx, family.paths.del, IDBody(id)));
  return fmt::format("{} {} deleted successfully", family.label, id);
}

}  // namespace

// Built on the first call and kept for the life of the process, so the returned reference stays
// valid. Each prefix, with a suffix such as "_list", must give a tool name the catalogue knows.
// The last two values differ between families: the name of the read-by-id path and whether create
// answers with an id.
const std::vector<CrudFamily>& CrudFamilies() {
  static const std::vector<CrudFamily> kFamilies = {
      Family("organisation", "Organisation", "id, name", "/v1/organisation", "byId", true),
      Family("qualification", "Qualification", "id, name, organisationId", "/v1/qualification",
             "byId", true),
      Family("syllabus", "Syllabus", "id, name, code, qualificationId", "/v1/syllabus", "byId",
             true),
      Family("chapter", "Chapter", "id, name, parentId, syllabusId", "/v1/chapter", "byId", true),
      Family("exam_node", "Exam node",
             "id, syllabusId, name, description, sortOrder, chapters, paperCodes",
             "/v1/syllabus/examNode", "byId", true),
      Family("paper_series", "Paper series", "id, name, syllabusId", "/v1/pastPaper/series",
             "getById", false),
      Family("paper_code", "Paper code", "id, name, syllabusId, examNodeId", "/v1/pastPaper/code",
             "getById", false),
      Family("past_paper", "Past paper",
             "id, name, year, syllabusId, paperCodeId, paperSeriesId, questionNumber",
             "/v1/paper/past", "getById", true),
  };
  return kFamilies;
}

ToolMap NewCRUDTools(CredentialsFunc creds, QuestionClientOptions options) {
  std::shared_ptr<QuestionClient> client = NewQuestionClient(std::move(creds), options);
  std::vector<tooldesc::Tool> entries = tooldesc::AllCRUDTools();
  RestToolBuilder builder(entries, client);
  // Captures the entries by reference, which is sound because it is called only while the tools
  // are being built. A name without an entry gives an empty list, so nothing would be checked as
  // required.
  auto required = [&entries](const std::string& name) {
    for (const tooldesc::Tool& entry : entries) {
      if (entry.name == name) return RequiredFromSchema(entry.input_schema);
    }
    return std::vector<std::string>();
  };

  ToolMap tools;
  for (const CrudFamily& family : CrudFamilies()) {
    const std::string& p = family.prefix;
    // The handler outlives this function, so it takes copies of the family and of the required
    // names. The schema is parsed here, once, and not on each call.
    builder.Add(tools, p + "_list",
                [family, req = required(p + "_list")](
                    const base::Context& ctx, const QuestionClient& c, std::string_view in) {
                  return RunList(ctx, c, in, family, req);
                });
    // Takes no list of required names, as RunGet asks for the id itself.
    builder.Add(tools, p + "_get",
                [family](const base::Context& ctx, const QuestionClient& c, std::string_view in) {
                  return RunGet(ctx, c, in, family);
                });
    builder.Add(tools, p + "_create",
                [family, req = required(p + "_create")](
                    const base::Context& ctx, const QuestionClient& c, std::string_view in) {
                  return RunCreate(ctx, c, in, family, req);
                });
    builder.Add(tools, p + "_edit",
                [family, req = required(p + "_edit")](
                    const base::Context& ctx, const QuestionClient& c, std::string_view in) {
                  return RunEdit(ctx, c, in, family, req);
                });
    builder.Add(tools, p + "_delete",
                [family, req = required(p + "_delete")](
                    const base::Context& ctx, const QuestionClient& c, std::string_view in) {
                  return RunDelete(ctx, c, in, family, req);
                });
  }
  return tools;
}

}  // namespace desktop::tools
