/*
 * Gives the model three tools over one shared memory engine: one stores a fact, one searches for a
 * task's context and one recalls facts about a subject. Each checks the engine first, then parses
 * its input and refuses an empty required field before any memory is read or written. Results are
 * returned as plain text for the model, and finding nothing is a normal answer, not an error.
 * Direct use of the fact store happens under the lock that LockStores returns.
 */
#include "clients/agent/desktop/internal/tools/memory/memory_tools.h"

#include <fmt/core.h>

#include <algorithm>

#include "base/text/quote.h"

namespace desktop::tools::memory {

namespace mem = ::desktop::memory;
using base::Context;
using base::Error;
using base::Fail;
using base::Result;

namespace {

// Passed to BuildTaskContext as the limit for one search; the model cannot change it.
constexpr int kSearchBudget = 2000;
// Stands in for a top_k that is not positive. The recall schema tells the model the same default,
// so the two have to change together.
constexpr int kDefaultRecallTopK = 5;

constexpr char kNoteDescription[] =
    "Store a fact in long-term memory for later recall. Use this when you learn something "
    "important about the user, their preferences, goals, or recurring mistakes.";
// The defaults named in these descriptions are applied by MemoryNoteTool::Execute and not by the
// schema, so a change to one needs the other.
constexpr char kNoteSchema[] = R"({
	"properties": {
		"category": {
			"description": "Category of the fact: user_profile, preference, goal, weakness, pattern, decision, content, relationship. Defaults to preference.",
			"enum": [
				"user_profile",
				"preference",
				"goal",
				"weakness",
				"pattern",
				"decision",
				"content",
				"relationship"
			],
			"type": "string"
		},
		"expires_in_days": {
			"description": "Optional TTL in days. After this period the fact is automatically deleted. Omit for no expiry.",
			"type": "integer"
		},
		"predicate": {
			"description": "The relationship between subject and text. Use specific predicates like 'likes', 'prefers', 'wants to learn', 'struggles with', 'goal is'. Defaults to 'is noted as'.",
			"type": "string"
		},
		"privacy": {
			"description": "Privacy level: private (local only, never synced), personal (encrypted sync across user's devices), shared (may be shared with teachers/class). Defaults to personal.",
			"enum": [
				"private",
				"personal",
				"shared"
			],
			"type": "string"
		},
		"subject": {
			"description": "The entity this fact is about. Defaults to 'User' if not provided.",
			"type": "string"
		},
		"text": {
			"description": "The fact or information to remember, e.g. 'User prefers concise explanations' or 'Student often confuses sine and cosine laws'.",
			"type": "string"
		}
	},
	"required": [
		"text"
	],
	"type": "object"
})";

constexpr char kSearchDescription[] =
    "Search long-term memory for facts, past events, and reusable workflows relevant to the "
    "current task. Call this when you need context that is not in the current conversation, such "
    "as user goals, preferences, or past struggles.";
constexpr char kSearchSchema[] = R"({
	"properties": {
		"query": {
			"description": "A concise search query describing what you need to remember, e.g. 'user goals for BBO competition' or 'calculus weaknesses'.",
			"type": "string"
		},
		"top_k": {
			"default": 5,
			"description": "Maximum number of memory items to return. Default 5.",
			"type": "integer"
		}
	},
	"required": [
		"query"
	],
	"type": "object"
})";

constexpr char kRecallDescription[] =
    "Recall previously stored facts about a subject. Use this when you need to know what was "
    "previously learned about the user, their goals, preferences, or weaknesses.";
// Only "subject" is required; empty category and privacy lists are passed on as they are, and an
// empty privacy list also turns off the filter in Execute.
constexpr char kRecallSchema[] = R"({
	"properties": {
		"categories": {
			"description": "Optional categories to filter: user_profile, preference, goal, weakness, pattern, decision, content, relationship.",
			"items": {
				"type": "string"
			},
			"type": "array"
		},
		"privacy": {
			"description": "Optional privacy levels to include. If omitted, all local privacy levels are searched.",
			"items": {
				"enum": [
					"private",
					"personal",
					"shared"
				],
				"type": "string"
			},
			"type": "array"
		},
		"subject": {
			"description": "The subject or entity to recall facts about, e.g. 'User', 'calculus', 'past lectures'.",
			"type": "string"
		},
		"top_k": {
			"default": 5,
			"description": "Maximum number of facts to return. Default 5.",
			"type": "integer"
		}
	},
	"required": [
		"subject"
	],
	"type": "object"
})";

