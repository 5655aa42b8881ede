// Fills a data folder as a year of use leaves it, through the program's own
// stores: 2,000 conversations with 100,000 messages in the transcript store
// (the three longest 2,600, 2,200 and 2,100 messages, every tenth answer long
// Markdown with formulas), 10,000 facts in the memory engine sealed under the
// settings file's memory secret, and 1,000 notes. The same seed gives the same
// texts, titles and times.
//
//   year_data            with HOME pointing at the home whose data folder to fill
//
// The settings file must exist (the caller writes the sign-in there); a memory
// secret is added to it when it has none, as the program does at start-up.
// Prints the three longest conversations as JSON lines:
//   {"id": ..., "title": ..., "messages": N, "last": "<text of its last message>"}
#include <fmt/core.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "clients/agent/desktop/internal/config/config.h"
#include "clients/agent/desktop/internal/memory/engine/engine.h"
#include "clients/agent/desktop/internal/memory/fact.h"
#include "clients/agent/desktop/internal/note/service.h"
#include "clients/agent/desktop/internal/paths/paths.h"
#include "engine/transcript/store.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Time = std::chrono::system_clock::time_point;

// Plan multiplies a conversation's index by the 525,600 minutes of a year in int: index 1,999
// gives 1,050,674,400, which fits, but a count above 4,086 would overflow.
constexpr int kConversations = 2000;
// Must be even: Plan gives even counts to the other conversations and the whole remainder to the
// last one, which would otherwise end with a question.
constexpr int kMessages = 100000;
// Even counts in descending order: WriteHistory takes the last entry as the lower bound for
// recognising a longest conversation.
constexpr std::array<int, 3> kLongest = {2600, 2200, 2100};
// Where the longest ones stand in the list, newest first: a year-long thread
// is still in use.
constexpr std::array<int, 3> kLongestRank = {1, 3, 5};
constexpr int kFacts = 10000;
constexpr int kNotes = 1000;
constexpr uint32_t kSeed = 20260101;

constexpr std::array<std::string_view, 24> kWords = {
    "细胞分裂", "有丝分裂", "减数分裂", "光合作用", "呼吸作用", "酶的活性", "遗传规律", "基因表达",
    "函数图像", "导数",     "极限",     "积分",     "向量",     "概率",     "数列",     "三角函数",
    "牛顿定律", "动量守恒", "电磁感应", "化学平衡", "氧化还原", "有机反应", "阅读理解", "完形填空"};
constexpr std::array<std::string_view, 8> kAsks = {
    "能再讲一遍{}吗？",     "{}这一题我总是做错，为什么？", "帮我总结一下{}的要点。",
    "{}和{}有什么区别？",   "给我出三道关于{}的练习题。",   "我对{}还是不太明白。",
    "{}在考试里常怎么考？", "请检查我关于{}的答案。"};

// Makes the random texts, ids and numbers for the three writers from one generator. Each call
// moves that generator on, so adding, removing or reordering a draw anywhere changes what is made
// after it.
class Maker {
 public:
  explicit Maker(uint32_t seed) : random_(seed) {}

  // Gives 0 to n - 1, so n must be at least 1.
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  std::string_view Word() { return kWords[Below(kWords.size())]; }

  std::string Question() {
    // The pattern is picked at run time, hence fmt::runtime. Two words are always passed, and a
    // pattern with a single placeholder ignores the second; a pattern with three would throw.
    return fmt::format(fmt::runtime(kAsks[Below(kAsks.size())]), Word(), Word());
  }

  std::string ShortAnswer() {
    std::string out = fmt::format("关于{}，先抓住三点：", Word());
    int parts = 3 + Below(4);
    for (int i = 0; i < parts; ++i) out += fmt::format("{}与{}的联系；", Word(), Word());
    out += "做题时先写出已知条件，再对照定义检查每一步。";
    return out;
  }

