#include "clients/agent/desktop/internal/memory/engine/consolidator.h"

#include <fmt/core.h>

#include "base/text/trim.h"
#include "base/text/unicode.h"
#include "base/text/utf8.h"

namespace desktop::memory {

using base::Context;
using base::Error;
using base::Fail;
using base::Ok;
using base::Status;

namespace {

constexpr size_t kEpisodeTextBytes = 200;
constexpr double kTurnFactConfidence = 0.7;

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Lower case by each character's simple mapping; invalid bytes stay as they
// are. The result may be shorter or longer than the input, so `offsets`
// (when given) receives, for each byte of the result and its end, the offset
// in `s` of the character it came from.
std::string ToLower(std::string_view s, std::vector<size_t>* offsets = nullptr) {
  std::string out;
  out.reserve(s.size());
  size_t at = 0;
  while (at < s.size()) {
    base::text::DecodedRune d = base::text::DecodeRune(s.substr(at));
    if (d.rune == base::text::kRuneError && d.size == 1) {
      out.push_back(s[at]);
    } else {
      base::text::AppendRune(out, base::text::SimpleLower(d.rune));
    }
    if (offsets != nullptr) offsets->resize(out.size(), at);
    at += d.size;
  }
  if (offsets != nullptr) offsets->push_back(s.size());
  return out;
}

std::string_view CutBefore(std::string_view s, std::string_view stop) {
  size_t at = s.find(stop);
  if (at != std::string_view::npos) s = s.substr(0, at);
  return base::text::TrimSpace(s);
}

std::string ExtractAfter(std::string_view text, std::string_view marker) {
  size_t at = text.find(marker);
  if (at == std::string_view::npos) return "";
  std::string_view v = base::text::TrimSpace(text.substr(at + marker.size()));
  for (std::string_view stop : {".", "!", "?", "\n"}) v = CutBefore(v, stop);
  return std::string(v);
}

std::string ExtractAfterAny(std::string_view text,
                            std::initializer_list<std::string_view> markers) {
  for (std::string_view m : markers) {
    std::string v = ExtractAfter(text, m);
    if (!v.empty()) return v;
  }
  return "";
}

constexpr std::string_view kChineseStops[] = {
    "。", "！",   "？",   "；",   "\n",   ",",    "，",   ".",    "!",
    "?",  "但是", "可是", "然而", "不过", "因为", "所以", "而且",
};

constexpr std::string_view kMeasureWords[] = {
    "一个", "一名", "一位", "一所", "一家", "一只", "一条", "一本",
};

std::string TrimChineseArticle(std::string_view v) {
  v = base::text::TrimSpace(v);
  for (std::string_view w : kMeasureWords) {
    if (v.starts_with(w)) {
      v.remove_prefix(w.size());
      break;
    }
  }
  return std::string(base::text::TrimSpace(v));
}

// The value after the first of `markers` found in the lower-case text, read
// from the text as written. Lower-casing may change byte lengths before the
// marker, so the marker's end is carried back through `offsets` to the
// original; a position past its end gives no value, and one inside a
// character is moved forward to the next character.
std::string ExtractChinesePattern(std::string_view original, std::string_view lower,
                                  const std::vector<size_t>& offsets,
                                  std::initializer_list<std::string_view> markers) {
  for (std::string_view m : markers) {
    size_t at = lower.find(m);
    if (at == std::string_view::npos) continue;
    size_t end = at + m.size();
    size_t pos = end < offsets.size() ? offsets[end] : end;
    if (pos > original.size()) return "";
    while (pos < original.size() && (static_cast<unsigned char>(original[pos]) & 0xC0) == 0x80) {
      ++pos;
    }
    std::string_view v = base::text::TrimSpace(original.substr(pos));
    for (std::string_view stop : kChineseStops) v = CutBefore(v, stop);
    return std::string(v);
  }
  return "";
}

Fact UserFact(std::string_view category, std::string_view predicate, std::string object) {
  Fact f;
  f.category = std::string(category);
  f.subject = "User";
  f.predicate = std::string(predicate);
  f.object = std::move(object);
  return f;
}

}  // namespace

std::vector<Fact> ExtractFacts(const TurnInput& turn) {
  std::vector<Fact> facts;
  std::vector<size_t> offsets;
  const std::string lower = ToLower(turn.user_text, &offsets);
  auto add = [&](std::string_view category, std::string_view predicate, std::string value) {
    if (!value.empty()) facts.push_back(UserFact(category, predicate, std::move(value)));
  };

  struct SingleRule {
    std::string_view marker, exclusion, category, predicate;
  };
  static constexpr SingleRule kSingle[] = {
      {"my name is", "", kCategoryUserProfile, "name"},
      {"i am", "i am not", kCategoryUserProfile, "is"},
      {"i like", "", kCategoryPreference, "likes"},
      {"i prefer", "", kCategoryPreference, "prefers"},
      {"i love", "", kCategoryPreference, "loves"},
      {"i dislike", "", kCategoryPreference, "dislikes"},
      {"i hate", "", kCategoryPreference, "hates"},
  };
  for (const SingleRule& r : kSingle) {
    if (!r.exclusion.empty() && Contains(lower, r.exclusion)) continue;
    if (!Contains(lower, r.marker)) continue;
    add(r.category, r.predicate, ExtractAfter(lower, r.marker));
  }

  add(kCategoryGoal, "wants to learn",
      ExtractAfterAny(lower, {"i want to learn", "i need to learn"}));
  add(kCategoryWeakness, "struggles with",
      ExtractAfterAny(lower, {"i struggle with", "i am weak in", "i am bad at"}));
  add(kCategoryGoal, "goal is", ExtractAfterAny(lower, {"my goal is", "my goal:"}));

  const std::string_view text = turn.user_text;
  add(kCategoryUserProfile, "name",
      ExtractChinesePattern(text, lower, offsets, {"我叫", "我的名字是"}));
  add(kCategoryPreference, "likes",
      ExtractChinesePattern(text, lower, offsets, {"我喜欢", "我爱"}));
  add(kCategoryPreference, "dislikes",
      ExtractChinesePattern(text, lower, offsets, {"我不喜欢", "我讨厌"}));
  add(kCategoryPreference, "prefers",
      ExtractChinesePattern(text, lower, offsets, {"我倾向于", "我更喜欢", "我偏好"}));
  add(kCategoryGoal, "wants to learn",
      ExtractChinesePattern(text, lower, offsets, {"我想学习", "我想学", "我要学"}));
  add(kCategoryGoal, "goal is",
      ExtractChinesePattern(text, lower, offsets, {"我目标", "我的目标是"}));
  add(kCategoryWeakness, "struggles with",
      ExtractChinesePattern(text, lower, offsets,
                            {"我薄弱", "我弱项", "我学得不好", "我搞不懂", "我 confuse"}));
  add(kCategoryUserProfile, "is in",
      TrimChineseArticle(ExtractChinesePattern(text, lower, offsets, {"我在"})));
  add(kCategoryUserProfile, "studies at",
      TrimChineseArticle(ExtractChinesePattern(text, lower, offsets, {"我读于", "我读"})));
  {
    std::string role = TrimChineseArticle(ExtractChinesePattern(text, lower, offsets, {"我是"}));
    bool teacher = Contains(role, "老师") || Contains(role, "教师");
    add(kCategoryUserProfile, teacher ? "works as" : "is", std::move(role));
  }

  for (const ToolResult& r : turn.tool_results) {
    if (r.error.empty() && r.tool_name.starts_with("memory_")) {
      add(kCategoryPattern, "used tool", r.tool_name);
    }
  }
  return facts;
}

std::optional<Episode> ExtractEpisode(const TurnInput& turn) {
  const std::string lower = ToLower(turn.user_text);
  std::string_view title, type;
  if (Contains(lower, "correct") || Contains(lower, "wrong") || Contains(lower, "not right")) {
    title = "User corrected the agent";
    type = kEventCorrection;
  } else if (Contains(lower, "i understand") || Contains(lower, "got it")) {
    title = "User signaled understanding";
    type = kEventMilestone;
  } else if (Contains(lower, "i want to learn") || Contains(lower, "my goal")) {
    title = "User stated a learning goal";
    type = kEventGoal;
  } else if (!turn.tool_results.empty()) {
    title = "Agent executed tools for user";
    type = kEventToolUse;
  } else {
    return std::nullopt;
  }
  Episode e;
  e.session_id = turn.session_id;
  e.title = std::string(title);
  e.event_type = std::string(type);
  e.content =
      fmt::format("{}. User: {}", title, TruncateWithEllipsis(turn.user_text, kEpisodeTextBytes));
  if (!turn.assistant_text.empty()) {
    e.content +=
        fmt::format(" | Agent: {}", TruncateWithEllipsis(turn.assistant_text, kEpisodeTextBytes));
  }
  base::json::Object meta;
  meta.Set("message_id", turn.message_id);
  e.metadata = std::move(meta);
  e.privacy = std::string(kPrivacyPersonal);
  e.created_at = SystemNow();
  return e;
}

Status Consolidator::AfterTurnWith(const Context& ctx, const TurnInput& turn, FactStore* facts,
                                   EpisodicStore* episodes, const Clock& now) {
  std::vector<Fact> found = ExtractFacts(turn);
  if (!found.empty() && facts != nullptr) {
    std::vector<FactChange> changes;
    changes.reserve(found.size());
    for (Fact& f : found) {
      f.source = fmt::format("turn:{}:{}", turn.session_id, turn.message_id);
      f.confidence = kTurnFactConfidence;
      f.privacy = std::string(kPrivacyPersonal);
      changes.push_back(FactChange{"ADD", std::move(f), ""});
    }
    RETURN_IF_ERROR(facts->Apply(ctx, changes), "apply facts");
  }
  if (std::optional<Episode> episode = ExtractEpisode(turn); episode && episodes != nullptr) {
    episode->created_at = now();
    RETURN_IF_ERROR(episodes->Record(ctx, *episode), "record episode");
  }
  return Ok();
}

Status Consolidator::AfterTurn(const Context& ctx, const TurnInput& turn) const {
  if (engine_ == nullptr) return Ok();
  Engine::Stores stores = engine_->LockStores();
  return AfterTurnWith(ctx, turn, stores.facts(), stores.episodes(),
                       [this] { return engine_->Now(); });
}

std::shared_ptr<Consolidator> NewConsolidator(std::shared_ptr<Engine> engine) {
  return std::make_shared<Consolidator>(std::move(engine));
}

}  // namespace desktop::memory