// True when the engine is there and has a fact store, read under its lock.
bool HasFactStore(const std::shared_ptr<Engine>& engine) {
  // Comes first because LockStores is called through this pointer. The lock ends with `stores` on
  // return, so a true answer may be outdated by the time the caller acts on it.
  if (engine == nullptr) return false;
  Engine::Stores stores = engine->LockStores();
  return stores.facts() != nullptr;
}

// Treats an empty string like an absent one, so a model that sends "" for an optional field gets
// the default.
std::string OrDefault(const std::string& value, std::string_view fallback) {
  return value.empty() ? std::string(fallback) : value;
}

}  // namespace

// A null engine is accepted here and reported by Execute, so the tool can be built and offered
// before it is known to work.
MemoryNoteTool::MemoryNoteTool(std::shared_ptr<Engine> engine)
    : BaseTool(std::string(kMemoryNoteName), kNoteDescription, kNoteSchema),
      engine_(std::move(engine)) {}

// Fills the optional fields with defaults, stores the fact through the engine and repeats it to
// the model. The engine is checked before the input, so without one even malformed input gets the
// engine message.
Result<std::string> MemoryNoteTool::Execute(const Context& ctx, std::string_view input) {
  if (!HasFactStore(engine_)) return Fail("memory engine not available");
  MemoryNoteInput in;
  RETURN_IF_ERROR(ParseInput(input, in));
  if (in.text.empty()) return Fail("text is required");
  const std::string category = OrDefault(in.category, mem::kCategoryPreference);
  const std::string subject = OrDefault(in.subject, "User");
  const std::string predicate = OrDefault(in.predicate, "is noted as");
  mem::NoteOptions options;
  options.privacy = OrDefault(in.privacy, mem::kPrivacyPersonal);
  // Anything beyond int's range is a "very long" expiry, not an overflow.
  options.expires_in_days = static_cast<int>(std::clamp<int64_t>(in.expires_in_days, -1, 1 << 20));
  RETURN_IF_ERROR(engine_->NoteWithOptions(ctx, category, subject, predicate, in.text,
                                           kMemoryNoteSource, options),
                  "store fact");
  // Shows the values after defaulting, so the model sees what was stored: category "goal" with
  // text "pass calculus" gives "Remembered: [goal] User is noted as pass calculus". Privacy and
  // expiry are not repeated.
  return fmt::format("Remembered: [{}] {} {} {}", category, subject, predicate, in.text);
}

MemorySearchTool::MemorySearchTool(std::shared_ptr<Engine> engine)
    : BaseTool(std::string(kMemorySearchName), kSearchDescription, kSearchSchema),
      engine_(std::move(engine)) {}

// Asks the engine for a context pack and prints its non-empty parts under headings. Unlike the
// other two tools it needs no fact store up front, since events and workflows can answer a query
// as well.
Result<std::string> MemorySearchTool::Execute(const Context& ctx, std::string_view input) {
  if (engine_ == nullptr) return Fail("memory engine not available");
  MemorySearchInput in;
  RETURN_IF_ERROR(ParseInput(input, in));
  if (in.query.empty()) return Fail("query is required");
  ASSIGN_OR_RETURN(auto pack, engine_->BuildTaskContext(ctx, in.query, kSearchBudget),
                   "memory search failed");
  // Answered here so that the model never gets the heading with nothing below it.
  if (pack.Empty())
    return fmt::format("No relevant memories found for {}.", base::text::Quote(in.query));

  std::string out = fmt::format("Relevant memories for {}:\n\n", base::text::Quote(in.query));
  if (!pack.facts.empty()) {
    out += "## Facts\n";
    for (const mem::Fact& f : pack.facts) out += fmt::format("- {}\n", mem::Sentence(f));
    // The blank line sets this section apart from the next; it is written even when no other
    // section follows.
    out += "\n";
  }
  if (!pack.episodes.empty()) {
    out += "## Past Events\n";
    for (const mem::Episode& e : pack.episodes) {
      out += fmt::format("- {}: {}\n", e.title, e.content);
    }
    out += "\n";
  }
  if (!pack.procedures.empty()) {
    out += "## Workflows\n";
    for (size_t i = 0; i < pack.procedures.size(); ++i) {
      const mem::Procedure& p = pack.procedures[i];
      // Puts the line break between entries and not after each one, so text that ends with
      // workflows has no trailing newline.
      if (i > 0) out += "\n";
      out += fmt::format("- {}: {}", p.name, p.description);
    }
  }
  return out;
}

