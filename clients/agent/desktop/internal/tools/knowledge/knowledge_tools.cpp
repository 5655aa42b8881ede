/*
 * Gives the agent four operations on one shared knowledge service, each as a tool with its own
 * description and JSON schema. A call first refuses to run without a service, then decodes its
 * input into a small struct, checks the required field, calls the service and words the outcome as
 * text for the model. Listing departs from that path by accepting input that does not decode. The
 * structs start out empty or zero, so an argument that was left out looks the same as an empty or
 * zero one.
 */
#include "clients/agent/desktop/internal/tools/knowledge/knowledge_tools.h"

#include <fmt/core.h>

namespace desktop::tools {
namespace {

constexpr char kNoService[] = "knowledge service not available";
// The list schema states the same 20 as its default in literal text, so change both together.
constexpr int64_t kDefaultListLimit = 20;

constexpr char kImportDescription[] =
    "Import a local file (PDF, DOCX, Markdown, TXT) into the user's private knowledge base so it "
    "can be referenced later.";
constexpr char kQueryDescription[] =
    "Search the user's local knowledge base (textbooks, notes, past papers) and return relevant "
    "citations. By default searches across all documents; use doc_type to restrict results.";
constexpr char kListDescription[] =
    "List documents currently stored in the user's local knowledge base.";
constexpr char kDeleteDescription[] = "Delete a document from the user's local knowledge base.";

// Spliced into the import and query schemas by literal concatenation, which keeps their type lists
// the same. It brings no comma of its own: the text before it must end with one and the text after
// it must start with one.
#define DOC_TYPE_ENUM R"("enum":["textbook","syllabus","notes","past_paper","lecture","generic"])"

constexpr char kImportSchema[] =
    R"({"type":"object","properties":{)"
    R"("file_path":{"type":"string","description":"Absolute path to the file to import."},)"
    R"("name":{"type":"string","description":"Display name for the document."},)"
    R"("doc_type":{"type":"string",)" DOC_TYPE_ENUM R"(,"description":"Document type."}},)"
    R"("required":["file_path"]})";
// The default of 5 is only announced here. When `top_k` is missing the tool passes 0 to the
// service, and choosing the number is left to it.
constexpr char kQuerySchema[] =
    R"({"type":"object","properties":{)"
    R"("query":{"type":"string","description":"What to search for."},)"
    R"("doc_type":{"type":"string",)" DOC_TYPE_ENUM
    R"(,"description":"Optional document type filter."},)"
    R"("top_k":{"type":"integer","default":5,"description":"Max number of references."}},)"
    R"("required":["query"]})";
constexpr char kListSchema[] = R"({"type":"object","properties":{)"
                               R"("limit":{"type":"integer","default":20},)"
                               R"("offset":{"type":"integer","default":0}}})";
constexpr char kDeleteSchema[] =
    R"({"type":"object","properties":{)"
    R"("document_id":{"type":"string","description":"ID of the document to delete."}},)"
    R"("required":["document_id"]})";

#undef DOC_TYPE_ENUM

// Only `file_path` is checked by the tool; an empty `name` or `doc_type` goes to the service as it
// is.
struct ImportInput {
  std::string file_path;
  std::string name;
  std::string doc_type;
  void DescribeFields(FieldList& f) {
    f.Add("file_path", &file_path);
    f.Add("name", &name);
    f.Add("doc_type", &doc_type);
  }
};

struct QueryInput {
  std::string query;
  std::string doc_type;
  int64_t top_k = 0;
  void DescribeFields(FieldList& f) {
    f.Add("query", &query);
    f.Add("doc_type", &doc_type);
    f.Add("top_k", &top_k);
  }
};

struct ListInput {
  // Zero stands for "not given" and is replaced by the default before the service sees it.
  int64_t limit = 0;
  int64_t offset = 0;
  void DescribeFields(FieldList& f) {
    f.Add("limit", &limit);
    f.Add("offset", &offset);
  }
};

struct DeleteInput {
  std::string document_id;
  void DescribeFields(FieldList& f) { f.Add("document_id", &document_id); }
};

}  // namespace

ImportKnowledgeDocumentTool::ImportKnowledgeDocumentTool(
    std::shared_ptr<knowledge::Service> service)
    : BaseTool(kImportKnowledgeDocumentToolName, kImportDescription, kImportSchema),
      service_(std::move(service)) {}

base::Result<std::string> ImportKnowledgeDocumentTool::Execute(const base::Context& ctx,
                                                               std::string_view input) {
  // Tested before the input is read, so a missing service is reported even when the input is
  // malformed.
  if (!service_) return base::Fail(kNoService);
  ImportInput in;
  RETURN_IF_ERROR(ParseInput(input, in));
  // Catches both a missing key and an explicit empty string, which look alike after decoding.
  if (in.file_path.empty()) return base::Fail("file_path is required");
  knowledge::ImportOutcome out = service_->ImportDocument(ctx, in.file_path, in.name, in.doc_type);
  // The outcome carries its status beside the document rather than being a Result, so the error
  // macros do not fit and the failure is wrapped by hand.
  if (!out.status) {
    return base::Fail(base::Error::Wrap("import failed", std::move(out.status).error()));
  }
  // Name and type come from the stored document, not from the input, where both may have been left
  // out. The id printed here is what the delete tool takes.
  const knowledge::Document& d = out.document;
  return fmt::format("Imported '{}' as {} (id={}, status={}).", d.name, d.doc_type, d.id, d.status);
}

QueryKnowledgeBaseTool::QueryKnowledgeBaseTool(std::shared_ptr<knowledge::Service> service)
    : BaseTool(kQueryKnowledgeBaseToolName, kQueryDescription, kQuerySchema),
      service_(std::move(service)) {}

base::Result<std::string> QueryKnowledgeBaseTool::Execute(const base::Context& ctx,
                                                          std::string_view input) {
  if (!service_) return base::Fail(kNoService);
  QueryInput in;
  RETURN_IF_ERROR(ParseInput(input, in));
  if (in.query.empty()) return base::Fail("query is required");
  ASSIGN_OR_RETURN(
      std::vector<knowledge::Citation> citations,
      service_->Query(ctx, {.query = in.query, .doc_type = in.doc_type, .top_k = in.top_k}),
      "query failed");
  // Finding nothing is a successful answer, so the model reads a sentence instead of an error.
  if (citations.empty()) return std::string("No relevant references found in the knowledge base.");
  return knowledge::FormatCitations(citations);
}

ListKnowledgeDocumentsTool::ListKnowledgeDocumentsTool(std::shared_ptr<knowledge::Service> service)
    : BaseTool(kListKnowledgeDocumentsToolName, kListDescription, kListSchema),
      service_(std::move(service)) {}

base::Result<std::string> ListKnowledgeDocumentsTool::Execute(const base::Context& /*ctx*/,
                                                              std::string_view input) {
  if (!service_) return base::Fail(kNoService);
  ListInput in;
  // Ignored on purpose: a listing needs no arguments, so arguments that do
  // not decode list from the start (whatever did decode still counts).
  (void)ParseInput(input, in);
  // Negative limits get the default too: -4 lists up to 20. The offset is not adjusted, so -1
  // reaches the service, whose refusal comes back as "list failed".
  if (in.limit <= 0) in.limit = kDefaultListLimit;
  ASSIGN_OR_RETURN(std::vector<knowledge::Document> docs,
                   service_->ListDocuments(in.limit, in.offset), "list failed");
  if (docs.empty()) return std::string("No documents in the knowledge base yet.");
  std::string out;
  // Each document ends with its own line break, the last one included, so the number of breaks
  // equals the number of documents.
  for (const knowledge::Document& d : docs) {
    out += fmt::format("- {} ({}, {}, status={}, id={})\n", d.name, d.doc_type, d.content_type,
                       d.status, d.id);
  }
  return out;
}

DeleteKnowledgeDocumentTool::DeleteKnowledgeDocumentTool(
    std::shared_ptr<knowledge::Service> service)
    : BaseTool(kDeleteKnowledgeDocumentToolName, kDeleteDescription, kDeleteSchema),
      service_(std::move(service)) {}

base::Result<std::string> DeleteKnowledgeDocumentTool::Execute(const base::Context& ctx,
                                                               std::string_view input) {
  if (!service_) return base::Fail(kNoService);
  DeleteInput in;
  RETURN_IF_ERROR(ParseInput(input, in));
  if (in.document_id.empty()) return base::Fail("document_id is required");
  RETURN_IF_ERROR(service_->DeleteDocument(ctx, in.document_id), "delete failed");
  // Repeats the id that was asked for. An id the service does not hold gets this same answer as
  // long as the service reports no error, as the tests expect for `no-such-id`.
  return "Deleted document " + in.document_id;
}

// Each tool holds its own reference to the one service, which therefore lives at least as long as
// the last tool. Tests address the tools by index, so the order matters.
std::vector<std::shared_ptr<Tool>> NewKnowledgeTools(std::shared_ptr<knowledge::Service> service) {
  return {std::make_shared<ImportKnowledgeDocumentTool>(service),
          std::make_shared<QueryKnowledgeBaseTool>(service),
          std::make_shared<ListKnowledgeDocumentsTool>(service),
          std::make_shared<DeleteKnowledgeDocumentTool>(service)};
}

}  // namespace desktop::tools
