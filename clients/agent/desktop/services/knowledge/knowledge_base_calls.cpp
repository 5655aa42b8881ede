/*
 * Carries out the page's knowledge-base requests and shapes the answers as JSON. A registered
 * handler decodes its positional arguments and calls a KnowledgeBaseCalls method, which asks
 * Service() for the current knowledge service; documents coming back pass through Convert, which
 * adds the chunk count, and then ToJson. A background import is split in two: the call stores a
 * record in jobs_ and starts a thread, and RunJob later completes that record and emits the event.
 * That order lets a caller look up its id at any point.
 */
#include "clients/agent/desktop/services/knowledge/knowledge_base_calls.h"

#include <fmt/format.h>

#include <chrono>

#include "base/context/context.h"
#include "base/text/quote.h"
#include "base/text/rfc3339.h"
#include "base/uuid/uuid.h"
#include "clients/agent/desktop/internal/knowledge/embedder_configs.h"
#include "clients/agent/desktop/internal/knowledge/kb_log.h"
#include "clients/agent/desktop/internal/knowledge/openai_embedder.h"
#include "clients/agent/desktop/services/bridge/bound_args.h"
#include "clients/agent/desktop/services/bridge/dispatcher.h"
#include "clients/agent/desktop/services/chat/agent_service.h"

namespace desktop::services {

using base::json::Array;
using base::json::Value;

namespace {

using bound::Done;
using bound::Text;

constexpr char kOpenAICompatible[] = "openai_compatible";

// The exact key wins, and FindFold is asked only when it is absent. An exact key holding something
// other than a string still ends the search, so a number under "name" gives an empty string, the
// same as no member at all.
std::string TextMember(const base::json::Object& o, std::string_view key) {
  const Value* v = o.Find(key);
  if (v == nullptr) v = o.FindFold(key);
  return v != nullptr && v->is_string() ? v->AsString() : std::string();
}

// A record that was never stored has no times: they read as the zero time.
std::string TimeText(base::text::Time t) {
  if (t == base::text::Time{}) return "0001-01-01T00:00:00Z";
  return base::text::FormatRfc3339Utc(t, true);
}

Value DocumentsJson(const std::vector<KnowledgeDocument>& docs) {
  Array out;
  for (const KnowledgeDocument& d : docs) out.push_back(ToJson(d));
  return Value(std::move(out));
}

}  // namespace

// Only a value that is not an object is refused. Missing members become empty strings, so
// {"file_path":"/x.md"} gives that path with a blank name and doc_type.
base::Result<ImportKnowledgeRequest> ImportKnowledgeRequestFromJson(const Value& value) {
  if (!value.is_object()) return base::Fail("import request is not an object");
  const base::json::Object& o = value.AsObject();
  return ImportKnowledgeRequest{TextMember(o, "file_path"), TextMember(o, "name"),
                                TextMember(o, "doc_type")};
}

Value ToJson(const ImportKnowledgeRequest& r) {
  return Value::MakeObject(
      {{"file_path", r.file_path}, {"name", r.name}, {"doc_type", r.doc_type}});
}

Value ToJson(const KnowledgeDocument& kd) {
  const knowledge::Document& d = kd.document;
  return Value::MakeObject({{"id", d.id},
                            {"name", d.name},
                            {"file_path", d.file_path},
                            {"storage_path", d.storage_path},
                            {"doc_type", d.doc_type},
                            {"content_type", d.content_type},
                            {"status", d.status},
                            {"error", d.error},
                            {"chunk_count", Value(kd.chunk_count)},
                            {"created_at", TimeText(d.created_at)},
                            {"updated_at", TimeText(d.updated_at)}});
}

// Reads the record without locking, so it must be given a copy, such as the one GetKBImportJob
// returns, and not an entry still in jobs_.
Value ToJson(const KBImportJob& job) {
  Array requests;
  for (const ImportKnowledgeRequest& r : job.requests) requests.push_back(ToJson(r));
  return Value::MakeObject({{"id", job.id},
                            {"requests", Value(std::move(requests))},
                            {"started_at", job.started_at},
                            {"done", job.done},
                            {"error", job.error},
                            {"docs", job.docs ? DocumentsJson(*job.docs) : Value(nullptr)}});
}

KnowledgeBaseCalls::KnowledgeBaseCalls(AgentService& hub, KnowledgeBaseHooks hooks)
    : hub_(hub), hooks_(std::move(hooks)) {}

// Jobs use hooks_, jobs_ and hub_ through this object, so their threads must end before the
// members go, and the hub must outlive them too. The list is moved out under the lock and joined
// after its release; a job that has already finished joins at once.
KnowledgeBaseCalls::~KnowledgeBaseCalls() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(workers_mu_);
    workers = std::move(workers_);
  }
  for (std::thread& t : workers) t.join();
}