MemoryRecallTool::MemoryRecallTool(std::shared_ptr<Engine> engine)
    : BaseTool(std::string(kMemoryRecallName), kRecallDescription, kRecallSchema),
      engine_(std::move(engine)) {}

// Looks for facts filed under exactly this subject and falls back to a search when there are none.
// The privacy filter then applies to whichever list came back.
Result<std::string> MemoryRecallTool::Execute(const Context& ctx, std::string_view input) {
  if (!HasFactStore(engine_)) return Fail("memory engine not available");
  MemoryRecallInput in;
  RETURN_IF_ERROR(ParseInput(input, in));
  if (in.subject.empty()) return Fail("subject is required");

  mem::FactSearchOptions options;
  options.top_k =
      in.top_k > 0 ? static_cast<int>(std::min<int64_t>(in.top_k, 1 << 20)) : kDefaultRecallTopK;
  options.categories = in.categories;
  options.privacy = in.privacy;

  std::vector<mem::Fact> facts;
  {
    // The block holds the lock just for the lookups; the facts are moved out of it, so filtering
    // and formatting run without blocking other users of the stores.
    Engine::Stores stores = engine_->LockStores();
    mem::FactStore* store = stores.facts();
    // Checked again because HasFactStore gave up its lock before this one was taken, and the store
    // may have gone in between.
    if (store == nullptr) return Fail("memory engine not available");
    auto exact = store->GetByEntity(ctx, in.subject);
    // A failed exact lookup is treated like an empty one and leads to the search, so only an error
    // from the search ends the call.
    if (exact.has_value() && !exact->empty()) {
      facts = std::move(*exact);
    } else {
      ASSIGN_OR_RETURN(auto found, store->Search(ctx, in.subject, options), "recall failed");
      facts = std::move(found);
    }
  }
  // GetByEntity is not given the options, so its facts can have any privacy level. With
  // ["private"] asked for, facts at the other levels are dropped here.
  if (!in.privacy.empty()) {
    std::erase_if(facts, [&](const mem::Fact& f) {
      return std::find(in.privacy.begin(), in.privacy.end(), f.privacy) == in.privacy.end();
    });
  }
  // Comes after the filter, so a subject whose facts were all filtered out reads the same as an
  // unknown one.
  if (facts.empty()) return fmt::format("No facts found about {}.", base::text::Quote(in.subject));

  std::string out =
      fmt::format("Recalled {} fact(s) about {}:\n\n", facts.size(), base::text::Quote(in.subject));
  for (const mem::Fact& f : facts) {
    out += fmt::format("- [{}] {}\n", f.category, mem::Sentence(f));
  }
  return out;
}

// Each tool takes its own shared_ptr copy, so the engine lives as long as the last of them. With a
// null engine the three tools still exist and answer "memory engine not available".
std::vector<std::shared_ptr<Tool>> NewMemoryTools(std::shared_ptr<Engine> engine) {
  return {std::make_shared<MemoryNoteTool>(engine), std::make_shared<MemorySearchTool>(engine),
          std::make_shared<MemoryRecallTool>(engine)};
}

}  // namespace desktop::tools::memory
