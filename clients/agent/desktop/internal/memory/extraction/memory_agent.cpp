/*
 * Asks a language model which parts of a conversation turn are worth remembering and turns its
 * reply into fact changes and an optional episode. Extract first looks up related stored facts,
 * puts them in the prompt beside the turn, calls the model by tool or plain completion, then
 * decodes the reply and fills in or drops what is incomplete. The prompt, the tool schema and the
 * clean-up loop describe the same payload, so a change to one usually needs the others. Nothing is
 * written to the store here; the caller gets the proposed changes.
 */
#include "clients/agent/desktop/internal/memory/extraction/memory_agent.h"

#include <fmt/core.h>

#include <algorithm>

#include "base/json/reader.h"
#include "base/json/typed_read.h"
#include "base/json/writer.h"
#include "base/text/ascii.h"
#include "base/text/trim.h"
#include "clients/agent/desktop/internal/memory/engine/context_pack.h"
#include "clients/agent/desktop/internal/memory/extraction/extraction_reply.h"
#include "clients/agent/desktop/internal/memory/json_fields.h"

namespace desktop::memory {

using base::Context;
using base::Error;
using base::Fail;
using base::Result;
using base::json::Value;

namespace {

// Applies to each tool output in the prompt; the recall query uses the outputs at full length.
constexpr size_t kToolOutputBytes = 300;
constexpr int kFinderTopK = 10;
// Replaces a confidence that is not above 0 and at most 1.
constexpr double kDefaultConfidence = 0.8;

// The action and privacy names repeat the enums in BuildRecordMemoriesSchema and must stay in step
// with them. As a raw string it ends at the first closing parenthesis followed by a double quote,
// so the text itself cannot contain that pair.
const char kSystemPrompt[] =
    R"(You are the memory extraction agent of an educational AI tutor. Your only job is to look at the current turn (the user's message, the assistant's reply and any tool results) and decide whether anything in it is durable memory worth storing about the user. Decide by judgement, not by keyword rules.

What counts as durable memory:
- The user's identity or role: name, school, grade, whether they are a teacher or a student, the subjects they teach or study.
- Learning goals, exam targets or upcoming competitions.
- Preferences: teaching style, answer length, language, tools, kinds of examples.
- Weaknesses, recurring errors or concepts the user struggles with.
- Decisions the user made, for example "always answer in Chinese" or "use the metric system from now on".
- Relationships or groups the user belongs to: a class, a school, a team.

Do NOT store:
- Greetings, small talk or one-off questions.
- Ephemeral context, for example "I'm tired today" or "wait a second".
- Anything the user would expect to be forgotten after this turn.

If nothing durable is present, return an empty facts list and no episode.

Formatting rules:
- Answer by calling the record_memories function with the payload. Never answer as plain text.
- Write each fact as a concise subject, predicate, object triple.
- Use specific predicates, chosen from: name, works_as, studies_at, teaches, likes, prefers, wants_to_learn, struggles_with, goal, uses, decided.
- Check the "Existing memories" list first. Do not emit an ADD for a fact that is already there.
- When new information contradicts or refines a stored fact, emit an UPDATE with the same subject and predicate.
- When the user asks to forget something, emit a DELETE for the matching subject and predicate.
- Set confidence between 0 and 1, higher for explicit statements.
- Set privacy to private for sensitive facts, personal by default, and shared for what is safe to share with a class or team.
- Omit expires_in_days for permanent facts.
- Optionally add one episode when something notable happened: a goal was stated, a correction, a milestone, or tool use.

Example:
{"facts":[{"action":"ADD","fact":{"category":"user_profile","subject":"User","predicate":"works_as","object":"北京市第一中学的数学老师","confidence":0.95,"privacy":"personal"},"reason":"The user stated their job."}],"episode":null})";

// Closes the user prompt with a request in Chinese to judge the turn, check the stored facts and
// return an empty facts list if there is nothing new. That empty reply decodes to no changes, not
// to an error.
const char kInstruction[] =
    "请判断以上对话中是否有需要长期保存的记忆（身份、目标、偏好、薄弱点、决定等）。存储前先检查 "
    "Existing memories，已存在的事实不要重复 ADD。如果没有新的可存记忆，请返回 "
    "{\"facts\":[]}。\n";

Value StringProp() { return Value::MakeObject({{"type", "string"}}); }

Value EnumProp(std::initializer_list<const char*> values) {
  base::json::Array items;
  for (const char* v : values) items.emplace_back(v);
  return Value::MakeObject({{"enum", Value(std::move(items))}, {"type", "string"}});
}

// Builds a bare array of strings. Besides the "required" lists it also serves for the episode's
// "type", which names two allowed types.
Value Required(std::initializer_list<const char*> names) {
  base::json::Array items;
  for (const char* n : names) items.emplace_back(n);
  return Value(std::move(items));
}

// Builds the schema from the inside out: the fact, the change around it, the episode, then the
// root. Each part is moved into its parent and must not be used afterwards.
std::string BuildRecordMemoriesSchema() {
  Value fact = Value::MakeObject({
      {"properties",
       Value::MakeObject({
           {"category", EnumProp({"user_profile", "preference", "goal", "weakness", "pattern",
                                  "decision", "content", "relationship"})},
           {"subject", StringProp()},
           {"predicate", StringProp()},
           {"object", StringProp()},
           {"confidence", Value::MakeObject({{"type", "number"}, {"minimum", 0}, {"maximum", 1}})},
           {"privacy", EnumProp({"private", "personal", "shared"})},
           {"expires_in_days", Value::MakeObject({{"type", "integer"}, {"minimum", 0}})},
       })},
      {"required", Required({"subject", "predicate", "object"})},
      {"type", "object"},
  });
  Value item = Value::MakeObject({
      {"properties", Value::MakeObject({
                         {"action", EnumProp({"ADD", "UPDATE", "DELETE"})},
                         {"fact", std::move(fact)},
                         {"reason", StringProp()},
                     })},
      {"required", Required({"action", "fact"})},
      {"type", "object"},
  });
  // Null is an allowed type because the prompt's example sends "episode":null, which the decoder
  // treats as no episode.
  Value episode = Value::MakeObject({
      {"properties",
       Value::MakeObject({
           {"title", StringProp()},
           {"event_type", EnumProp({"goal", "correction", "milestone", "tool_use", "interaction"})},
           {"content", StringProp()},
           {"privacy", EnumProp({"private", "personal", "shared"})},
       })},
      {"required", Required({"title", "event_type", "content"})},
      {"type", Required({"object", "null"})},
  });
  Value schema = Value::MakeObject({
      {"properties",
       Value::MakeObject({
           {"facts", Value::MakeObject({{"items", std::move(item)}, {"type", "array"}})},
           {"episode", std::move(episode)},
       })},
      {"required", Required({"facts"})},
      {"type", "object"},
  });
  // Sorted keys keep the text the same even if the properties above are reordered.
  return base::json::Write(schema, {.sort_keys = true, .escape_html = false, .indent = 2});
}

// The reply without surrounding white space and Markdown code fences.
std::string_view StripFences(std::string_view s) {
  s = base::text::TrimSpace(s);
  // The longer fence has to be tested first; otherwise the bare fence would match and leave the
  // word json in front of the object, which would then fail to parse. The result is a view into
  // the caller's string, which must outlive it.
  if (s.starts_with("```json")) {
    s.remove_prefix(7);
  }
  if (s.starts_with("```")) s.remove_prefix(3);
  if (s.ends_with("```")) s.remove_suffix(3);
  return base::text::TrimSpace(s);
}

// Ignores case and outer white space, so " delete " gives DELETE. Any other word, or an empty
// action, counts as ADD.
std::string NormalizeAction(std::string_view action) {
  std::string a = base::text::ToUpperAscii(base::text::TrimSpace(action));
  if (a != "ADD" && a != "UPDATE" && a != "DELETE") return "ADD";
  return a;
}

std::vector<PrivacyLevel> AllPrivacyLevels() {
  return {std::string(kPrivacyPrivate), std::string(kPrivacyPersonal), std::string(kPrivacyShared)};
}

// Looks up stored facts through the engine. A missing engine, a missing fact store or an empty
// query gives an empty list, not an error, so extraction can go on without stored facts.
class EngineFactFinder : public FactFinder {
 public:
  explicit EngineFactFinder(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}