  // A long Markdown answer: headings, lists, a table, inline and display
  // formulas and a code block.
  std::string LongAnswer() {
    std::string out = fmt::format("## {}：完整讲解\n\n", Word());
    for (int section = 1; section <= 4; ++section) {
      out += fmt::format("### 第{}部分 {}\n\n", section, Word());
      out += fmt::format("设 $f(x) = {}x^2 + {}x + {}$，则 $f'(x) = {}x + {}$，", 1 + Below(9),
                         Below(20), Below(50), 2 * (1 + Below(9)), Below(20));
      // Doubled braces print as one, so the three on each side are a literal brace around a
      // placeholder: a draw of 3 gives \int_0^{3}.
      out += fmt::format("而 $\\int_0^{{{}}} f(x)\\,dx$ 可以分项计算。\n\n", 1 + Below(5));
      out += fmt::format(
          "$$\n\\lim_{{n \\to \\infty}} \\left(1 + \\frac{{{}}}{{n}}\\right)^n = "
          "e^{{{}}}\n$$\n\n",
          1 + Below(5), 1 + Below(5));
      for (int i = 0; i < 4; ++i)
        out += fmt::format("- **{}**：与{}相关，注意 $a_{{n+1}} = a_n + {}$ 的条件\n", Word(),
                           Word(), 1 + Below(9));
      // The leading line feed leaves a blank line after the list, so that Markdown starts a table
      // here instead of continuing the last item.
      out += "\n| 概念 | 要点 | 易错 |\n|---|---|---|\n";
      for (int i = 0; i < 3; ++i) out += fmt::format("| {} | {} | {} |\n", Word(), Word(), Word());
      out += "\n";
    }
    out += fmt::format("```python\ndef check(x):\n    return x * {} + {}\n```\n", 1 + Below(9),
                       Below(9));
    return out;
  }

  std::string Uuid() {
    std::uniform_int_distribution<uint32_t> hex(0, 15);
    std::string out;
    for (int i = 0; i < 32; ++i) {
      if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
      char digit = "0123456789abcdef"[hex(random_)];
      // The thirteenth digit of a UUID is its version, 4 for a random one. Its draw is made and
      // then replaced, so an id always takes 32 draws.
      if (i == 12) digit = '4';
      out += digit;
    }
    return out;
  }

 private:
  std::mt19937 random_;
};

struct Conversation {
  int messages = 0;
  Time updated;
};

// How many messages each conversation holds, in list order (newest first),
// and when each was last written; even counts, so each ends with an answer.
std::vector<Conversation> Plan(Maker& maker, Time now) {
  std::vector<Conversation> plan(kConversations);
  int rest = kMessages;
  // The longest ones are placed first and taken off the total, leaving 93,100 messages for the
  // other 1,997 conversations; a count above zero marks them as settled for the loop below.
  for (size_t i = 0; i < kLongest.size(); ++i) {
    plan[kLongestRank[i]].messages = kLongest[i];
    rest -= kLongest[i];
  }
  const int others = kConversations - static_cast<int>(kLongest.size());
  int left = others;
  for (auto& c : plan) {
    if (c.messages > 0) continue;
    // The mean of what is still to be handed out, worked out anew for each conversation, so that
    // earlier high or low draws and rounding even out along the list.
    int share = rest / left;
    // Varies the share by about half either way and clears the lowest bit to make it even. The
    // first share is 93,100 / 1,997 = 46, so the draw of 0 to 45 gives 23 to 68, rounded down to
    // 22 to 68; the floor of 2 keeps one question and one answer.
    int n = std::max(2, (share + maker.Below(share) - share / 2) & ~1);
    // The last one takes the exact remainder, which makes the counts add up to kMessages.
    if (left == 1) n = rest;
    c.messages = n;
    rest -= n;
    --left;
  }
  // Spread over the year, newest first.
  for (int i = 0; i < kConversations; ++i)
    plan[i].updated = now - std::chrono::minutes(i * 365 * 24 * 60 / kConversations + 5);
  return plan;
}

