// The memory extractor: for one finished exchange it shows the chat model the
// exchange and the stored facts related to it, makes the model answer through
// the single tool "record_memories", and turns the answer into normalised,
// capped fact changes and an optional episode. It stores nothing itself; the
// memory worker applies what it returns.
//
// The extractor reaches the model and the fact store only through the
// interfaces below, supplied by its host (the desktop chat agent). A client
// that also implements ToolCaller is asked through CallTool, else through
// Complete.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_EXTRACTION_MEMORY_AGENT_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_EXTRACTION_MEMORY_AGENT_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "clients/agent/desktop/internal/memory/engine/engine.h"
#include "clients/agent/desktop/internal/memory/engine/turn_input.h"
#include "clients/agent/desktop/internal/memory/episode.h"
#include "clients/agent/desktop/internal/memory/fact.h"

namespace desktop::memory {

inline constexpr std::string_view kRecordMemoriesToolName = "record_memories";
inline constexpr int kDefaultMaxOps = 10;
inline constexpr double kDefaultMinConfidence = 0.7;

// A tool offered to the model.
struct ToolSchema {
  std::string name;
  std::string description;
  std::string input_schema;  // JSON text
};

struct MemoryExtraction {
  std::vector<FactChange> facts;
  std::optional<Episode> episode;
};

// One model request, not streamed: the system prompt and one user message.
class MemoryLLMClient {
 public:
  virtual ~MemoryLLMClient() = default;
  // The reply text trimmed of white space, or the request's error.
  virtual base::Result<std::string> Complete(const base::Context& ctx,
                                             std::string_view system_prompt,
                                             std::string_view user_prompt) = 0;
};

// Optionally implemented by a MemoryLLMClient: the same request offering
// exactly `tool` with the tool choice "required".
class ToolCaller {
 public:
  virtual ~ToolCaller() = default;
  // The raw JSON arguments of the reply's first call of `tool`; without
  // one, the reply text trimmed.
  virtual base::Result<std::string> CallTool(const base::Context& ctx,
                                             std::string_view system_prompt,
                                             std::string_view user_prompt,
                                             const ToolSchema& tool) = 0;
};

// Stored facts related to a text.
class FactFinder {
 public:
  virtual ~FactFinder() = default;
  virtual base::Result<std::vector<Fact>> FindExisting(const base::Context& ctx,
                                                       std::string_view query) = 0;
};

// The finder of the desktop agent: nothing for an empty query or without a
// fact store, else the fact store's search (10 facts, every privacy level),
// reached under the engine's shared lock so that it follows resets.
std::shared_ptr<FactFinder> NewEngineFactFinder(std::shared_ptr<Engine> engine);

class MemoryAgent {
 public:
  MemoryAgent(std::shared_ptr<MemoryLLMClient> client, std::shared_ptr<FactFinder> finder,
              int max_ops, double min_confidence);

  // Asks the model about one exchange. Without a client the extraction is
  // empty. A failed request is returned as it is; a reply that is no JSON
  // object of the expected shape fails with "parse extraction: ...".
  base::Result<MemoryExtraction> Extract(const base::Context& ctx, const TurnInput& turn) const;

  // Clamped to 0..1.
  void SetMinConfidence(double min_confidence);
  int max_ops() const { return max_ops_; }
  double min_confidence() const { return min_confidence_; }

 private:
  std::shared_ptr<MemoryLLMClient> client_;
  std::shared_ptr<FactFinder> finder_;  // may be null
  int max_ops_;
  double min_confidence_;
};

// An extractor keeping at most `max_ops` changes per exchange and dropping
// those below `min_confidence`.
std::shared_ptr<MemoryAgent> NewMemoryAgentWithFinder(
    std::shared_ptr<MemoryLLMClient> client, std::shared_ptr<FactFinder> finder,
    int max_ops = kDefaultMaxOps, double min_confidence = kDefaultMinConfidence);

// The parts of the request, exposed for the host's client and for tests.
ToolSchema RecordMemoriesTool();
const std::string& ExtractionSystemPrompt();
std::string BuildExtractionUserPrompt(const TurnInput& turn, const std::vector<Fact>& existing);
// User text, assistant text and each tool output that is not empty, joined
// by single blanks.
std::string BuildExtractionRecallQuery(const TurnInput& turn);

}  // namespace desktop::memory

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_EXTRACTION_MEMORY_AGENT_H_
