// The knowledge-base tools over a real service in a temporary data folder,
// with the loopback embeddings endpoint.
#include "clients/agent/desktop/internal/tools/knowledge/knowledge_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs/utf8_path.h"
#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/testing/result_matchers.h"
#include "base/testing/tree_paths.h"
#include "clients/agent/desktop/internal/knowledge/service_fixture_test.h"
#include "engine/docparse/testing/document_makers.h"

namespace desktop::tools {
namespace {

using ::base::testing::IsOk;
using knowledge::testing::EmbeddingsEndpoint;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Puts the four tools on top of the service that the base fixture builds, with embeddings answered
// by the local endpoint. Tests call the tools through Run, as the agent would, and reach for
// `service_` directly to prepare or inspect stored documents.
class KnowledgeToolsTest : public knowledge::testing::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // The deleter does nothing because the base fixture keeps ownership of the service; a normal
    // one would delete it twice. The members here are destroyed before those of the base, so the
    // tools are gone before the service is.
    shared_ = std::shared_ptr<knowledge::Service>(service_.get(), [](knowledge::Service*) {});
    service_->SetEmbedder(endpoint_.Embedder());
    tools_ = NewKnowledgeTools(shared_);
  }
  // Returns null for an unknown name, and Run uses the result without a check, so tests must pass
  // one of the four registered names.
  std::shared_ptr<Tool> ToolNamed(const std::string& name) {
    for (auto& t : tools_) {
      if (t->Name() == name) return t;
    }
    return nullptr;
  }
  base::Result<std::string> Run(const std::string& name, const std::string& input) {
    return ToolNamed(name)->Execute(base::Context::Background(), input);
  }
  // A PDF whose pages carry the given lines.
  std::string Pdf(const std::string& file, const std::vector<std::string>& lines) {
    return Source(file, engine::docparse::testing::MakePdf({{lines}}));
  }

  EmbeddingsEndpoint endpoint_;
  std::shared_ptr<knowledge::Service> shared_;
  std::vector<std::shared_ptr<Tool>> tools_;
};

TEST_F(KnowledgeToolsTest, NamesDescriptionsAndSchemas) {
  ASSERT_EQ(tools_.size(), 4u);
  EXPECT_EQ(tools_[0]->Name(), "import_knowledge_document");
  EXPECT_EQ(tools_[1]->Name(), "query_knowledge_base");
  EXPECT_EQ(tools_[2]->Name(), "list_knowledge_documents");
  EXPECT_EQ(tools_[3]->Name(), "delete_knowledge_document");
  EXPECT_EQ(tools_[2]->Description(),
            "List documents currently stored in the user's local knowledge base.");
  // The last comparison works in both directions: the list schema must have no "required" entry
  // and the other three must have one.
  for (const auto& t : tools_) {
    auto schema = base::json::Parse(t->InputSchema());
    ASSERT_THAT(schema, IsOk()) << t->Name();
    EXPECT_EQ(schema->Find("type")->AsString(), "object");
    EXPECT_EQ(schema->Find("required") == nullptr, t->Name() == "list_knowledge_documents");
  }
  auto query = base::json::Parse(tools_[1]->InputSchema());
  const auto* doc_type = query->Find("properties")->Find("doc_type");
  // Six is the length of the type list in the schema macro; a type added there has to be counted
  // here.
  EXPECT_EQ(doc_type->Find("enum")->AsArray().size(), 6u);
  EXPECT_EQ(query->Find("properties")->Find("top_k")->Find("default")->GetInt64(), 5);
}

TEST_F(KnowledgeToolsTest, Table) {
  struct Case {
    std::string tool, input;
    std::string result;  // prefix of the result, or of the error when `fails`
    bool fails;
  };
  // The rows share one service. No row imports anything, so it is still empty when the listing row
  // runs and reports no documents.
  const Case cases[] = {
      {"import_knowledge_document", "{}", "file_path is required", true},
      {"import_knowledge_document", "not json", "failed to parse input: ", true},
      {"query_knowledge_base", R"({"top_k":3})", "query is required", true},
      {"query_knowledge_base", R"({"query":"x","top_k":"many"})", "failed to parse input: ", true},
      {"query_knowledge_base", R"({"query":"nothing here"})",
       "No relevant references found in the knowledge base.", false},
      {"delete_knowledge_document", "{}", "document_id is required", true},
      {"delete_knowledge_document", R"({"document_id":"no-such-id"})",
       "Deleted document no-such-id", false},
      {"list_knowledge_documents", "{}", "No documents in the knowledge base yet.", false},
      {"list_knowledge_documents", R"({"offset":-1})", "list failed: offset must be >= 0, got -1",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.input);
    auto r = Run(c.tool, c.input);
    // A failure is compared by its prefix, because the decoder's own wording follows "failed to
    // parse input: ". A success has to match in full.
    if (c.fails) {
      ASSERT_THAT(r, Not(IsOk()));
      EXPECT_THAT(r.error().message(), StartsWith(c.result));
    } else {
      ASSERT_THAT(r, IsOk());
      EXPECT_EQ(*r, c.result);
    }
  }
}