base::Status WriteHistory(Maker& maker, const fs::path& data, Time now) {
  Time clock = now;
  engine::transcript::StoreOptions options;
  // The store gets its time from this variable by reference, so the loop can set it back for each
  // conversation; it is declared before the store and outlives it.
  options.now = [&clock] { return clock; };
  ASSIGN_OR_RETURN(auto store, engine::transcript::Store::Open(data / "history.db", options));
  std::vector<Conversation> plan = Plan(maker, now);
  int answers = 0;
  for (int i = 0; i < kConversations; ++i) {
    const Conversation& c = plan[i];
    // Messages are one minute apart from here on, so the last one falls a minute before the
    // conversation's update time.
    const Time started = c.updated - std::chrono::minutes(c.messages);
    clock = started;
    // Numbered by age: the list runs newest first, so index 0 gets 2000 and the oldest gets 1.
    std::string title = fmt::format("{} · 第{}次", maker.Word(), kConversations - i);
    engine::transcript::SessionMeta meta = store->NewSession(title);
    meta.created_at = started;
    meta.updated_at = c.updated;
    RETURN_IF_ERROR(store->Create(meta));
    std::vector<engine::types::Message> messages;
    for (int m = 0; m < c.messages; ++m) {
      engine::types::Message msg;
      msg.timestamp = started + std::chrono::minutes(m);
      if (m % 2 == 0) {
        msg.role = engine::types::kRoleUser;
        msg.content = maker.Question();
      } else {
        msg.role = engine::types::kRoleAssistant;
        // The counter runs on across conversations, so the long answers are spread over the whole
        // history: 5,000 of the 50,000 answers.
        msg.content = ++answers % 10 == 0 ? maker.LongAnswer() : maker.ShortAnswer();
      }
      // Only the last message of a longest conversation gets the marker. It carries the first
      // eight characters of the session id, which tells the three apart, and the same marker is
      // printed so a caller can look for it.
      if (m == c.messages - 1 && c.messages >= kLongest.back()) {
        msg.content += fmt::format("\n\n末条标记 {}", meta.id.substr(0, 8));
        base::json::Value line = base::json::Value::MakeObject(
            {{"id", meta.id},
             {"title", title},
             {"messages", static_cast<int64_t>(c.messages)},
             {"last", fmt::format("末条标记 {}", meta.id.substr(0, 8))}});
        fmt::print("{}\n", base::json::Write(line));
      }
      messages.push_back(std::move(msg));
    }
    RETURN_IF_ERROR(store->Push(meta.id, std::move(messages)));
    RETURN_IF_ERROR(store->Flush());
  }
  return store->Close();
}

