// The three tools that give the model direct access to long-term memory:
// memory_note stores one fact, memory_search lists the memories relevant to
// a task, memory_recall lists the facts about one subject. Each works over
// the process's memory engine; they are registered only when it opened.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MEMORY_MEMORY_TOOLS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MEMORY_MEMORY_TOOLS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "clients/agent/desktop/internal/memory/engine/engine.h"
#include "clients/agent/desktop/internal/tools/tool.h"

namespace desktop::tools::memory {

using ::desktop::memory::Engine;

inline constexpr std::string_view kMemoryNoteName = "memory_note";
inline constexpr std::string_view kMemorySearchName = "memory_search";
inline constexpr std::string_view kMemoryRecallName = "memory_recall";
// The source of facts stored by memory_note.
inline constexpr std::string_view kMemoryNoteSource = "memory_note_tool";

struct MemoryNoteInput {
  std::string text;
  std::string category;
  std::string subject;
  std::string predicate;
  std::string privacy;
  int64_t expires_in_days = 0;

  void DescribeFields(FieldList& f) {
    f.Add("text", &text);
    f.Add("category", &category);
    f.Add("subject", &subject);
    f.Add("predicate", &predicate);
    f.Add("privacy", &privacy);
    f.Add("expires_in_days", &expires_in_days);
  }
};

struct MemorySearchInput {
  std::string query;
  int64_t top_k = 0;

  void DescribeFields(FieldList& f) {
    f.Add("query", &query);
    f.Add("top_k", &top_k);
  }
};

struct MemoryRecallInput {
  std::string subject;
  std::vector<std::string> categories;
  int64_t top_k = 0;
  std::vector<std::string> privacy;

  void DescribeFields(FieldList& f) {
    f.Add("subject", &subject);
    f.Add("categories", &categories);
    f.Add("top_k", &top_k);
    f.Add("privacy", &privacy);
  }
};

// Stores a fact (default category "preference", subject "User", predicate
// "is noted as", privacy "personal") and answers "Remembered: [...] ...".
class MemoryNoteTool : public BaseTool {
 public:
  explicit MemoryNoteTool(std::shared_ptr<Engine> engine);
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;

 private:
  std::shared_ptr<Engine> engine_;  // may be null
};

// Lists the task context pack for the query (facts, past events,
// workflows); top_k does not change the search.
class MemorySearchTool : public BaseTool {
 public:
  explicit MemorySearchTool(std::shared_ptr<Engine> engine);
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;

 private:
  std::shared_ptr<Engine> engine_;
};

// Lists every fact whose subject is exactly the given one, else the fact
// search for it limited to top_k, filtered by the given privacy levels.
class MemoryRecallTool : public BaseTool {
 public:
  explicit MemoryRecallTool(std::shared_ptr<Engine> engine);
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;

 private:
  std::shared_ptr<Engine> engine_;
};

// The three tools over one engine, in the order note, search, recall.
std::vector<std::shared_ptr<Tool>> NewMemoryTools(std::shared_ptr<Engine> engine);

}  // namespace desktop::tools::memory

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_MEMORY_MEMORY_TOOLS_H_