// Asks bootstrapped before service, so a call that comes too early does not itself open a lazily
// opened service. An unset service hook, a false bootstrapped and a null pointer all end in the
// same error. The shared pointer keeps the service object alive for the caller even if a bootstrap
// installs another meanwhile.
base::Result<std::shared_ptr<knowledge::Service>> KnowledgeBaseCalls::Service() const {
  std::shared_ptr<knowledge::Service> service;
  if (hooks_.service && (!hooks_.bootstrapped || hooks_.bootstrapped())) service = hooks_.service();
  if (!service) return base::Fail("knowledge base not initialized");
  return service;
}

// With no service, a blank id or a failed count the document still goes out, with 0 chunks. Blank
// ids do occur: a batch import hands back an empty document for a missing file.
KnowledgeDocument KnowledgeBaseCalls::Convert(const knowledge::Document& document) const {
  KnowledgeDocument out{document, 0};
  auto service = Service();
  if (service.has_value() && !document.id.empty()) {
    if (auto count = (*service)->CountChunks(document.id); count.has_value())
      out.chunk_count = *count;
  }
  return out;
}

std::vector<KnowledgeDocument> KnowledgeBaseCalls::ConvertAll(
    const std::vector<knowledge::Document>& documents) const {
  std::vector<KnowledgeDocument> out;
  out.reserve(documents.size());
  for (const knowledge::Document& d : documents) out.push_back(Convert(d));
  return out;
}

base::Result<KnowledgeDocument> KnowledgeBaseCalls::ImportKnowledgeDocument(
    const std::string& path, const std::string& name, const std::string& doc_type) {
  ASSIGN_OR_RETURN(auto service, Service());
  knowledge::ImportOutcome outcome =
      service->ImportDocument(base::Context::Background(), path, name, doc_type);
  RETURN_IF_ERROR(outcome.status);
  return Convert(outcome.document);
}

base::Result<std::vector<KnowledgeDocument>> KnowledgeBaseCalls::ImportKnowledgeDocuments(
    const std::vector<ImportKnowledgeRequest>& requests) {
  ASSIGN_OR_RETURN(auto service, Service());
  std::vector<knowledge::ImportRequest> batch;
  // The braces fill ImportRequest by position. All three are strings, so a swapped pair would
  // still compile; RunJob builds its batch the same way.
  for (const ImportKnowledgeRequest& r : requests)
    batch.push_back({r.file_path, r.name, r.doc_type});
  knowledge::ImportBatchOutcome outcome =
      service->ImportDocuments(base::Context::Background(), batch);
  RETURN_IF_ERROR(outcome.status);
  return ConvertAll(outcome.documents);
}

base::Result<std::string> KnowledgeBaseCalls::ImportKnowledgeDocumentsAsync(
    const std::vector<ImportKnowledgeRequest>& requests) {
  // Checked before the empty list, so without a knowledge base that error wins even for no files.
  // The service itself is not kept: RunJob asks for it again on its own thread.
  RETURN_IF_ERROR(Service());
  if (requests.empty()) return base::Fail("no documents to import");
  knowledge::KBLog("ImportKnowledgeDocumentsAsync start files={}", requests.size());
  ASSIGN_OR_RETURN(std::string id, base::uuid::NewV4());
  KBImportJob job;
  job.id = id;
  job.requests = requests;
  job.started_at = base::text::FormatRfc3339Local(
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()),
      true);
  {
    std::lock_guard lock(jobs_mu_);
    // Stored before the thread starts, so RunJob finds the record to complete and a caller can
    // look the id up as soon as it has it.
    jobs_[id] = std::move(job);
  }
  std::lock_guard lock(workers_mu_);
  // id and requests are captured by value because the caller's list may be gone before the job
  // reads it; this stays valid because the destructor joins the thread.
  workers_.emplace_back([this, id, requests] { RunJob(id, requests); });
  return id;
}