  Result<std::vector<Fact>> FindExisting(const Context& ctx, std::string_view query) override {
    if (query.empty() || engine_ == nullptr) return std::vector<Fact>{};
    // Stays in scope until Search has returned, because the fact store is reached through it.
    Engine::Stores stores = engine_->LockStores();
    if (stores.facts() == nullptr) return std::vector<Fact>{};
    FactSearchOptions opts;
    opts.top_k = kFinderTopK;
    // Asks for all three levels, so that private facts can also be shown to the model as already
    // stored.
    opts.privacy = AllPrivacyLevels();
    return stores.facts()->Search(ctx, query, opts);
  }

 private:
  std::shared_ptr<Engine> engine_;
};

}  // namespace

ToolSchema RecordMemoriesTool() {
  // Built on the first call and reused; initialization of a local static is thread-safe, and each
  // call copies the finished text into the ToolSchema.
  static const std::string schema = BuildRecordMemoriesSchema();
  return ToolSchema{std::string(kRecordMemoriesToolName),
                    "Record durable memories extracted from the conversation turn. Only emit new "
                    "facts; skip duplicates already shown in Existing memories.",
                    schema};
}

const std::string& ExtractionSystemPrompt() {
  static const std::string prompt = kSystemPrompt;
  return prompt;
}

