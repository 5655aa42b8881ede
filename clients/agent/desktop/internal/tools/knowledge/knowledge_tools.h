// The agent's tools over the user's knowledge base: import a file, search it
// for citations, list it, delete from it.
//
// Each tool holds the knowledge service it was built with, which is null
// when the knowledge base could not be opened; every call then fails with
// "knowledge service not available". The service is safe for concurrent
// use, so calls may run side by side. An import runs inside the call: it
// lasts as long as extracting, chunking and embedding the file, and the
// call's context stops its embedding requests.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_KNOWLEDGE_KNOWLEDGE_TOOLS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_KNOWLEDGE_KNOWLEDGE_TOOLS_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "clients/agent/desktop/internal/knowledge/service.h"
#include "clients/agent/desktop/internal/tools/tool.h"

namespace desktop::tools {

inline constexpr char kImportKnowledgeDocumentToolName[] = "import_knowledge_document";
inline constexpr char kQueryKnowledgeBaseToolName[] = "query_knowledge_base";
inline constexpr char kListKnowledgeDocumentsToolName[] = "list_knowledge_documents";
inline constexpr char kDeleteKnowledgeDocumentToolName[] = "delete_knowledge_document";

class ImportKnowledgeDocumentTool final : public BaseTool {
 public:
  explicit ImportKnowledgeDocumentTool(std::shared_ptr<knowledge::Service> service);
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;

 private:
  std::shared_ptr<knowledge::Service> service_;
};

class QueryKnowledgeBaseTool final : public BaseTool {
 public:
  explicit QueryKnowledgeBaseTool(std::shared_ptr<knowledge::Service> service);
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;

 private:
  std::shared_ptr<knowledge::Service> service_;
};

class ListKnowledgeDocumentsTool final : public BaseTool {
 public:
  explicit ListKnowledgeDocumentsTool(std::shared_ptr<knowledge::Service> service);
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;

 private:
  std::shared_ptr<knowledge::Service> service_;
};

class DeleteKnowledgeDocumentTool final : public BaseTool {
 public:
  explicit DeleteKnowledgeDocumentTool(std::shared_ptr<knowledge::Service> service);
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;

 private:
  std::shared_ptr<knowledge::Service> service_;
};

// The four tools over one service (which may be null), in the order above.
std::vector<std::shared_ptr<Tool>> NewKnowledgeTools(std::shared_ptr<knowledge::Service> service);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_KNOWLEDGE_KNOWLEDGE_TOOLS_H_