// Body of a worker thread. It has no caller to return an error to, so a failed import becomes text
// in the record, the log and the event, and the job is marked done either way.
void KnowledgeBaseCalls::RunJob(const std::string& job_id,
                                const std::vector<ImportKnowledgeRequest>& requests) {
  knowledge::KBLog("runKBImportJob start job={} files={}", job_id, requests.size());
  std::vector<knowledge::ImportRequest> batch;
  for (const ImportKnowledgeRequest& r : requests)
    batch.push_back({r.file_path, r.name, r.doc_type});
  std::string error;
  std::vector<knowledge::Document> documents;
  if (auto service = Service(); !service.has_value()) {
    // The service went away between the call and the job: every request failed.
    error = service.error().message();
    // Gives one blank document per request, so docs lines up with requests here too: two requests
    // yield two entries.
    documents.resize(requests.size());
  } else {
    knowledge::ImportBatchOutcome outcome =
        (*service)->ImportDocuments(base::Context::Background(), batch);
    // Taken whatever the status says: after a partly failed batch the job still reports its
    // documents, unlike ImportKnowledgeDocuments, which returns only the error.
    documents = std::move(outcome.documents);
    if (!outcome.status.has_value()) error = outcome.status.error().message();
  }
  if (!error.empty()) knowledge::KBLog("runKBImportJob error job={} err={}", job_id, error);
  // Counting chunks calls the service, so it is done before jobs_mu_ is taken and GetKBImportJob
  // is not held up by it.
  std::vector<KnowledgeDocument> docs = ConvertAll(documents);
  {
    std::lock_guard lock(jobs_mu_);
    // The key is already there, so operator[] finds rather than inserts. done, error and docs
    // change under one lock, so a reader cannot see done without docs.
    KBImportJob& job = jobs_[job_id];
    job.done = true;
    job.error = error;
    job.docs = docs;
  }
  knowledge::KBLog("runKBImportJob complete job={} imported={} err={}", job_id, docs.size(),
                   base::text::Quote(error));
  // Sent after the record is complete and with jobs_mu_ released. A listener that answers the
  // event with GetKBImportJob therefore finds done set and does not wait on a lock held by this
  // thread.
  hub_.Emit(
      kKBImportCompleteEvent,
      Value::MakeObject({{"jobId", job_id}, {"error", error}, {"docs", DocumentsJson(docs)}}));
}

base::Result<KBImportJob> KnowledgeBaseCalls::GetKBImportJob(const std::string& job_id) {
  RETURN_IF_ERROR(Service());
  std::lock_guard lock(jobs_mu_);
  auto it = jobs_.find(job_id);
  if (it == jobs_.end()) return base::Fail("job not found");
  // The copy is made while the lock is still held, since the return value is built before the
  // guard is destroyed.
  return it->second;
}

base::Result<std::vector<KnowledgeDocument>> KnowledgeBaseCalls::ListKnowledgeDocuments(
    const std::string& doc_type, const std::string& search) {
  ASSIGN_OR_RETURN(auto service, Service());
  ASSIGN_OR_RETURN(auto documents,
                   service->ListDocumentsFiltered(doc_type, search, kKnowledgeListLimit, 0));
  return ConvertAll(documents);
}

base::Result<KnowledgeDocument> KnowledgeBaseCalls::GetKnowledgeDocument(const std::string& id) {
  ASSIGN_OR_RETURN(auto service, Service());
  ASSIGN_OR_RETURN(knowledge::Document document,
                   service->GetDocument(base::Context::Background(), id));
  return Convert(document);
}

base::Status KnowledgeBaseCalls::DeleteKnowledgeDocument(const std::string& id) {
  ASSIGN_OR_RETURN(auto service, Service());
  return service->DeleteDocument(base::Context::Background(), id);
}

base::Result<Value> KnowledgeBaseCalls::GetKBStats() {
  ASSIGN_OR_RETURN(auto service, Service());
  ASSIGN_OR_RETURN(knowledge::KBStats stats, service->GetStats(base::Context::Background()),
                   "get stats");
  // failed_count below is the size of this list, so the number and the documents shown cannot
  // disagree.
  std::vector<KnowledgeDocument> failed = ConvertAll(stats.failed_documents);
  // Keys in byte order.
  return Value::MakeObject({{"avg_chunk_size", Value(stats.avg_chunk_size)},
                            {"chunk_count", Value(stats.chunk_count)},
                            {"document_count", Value(stats.document_count)},
                            {"embedding_dimension", Value(stats.embedding_dimension)},
                            {"embedding_model", stats.embedding_model},
                            {"failed_count", Value(static_cast<int64_t>(failed.size()))},
                            {"failed_documents", DocumentsJson(failed)},
                            {"index_type", knowledge::kVectorIndexType}});
}

base::Result<std::vector<KnowledgeDocument>> KnowledgeBaseCalls::ListFailedDocuments() {
  ASSIGN_OR_RETURN(auto service, Service());
  ASSIGN_OR_RETURN(auto documents, service->ListFailedDocuments(base::Context::Background()),
                   "list failed documents");
  return ConvertAll(documents);
}