std::string BuildExtractionUserPrompt(const TurnInput& turn, const std::vector<Fact>& existing) {
  std::string p = fmt::format("Session: {}\nMessage: {}\n\n", turn.session_id, turn.message_id);
  if (!existing.empty()) {
    // The system prompt and the closing instruction refer to this heading by name, so keep the
    // wording "Existing memories" in step.
    p += "Existing memories (already stored; do not duplicate these):\n";
    for (const Fact& f : existing) {
      p += fmt::format("- {} {} {}\n", f.subject, f.predicate, f.object);
    }
    p += "\n";
  }
  p += "User:\n" + turn.user_text + "\n\n";
  p += "Assistant:\n" + turn.assistant_text + "\n\n";
  if (!turn.tool_results.empty()) {
    p += "Tool results:\n";
    for (const ToolResult& r : turn.tool_results) {
      // Shortened so that one long output cannot crowd out the rest of the prompt.
      p += fmt::format("- {}: {}\n", r.tool_name, TruncateWithEllipsis(r.output, kToolOutputBytes));
    }
    p += "\n";
  }
  p += kInstruction;
  p += "Return memories as JSON only:";
  return p;
}

// Joins the non-empty texts of the turn with single spaces: "hi", "" and "ok" give "hi ok". A turn
// without any text gives an empty query, for which EngineFactFinder returns no facts.
std::string BuildExtractionRecallQuery(const TurnInput& turn) {
  std::string q;
  auto add = [&](const std::string& part) {
    if (part.empty()) return;
    if (!q.empty()) q += ' ';
    q += part;
  };
  add(turn.user_text);
  add(turn.assistant_text);
  for (const ToolResult& r : turn.tool_results) add(r.output);
  return q;
}

// Both pointers may be null: without a client Extract returns an empty extraction, without a
// finder the prompt lists no stored facts. A max_ops of zero or less means no limit.
MemoryAgent::MemoryAgent(std::shared_ptr<MemoryLLMClient> client,
                         std::shared_ptr<FactFinder> finder, int max_ops, double min_confidence)
    : client_(std::move(client)),
      finder_(std::move(finder)),
      max_ops_(max_ops),
      min_confidence_(min_confidence) {}

void MemoryAgent::SetMinConfidence(double min_confidence) {
  // A value of 1.5 becomes 1.0, which lets through only facts with full confidence; 0 lets through
  // every valid confidence.
  min_confidence_ = std::clamp(min_confidence, 0.0, 1.0);
}