TEST_F(KnowledgeToolsTest, WithoutAServiceEveryToolSaysSo) {
  for (const auto& t : NewKnowledgeTools(nullptr)) {
    // The input is deliberately not JSON: getting the service message back shows that the service
    // check comes before parsing.
    auto r = t->Execute(base::Context::Background(), "not even json");
    ASSERT_THAT(r, Not(IsOk())) << t->Name();
    EXPECT_EQ(r.error().message(), "knowledge service not available");
  }
}

TEST_F(KnowledgeToolsTest, ListLimitsAndDefaults) {
  // Two more documents than the default limit of 20, so that a listing cut at the default can be
  // told from a complete one.
  for (int i = 0; i < 22; ++i) {
    ASSERT_THAT(Import(Source("n" + std::to_string(i) + ".md", "note " + std::to_string(i))).status,
                IsOk());
  }
  auto count_lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
  // Zero, undecodable, empty and negative input all have to end at the same default of 20 lines.
  for (const char* input : {R"({"limit":0})", "not json", "", R"({"limit":-4})"}) {
    auto r = Run("list_knowledge_documents", input);
    ASSERT_THAT(r, IsOk()) << input;
    EXPECT_EQ(count_lines(*r), 20) << input;
  }
  // Skipping 21 of 22 documents leaves one, although the limit would allow two.
  auto two = Run("list_knowledge_documents", R"({"limit":2,"offset":21})");
  ASSERT_THAT(two, IsOk());
  EXPECT_EQ(count_lines(*two), 1);
  // The document in last place is `n0.md`, the first one imported. The id pattern's 36 characters
  // are the 32 hex digits and 4 dashes of a UUID.
  EXPECT_THAT(*two, knowledge::testing::MatchesStdRegex(
                        R"(- n0\.md \(notes, \.md, status=indexed, id=[0-9a-f-]{36}\)
)"));
}

TEST_F(KnowledgeToolsTest, QueryWithoutTopKGivesAtMostFive) {
  std::string text;
  // Eight paragraphs of 1100 equal letters, each ending in the searched word, so every paragraph
  // is a possible match.
  for (int i = 0; i < 8; ++i) text += (i ? "\n\n" : "") + std::string(1100, 'a' + i) + " enzyme";
  ASSERT_THAT(Import(Source("enzymes.md", text)).status, IsOk());
  // Guards the checks below: with only five chunks stored, a missing "[6] " would say nothing
  // about the limit.
  ASSERT_GE(*service_->CountChunks(service_->ListDocuments(0, 0)->front().id), 8);
  auto r = Run("query_knowledge_base", R"({"query":"enzyme"})");
  ASSERT_THAT(r, IsOk());
  EXPECT_THAT(*r, StartsWith("## References (from your knowledge base)\n[1] enzymes.md: \""));
  EXPECT_THAT(*r, HasSubstr("[5] "));
  EXPECT_THAT(*r, ::testing::Not(HasSubstr("[6] ")));
}

TEST_F(KnowledgeToolsTest, AScannedPdfFailsAndIsListedAsError) {
  // One page with an image and no lines of text, which is how a scan looks to the reader.
  const std::string scan =
      Source("scan.pdf", engine::docparse::testing::MakePdf({{{}, /*image=*/true}}));
  // Quote adds the quotation marks and escapes the path, so one containing backslashes still makes
  // valid JSON.
  auto r = Run("import_knowledge_document", R"({"file_path":)" + base::json::Quote(scan) + "}");
  ASSERT_THAT(r, Not(IsOk()));
  EXPECT_THAT(r.error().message(), StartsWith("import failed: index document "));
  EXPECT_THAT(r.error().message(), HasSubstr("no text layer"));
  // The failed import leaves its document behind with status=error, so the user can see it in the
  // list and delete it.
  auto list = Run("list_knowledge_documents", "{}");
  ASSERT_THAT(list, IsOk());
  EXPECT_THAT(*list, StartsWith("- scan.pdf (textbook, .pdf, status=error, id="));
}

TEST_F(KnowledgeToolsTest, AnImportedPdfIsFoundWithTheRightPassageCited) {
  // Two documents on unrelated subjects, so that a query limited to one result has to pick the
  // right one.
  const std::string chem = Pdf("chem.pdf", {"Catalysts lower the activation energy of reactions."});
  const std::string hist = Pdf("hist.pdf", {"The Roman republic ended in 27 BC."});
  auto imported =
      Run("import_knowledge_document", R"({"file_path":)" + base::json::Quote(chem) +
                                           R"(,"name":"Chemistry","doc_type":"textbook"})");
  ASSERT_THAT(imported, IsOk());
  EXPECT_THAT(*imported,
              knowledge::testing::MatchesStdRegex(
                  R"(Imported 'Chemistry' as textbook \(id=[0-9a-f-]{36}, status=indexed\)\.)"));
  // Imported with the path alone, which also covers leaving out `name` and `doc_type`.
  ASSERT_TRUE(Run("import_knowledge_document", R"({"file_path":)" + base::json::Quote(hist) + "}")
                  .has_value());

  // The citation shows the display name given at import, not the file name `chem.pdf`.
  auto found = Run("query_knowledge_base", R"({"query":"activation energy","top_k":1})");
  ASSERT_THAT(found, IsOk());
  EXPECT_THAT(*found, StartsWith("## References (from your knowledge base)\n[1] Chemistry: \""));
  EXPECT_THAT(*found, HasSubstr("Catalysts lower the activation energy of reactions."));

  // The same query as before with only the type filter added, so the empty answer must come from
  // the filter: Chemistry was imported as a textbook.
  auto other_type =
      Run("query_knowledge_base", R"({"query":"activation energy","top_k":1,"doc_type":"notes"})");
  ASSERT_THAT(other_type, IsOk());
  EXPECT_EQ(*other_type, "No relevant references found in the knowledge base.");

  // The stored document is looked up by `chem.pdf`, although its display name is Chemistry.
  const std::string id = service_->ListDocumentsFiltered("", "chem.pdf", 0, 0)->front().id;
  auto deleted = Run("delete_knowledge_document", R"({"document_id":")" + id + R"("})");
  ASSERT_THAT(deleted, IsOk());
  EXPECT_EQ(*deleted, "Deleted document " + id);
  // The history PDF is still stored and may be cited, so the test asks only that the deleted
  // document is gone, not that the answer is empty.
  auto gone = Run("query_knowledge_base", R"({"query":"activation energy catalysts"})");
  ASSERT_THAT(gone, IsOk());
  EXPECT_THAT(*gone, ::testing::Not(HasSubstr("Chemistry")));
}

// A Word 97 file (the one LibreOffice wrote for the document reader's tests)
// imports beside a PDF, and a query finds each by its own passage.
TEST_F(KnowledgeToolsTest, AnImportedWordDocumentAndPdfAreFoundByTheirPassages) {
  // The sample is stored under a new name, and that name is the one the citation must show.
  const std::string doc = Source(
      "photosynthesis.doc", knowledge::testing::ReadFile(base::fs::PathFromUtf8(
                                base::testing::SourcePath("engine/docparse/testdata/sample.doc"))));
  const std::string pdf = Pdf("hist.pdf", {"The Roman republic ended in 27 BC."});
  for (const std::string& file : {doc, pdf}) {
    auto imported =
        Run("import_knowledge_document", R"({"file_path":)" + base::json::Quote(file) + "}");
    ASSERT_THAT(imported, IsOk());
    EXPECT_THAT(*imported, HasSubstr("status=indexed"));
  }

  // With one result allowed, "[1]" has to be the matching document; the other one cannot appear
  // beside it unnoticed.
  auto leaf = Run("query_knowledge_base", R"({"query":"carbon dioxide into glucose","top_k":1})");
  ASSERT_THAT(leaf, IsOk());
  EXPECT_THAT(*leaf, HasSubstr("[1] photosynthesis.doc: \""));
  EXPECT_THAT(*leaf, HasSubstr("Plants turn light, water and carbon dioxide into glucose"));
  auto rome = Run("query_knowledge_base", R"({"query":"Roman republic","top_k":1})");
  ASSERT_THAT(rome, IsOk());
  EXPECT_THAT(*rome, HasSubstr("[1] hist.pdf: \"The Roman republic ended in 27 BC."));
}

}  // namespace
}  // namespace desktop::tools