base::Status KnowledgeBaseCalls::ConfigureEmbedding(const std::string& provider,
                                                    const std::string& api_key,
                                                    const std::string& model,
                                                    const std::string& base_url) {
  ASSIGN_OR_RETURN(auto service, Service());
  if (provider != kOpenAICompatible)
    return base::Fail(fmt::format("unsupported embedding provider: {}", provider));
  // The config takes base_url first, whereas this method takes it last. All are strings, so a
  // mix-up would compile.
  service->SetEmbedder(std::make_shared<knowledge::OpenAIEmbedder>(
      knowledge::ConfiguredEmbedderConfig(base_url, api_key, model)));
  return base::Ok();
}

// The service is only required to exist and is not told of the choice. GetKBStats reports
// kVectorIndexType whatever was named here, "brute_force" included.
base::Status KnowledgeBaseCalls::SetKBVectorIndex(const std::string& index_type) {
  RETURN_IF_ERROR(Service());
  if (index_type == "vss")
    return base::Fail(
        "sqlite-vss (vss) is no longer supported; the desktop KB now uses sifta hybrid "
        "retrieval");
  if (index_type == "brute_force" || index_type == knowledge::kVectorIndexType) return base::Ok();
  return base::Fail(fmt::format("unsupported vector index type: {}", index_type));
}

namespace {

// Converts argument i entry by entry; a JSON null in place of the list counts as an empty one.
base::Result<std::vector<ImportKnowledgeRequest>> Requests(const Array& args, size_t i) {
  return bound::List<ImportKnowledgeRequest>(args, i, ImportKnowledgeRequestFromJson);
}

base::Result<Value> Documents(base::Result<std::vector<KnowledgeDocument>> docs) {
  if (!docs.has_value()) return base::Fail(docs.error());
  return DocumentsJson(*docs);
}

}  // namespace

// The number in each registration is the argument count and has to match the indexes its handler
// reads: 3 for ImportKnowledgeDocument, which reads 0 to 2. Handlers hold k by reference, so it
// must outlive every dispatch. An argument that fails to decode ends the handler before k is
// called.
void RegisterKnowledgeBaseCalls(Dispatcher& d, KnowledgeBaseCalls& k) {
  const std::string n = kAgentServiceName;
  d.Register(n, "ImportKnowledgeDocument", 3, [&k](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string path, Text(a, 0));
    ASSIGN_OR_RETURN(std::string name, Text(a, 1));
    ASSIGN_OR_RETURN(std::string type, Text(a, 2));
    ASSIGN_OR_RETURN(KnowledgeDocument doc, k.ImportKnowledgeDocument(path, name, type));
    return ToJson(doc);
  });
  d.Register(n, "ImportKnowledgeDocuments", 1, [&k](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(auto requests, Requests(a, 0));
    return Documents(k.ImportKnowledgeDocuments(requests));
  });
  d.Register(n, "ImportKnowledgeDocumentsAsync", 1, [&k](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(auto requests, Requests(a, 0));
    ASSIGN_OR_RETURN(std::string id, k.ImportKnowledgeDocumentsAsync(requests));
    return Value(std::move(id));
  });
  // Works on a copy of the record, so the JSON is built without holding the job lock.
  d.Register(n, "GetKBImportJob", 1, [&k](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string id, Text(a, 0));
    ASSIGN_OR_RETURN(KBImportJob job, k.GetKBImportJob(id));
    return ToJson(job);
  });
  d.Register(n, "ListKnowledgeDocuments", 2, [&k](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string type, Text(a, 0));
    ASSIGN_OR_RETURN(std::string search, Text(a, 1));
    return Documents(k.ListKnowledgeDocuments(type, search));
  });
  d.Register(n, "GetKnowledgeDocument", 1, [&k](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string id, Text(a, 0));
    ASSIGN_OR_RETURN(KnowledgeDocument doc, k.GetKnowledgeDocument(id));
    return ToJson(doc);
  });
  d.Register(n, "DeleteKnowledgeDocument", 1, [&k](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string id, Text(a, 0));
    return Done(k.DeleteKnowledgeDocument(id));
  });
  d.Register(n, "GetKBStats", 0, [&k](const Array&) { return k.GetKBStats(); });
  d.Register(n, "ListFailedDocuments", 0,
             [&k](const Array&) { return Documents(k.ListFailedDocuments()); });
  d.Register(n, "ConfigureEmbedding", 4, [&k](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string provider, Text(a, 0));
    ASSIGN_OR_RETURN(std::string key, Text(a, 1));
    ASSIGN_OR_RETURN(std::string model, Text(a, 2));
    ASSIGN_OR_RETURN(std::string base_url, Text(a, 3));
    return Done(k.ConfigureEmbedding(provider, key, model, base_url));
  });
  d.Register(n, "SetKBVectorIndex", 1, [&k](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string type, Text(a, 0));
    return Done(k.SetKBVectorIndex(type));
  });
}

}  // namespace desktop::services