Result<MemoryExtraction> MemoryAgent::Extract(const Context& ctx, const TurnInput& turn) const {
  if (client_ == nullptr) return MemoryExtraction{};

  std::vector<Fact> existing;
  if (finder_ != nullptr) {
    // A failed lookup only costs the model the list of stored facts.
    if (auto found = finder_->FindExisting(ctx, BuildExtractionRecallQuery(turn));
        found.has_value()) {
      existing = std::move(*found);
    }
  }
  const std::string user_prompt = BuildExtractionUserPrompt(turn, existing);

  Result<std::string> reply;
  // A client that also implements ToolCaller gets the schema along with the prompts. Any other
  // client has only the prompt text to go by, and its reply may come wrapped in code fences, hence
  // StripFences below.
  if (auto* caller = dynamic_cast<ToolCaller*>(client_.get()); caller != nullptr) {
    reply = caller->CallTool(ctx, ExtractionSystemPrompt(), user_prompt, RecordMemoriesTool());
  } else {
    reply = client_->Complete(ctx, ExtractionSystemPrompt(), user_prompt);
  }
  // A failed model call is passed on unchanged, so it lacks the "parse extraction" prefix that
  // marks a bad reply.
  if (!reply) return Fail(std::move(reply.error()));

  std::vector<DecodedChange> decoded;
  // The extraction arrives with its episode but no facts; the loop below moves the accepted
  // changes into it.
  ASSIGN_OR_RETURN(MemoryExtraction extraction,
                   DecodeExtractionReply(StripFences(*reply), &decoded));

  // Read once, so that all facts and the episode of one reply share the same time.
  const Time now = SystemNow();
  // Session s1 and message m2 give "llm:s1:m2", which ties each fact to the turn it came from.
  const std::string source = fmt::format("llm:{}:{}", turn.session_id, turn.message_id);
  for (DecodedChange& d : decoded) {
    // Counts accepted changes, not decoded ones: with a limit of 2 and the first of five changes
    // dropped, the second and third are kept.
    if (max_ops_ > 0 && static_cast<int>(extraction.facts.size()) >= max_ops_) break;
    FactChange c = std::move(d.change);
    Fact& f = c.fact;
    c.action = NormalizeAction(c.action);
    if (f.category.empty()) f.category = std::string(kCategoryPreference);
    if (f.subject.empty()) f.subject = "User";
    if (f.predicate.empty()) f.predicate = "is noted as";
    // Without an object there is nothing to fill in by default, so the change is dropped whatever
    // its action.
    if (f.object.empty()) continue;
    // Runs before the threshold test, so a confidence of 95 becomes 0.8 and is then dropped if the
    // minimum is 0.9.
    if (f.confidence <= 0 || f.confidence > 1) f.confidence = kDefaultConfidence;
    if (f.confidence < min_confidence_) continue;
    if (f.privacy.empty()) f.privacy = std::string(kPrivacyPersonal);
    // Must follow the category default above, since the tier is derived from the category.
    if (f.tier.empty()) f.tier = DefaultTierForCategory(f.category);
    if (d.expires_in_days > 0) {
      // The limit is applied in 64 bits before the cast, so 5000000000 days becomes 1048576 and
      // does not overflow an int. Zero or a negative count leaves expires_at as decoded.
      f.expires_at = AddDays(now, static_cast<int>(std::min<int64_t>(d.expires_in_days, 1 << 20)));
    }
    f.source = source;
    // Times already present in the decoded fact are kept; only missing ones are set.
    if (!f.created_at) f.created_at = now;
    if (!f.updated_at) f.updated_at = now;
    if (!f.last_access) f.last_access = now;
    // f refers into c, so neither may be used after this move.
    extraction.facts.push_back(std::move(c));
  }

  if (extraction.episode) {
    Episode& e = *extraction.episode;
    // Always taken from the turn, even if the reply named a session. The episode is subject to
    // neither the change limit nor the confidence threshold.
    e.session_id = turn.session_id;
    if (!e.created_at) e.created_at = now;
    if (e.privacy.empty()) e.privacy = std::string(kPrivacyPersonal);
  }
  return extraction;
}

// EngineFactFinder is local to this file, so callers create one here and see only the FactFinder
// interface.
std::shared_ptr<FactFinder> NewEngineFactFinder(std::shared_ptr<Engine> engine) {
  return std::make_shared<EngineFactFinder>(std::move(engine));
}

std::shared_ptr<MemoryAgent> NewMemoryAgentWithFinder(std::shared_ptr<MemoryLLMClient> client,
                                                      std::shared_ptr<FactFinder> finder,
                                                      int max_ops, double min_confidence) {
  return std::make_shared<MemoryAgent>(std::move(client), std::move(finder), max_ops,
                                       min_confidence);
}

}  // namespace desktop::memory