base::Status WriteFacts(Maker& maker, Time now) {
  const desktop::config::Environment& env = desktop::config::Environment::System();
  ASSIGN_OR_RETURN(desktop::config::Config cfg, desktop::config::Load(env));
  std::string secret = cfg.MemorySecret(env);
  if (secret.empty()) {
    // Reached only when the settings yield no memory secret. The 64 hex digits are drawn from the
    // shared generator, so the facts and notes that follow start further along its sequence than
    // when a secret was already there.
    ASSIGN_OR_RETURN(cfg, desktop::config::Update(
                              [&maker](desktop::config::Config& c) -> base::Status {
                                std::string hex;
                                for (int i = 0; i < 64; ++i)
                                  hex += "0123456789abcdef"[maker.Below(16)];
                                c.secret_key = hex;
                                return base::Ok();
                              },
                              env));
    secret = cfg.MemorySecret(env);
  }
  ASSIGN_OR_RETURN(auto engine, desktop::memory::NewEngine());
  // Set before the first batch, so that the facts are written under the secret the settings file
  // holds.
  RETURN_IF_ERROR(engine->SetCryptoKey(secret));
  static constexpr std::array<std::string_view, 5> kCategories = {
      desktop::memory::kCategoryWeakness, desktop::memory::kCategoryGoal,
      desktop::memory::kCategoryPreference, desktop::memory::kCategoryContent,
      desktop::memory::kCategoryPattern};
  const base::Context ctx = base::Context::Background();
  // The inner loop advances the count, in batches of up to 500, here 20 of them; its second
  // condition lets a total that is no multiple of 500 end with a smaller batch.
  for (int done = 0; done < kFacts;) {
    std::vector<desktop::memory::FactChange> batch;
    for (int i = 0; i < 500 && done < kFacts; ++i, ++done) {
      desktop::memory::Fact fact;
      fact.id = maker.Uuid();
      // Categories repeat every five facts and tiers every three, so each category occurs in both
      // tiers within any fifteen facts in a row.
      fact.category = std::string(kCategories[done % kCategories.size()]);
      fact.tier =
          std::string(done % 3 == 0 ? desktop::memory::kTierIdentity : desktop::memory::kTierTask);
      fact.subject = "User";
      // The running number makes each fact's predicate unique, though the words in its object
      // repeat.
      fact.predicate = fmt::format("studies_{}", done);
      fact.object = fmt::format("在{}上{}，复习{}时要注意{}", maker.Word(),
                                maker.Below(2) ? "常出错" : "已掌握", maker.Word(), maker.Word());
      fact.confidence = 0.5 + maker.Below(50) / 100.0;
      fact.source = "conversation";
      fact.privacy = std::string(desktop::memory::kPrivacyPersonal);
      // One hour further back per fact, starting again at the present after 8,760, so fact 8,760
      // has the same time as fact 0.
      fact.created_at = now - std::chrono::hours(done % (365 * 24));
      fact.updated_at = fact.created_at;
      batch.push_back({.action = "ADD", .fact = std::move(fact), .reason = ""});
    }
    RETURN_IF_ERROR(engine->LockStores().facts()->Apply(ctx, batch));
  }
  return engine->Close();
}

base::Status WriteNotes(Maker& maker, const fs::path& data, Time now) {
  // Notes are made oldest first, unlike the conversations: the clock starts a year back and moves
  // on before each one.
  Time clock = now - std::chrono::hours(365 * 24);
  desktop::note::ServiceOptions options;
  options.now = [&clock] { return clock; };
  // Ids come from the seeded generator too, so they repeat with the seed; the draws fall between
  // those for the notes' texts.
  options.new_id = [&maker]() -> base::Result<std::string> { return maker.Uuid(); };
  ASSIGN_OR_RETURN(auto notes, desktop::note::NewServiceAt(data / desktop::note::kNotesFolderName,
                                                           std::move(options)));
  for (int i = 0; i < kNotes; ++i) {
    // Whole minutes: 525,600 / 1,000 gives 525, so the thousandth note is dated 600 minutes before
    // the present.
    clock += std::chrono::minutes(365 * 24 * 60 / kNotes);
    desktop::note::Body body;
    body.note.title = fmt::format("{}笔记 {}", maker.Word(), i + 1);
    body.note.syllabus_id = 1 + maker.Below(5);
    body.note.syllabus_name = "Syllabus";
    body.note.chapter_id = 1 + maker.Below(40);
    body.note.chapter_name = std::string(maker.Word());
    body.note.mode = desktop::note::kModeNote;
    body.content = i % 10 == 0 ? maker.LongAnswer() : maker.ShortAnswer();
    if (auto made = notes->Create(std::move(body)); !made) return base::Fail(made.error());
  }
  return base::Ok();
}

}  // namespace

int main() {
  auto data = desktop::paths::DataDir();
  if (!data) {
    fmt::print(stderr, "data folder: {}\n", data.error().message());
    return 1;
  }
  // Times count back from the minute it runs, so the newest conversation is
  // minutes old whenever the folder is made.
  const Time now = std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now());
  Maker maker(kSeed);
  // The order matters, since all three writers draw from the same generator. After a failure the
  // later ones are skipped, and the first error is the one reported.
  base::Status made = WriteHistory(maker, *data, now);
  if (made) made = WriteFacts(maker, now);
  if (made) made = WriteNotes(maker, *data, now);
  if (!made) {
    fmt::print(stderr, "year_data: {}\n", made.error().message());
    return 1;
  }
  std::fflush(nullptr);
  return 0;
}
