// The page's calls over the knowledge base: import documents (waiting, or as
// a background job that ends with the event "kb:import:complete"), list,
// read and delete them, read the statistics and the failed documents, choose
// the embeddings endpoint and name the vector index.
//
// Each call is a thin layer over the knowledge service that the last model
// bootstrap opened, read afresh at every use (a bootstrap may replace it at
// any moment); before there is one every call fails with "knowledge base not
// initialized". Documents reach the page as KnowledgeDocument, with their
// chunk count read at the time of the call.
//
// Threads: any call from any thread. The job table and every job record are
// guarded by one lock; a job runs on a thread of its own, which the
// destructor waits for.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_KNOWLEDGE_KNOWLEDGE_BASE_CALLS_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_KNOWLEDGE_KNOWLEDGE_BASE_CALLS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error/error.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/knowledge/service.h"

namespace desktop::services {

class AgentService;
class Dispatcher;

inline constexpr int64_t kKnowledgeListLimit = 1000;
inline constexpr char kKBImportCompleteEvent[] = "kb:import:complete";

// One file to import, as the page sends it.
struct ImportKnowledgeRequest {
  std::string file_path;
  std::string name;
  std::string doc_type;
};
base::Result<ImportKnowledgeRequest> ImportKnowledgeRequestFromJson(const base::json::Value& value);
base::json::Value ToJson(const ImportKnowledgeRequest& request);

// A document as the page receives it.
struct KnowledgeDocument {
  knowledge::Document document;
  int64_t chunk_count = 0;  // 0 when counting failed
};
// Keys in field order; "error" always present.
base::json::Value ToJson(const KnowledgeDocument& document);

struct KBImportJob {
  std::string id;  // a lower-case random UUID
  std::vector<ImportKnowledgeRequest> requests;
  std::string started_at;  // local time of the call, RFC 3339
  bool done = false;
  std::string error;
  std::optional<std::vector<KnowledgeDocument>> docs;  // none until done
};
// id, requests, started_at, done, error, docs (null until done).
base::json::Value ToJson(const KBImportJob& job);

struct KnowledgeBaseHooks {
  // The knowledge service the last model bootstrap opened; null before one.
  std::function<std::shared_ptr<knowledge::Service>()> service;
  // Whether a model bootstrap has opened the knowledge base; unset: whenever
  // `service` gives one. Set it when `service` is the process's lazily opened
  // service, which exists before any bootstrap.
  std::function<bool()> bootstrapped;
};

class KnowledgeBaseCalls {
 public:
  // Events go out through `hub`.
  KnowledgeBaseCalls(AgentService& hub, KnowledgeBaseHooks hooks);
  // Waits for the jobs still running.
  ~KnowledgeBaseCalls();
  KnowledgeBaseCalls(const KnowledgeBaseCalls&) = delete;
  KnowledgeBaseCalls& operator=(const KnowledgeBaseCalls&) = delete;

  // A failure is returned as the service gave it; the failed document stays
  // in the base with status "error".
  base::Result<KnowledgeDocument> ImportKnowledgeDocument(const std::string& path,
                                                          const std::string& name,
                                                          const std::string& doc_type);
  // Any failed import makes the whole call fail ("import <path>: ..."), though
  // the other files were imported.
  base::Result<std::vector<KnowledgeDocument>> ImportKnowledgeDocuments(
      const std::vector<ImportKnowledgeRequest>& requests);
  // Starts a job and returns its id at once; "no documents to import" for an
  // empty list. A failed job is no error here: it shows in the job record,
  // the event and the documents' status.
  base::Result<std::string> ImportKnowledgeDocumentsAsync(
      const std::vector<ImportKnowledgeRequest>& requests);
  // A copy of the record; "job not found".
  base::Result<KBImportJob> GetKBImportJob(const std::string& job_id);
  // Of that type (any when empty), name or path containing `search` (any
  // when empty), newest first, at most 1000.
  base::Result<std::vector<KnowledgeDocument>> ListKnowledgeDocuments(const std::string& doc_type,
                                                                      const std::string& search);
  base::Result<KnowledgeDocument> GetKnowledgeDocument(const std::string& id);
  base::Status DeleteKnowledgeDocument(const std::string& id);
  // An object with its keys in byte order.
  base::Result<base::json::Value> GetKBStats();
  base::Result<std::vector<KnowledgeDocument>> ListFailedDocuments();
  // Installs an embeddings client in the current service until the next
  // bootstrap replaces the service. Only "openai_compatible" is accepted;
  // nothing is sent and nothing is written to the settings file.
  base::Status ConfigureEmbedding(const std::string& provider, const std::string& api_key,
                                  const std::string& model, const std::string& base_url);
  // "brute_force" and "sifta_hybrid" are accepted and change nothing.
  base::Status SetKBVectorIndex(const std::string& index_type);

 private:
  base::Result<std::shared_ptr<knowledge::Service>> Service() const;
  // The document with its chunk count from the current service.
  KnowledgeDocument Convert(const knowledge::Document& document) const;
  std::vector<KnowledgeDocument> ConvertAll(
      const std::vector<knowledge::Document>& documents) const;
  void RunJob(const std::string& job_id, const std::vector<ImportKnowledgeRequest>& requests);

  AgentService& hub_;
  const KnowledgeBaseHooks hooks_;

  std::mutex jobs_mu_;  // guards jobs_ and every record in it
  std::map<std::string, KBImportJob> jobs_;

  std::mutex workers_mu_;  // guards workers_
  std::vector<std::thread> workers_;
};

// The knowledge-base methods under "AgentService".
void RegisterKnowledgeBaseCalls(Dispatcher& dispatcher, KnowledgeBaseCalls& calls);

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_KNOWLEDGE_KNOWLEDGE_BASE_CALLS_H_
