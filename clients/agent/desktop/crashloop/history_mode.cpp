// Chat history: messages queued to sessions and acknowledged once Flush
// reported them stored; settings: whole-record saves through config::Update.
#include <fmt/core.h>

#include <map>

#include "base/text/trim.h"
#include "clients/agent/desktop/crashloop/acks.h"
#include "clients/agent/desktop/crashloop/modes.h"
#include "clients/agent/desktop/internal/config/config.h"
#include "engine/transcript/store.h"

namespace desktop::crashloop {
namespace {

namespace stdfs = std::filesystem;

// Filler ends its text with a space, which the trim takes off: for "l7" and 2 the text is "l7-2
// l7-2 ... l7-2". Run and verify both build it here, so the checker needs only the two values from
// the acknowledgement to know the whole record.
std::string Rules(std::string_view lang, uint64_t n) {
  return std::string(base::text::TrimSpace(Filler(fmt::format("{}-{}", lang, n), 4096)));
}

// Depends only on the session id and the message's position, so the checker can rebuild any
// message without a copy of what was written.
std::string MessageText(std::string_view session, int64_t n) {
  return Filler(fmt::format("{}-m{}", session, n), 256);
}

}  // namespace

base::Status RunHistory(const stdfs::path& data, std::mt19937_64& rng) {
  ASSIGN_OR_RETURN(std::unique_ptr<engine::transcript::Store> store,
                   engine::transcript::Store::Open(data / "history.db"));
  engine::transcript::SessionMeta session = store->NewSession("crash");
  RETURN_IF_ERROR(store->Create(session));
  // Counts on across batches: while a batch is built it is the next message's position, and after
  // it the session's total. Batches of 3 and 2 acknowledge 3, then 5.
  for (int64_t n = 0;;) {
    std::vector<engine::types::Message> batch;
    const int64_t size = 1 + static_cast<int64_t>(rng() % 5);
    for (int64_t i = 0; i < size; ++i, ++n) {
      batch.push_back({.role = "user", .content = MessageText(session.id, n)});
    }
    RETURN_IF_ERROR(store->Push(session.id, std::move(batch)));
    RETURN_IF_ERROR(store->Flush());
    Ack(fmt::format("messages {} {}", session.id, n));
  }
}

base::Status VerifyHistory(const stdfs::path& data, const AckLines& acks) {
  ASSIGN_OR_RETURN(std::unique_ptr<engine::transcript::Store> store,
                   engine::transcript::Store::Open(data / "history.db"));
  std::map<std::string, int64_t> acked;
  // Counts only grow within a session, so the later line that overwrites an earlier one holds the
  // highest total.
  for (const std::vector<std::string>& line : acks) acked[line[1]] = std::stoll(line[2]);
  for (const auto& [session, count] : acked) {
    ASSIGN_OR_RETURN(std::vector<engine::types::Message> messages, store->Load(session));
    // More messages than acknowledged is fine, since a kill can fall between the store's write and
    // the Ack. With 5 acknowledged, 8 stored pass and 4 fail.
    if (static_cast<int64_t>(messages.size()) < count) {
      return base::Fail(fmt::format("session {} has {} messages, {} acknowledged", session,
                                    messages.size(), count));
    }
    // Goes over the unacknowledged messages too: whatever was stored must be whole and in its
    // place.
    for (size_t i = 0; i < messages.size(); ++i) {
      if (messages[i].content != MessageText(session, static_cast<int64_t>(i))) {
        return base::Fail(fmt::format("session {} message {} differs", session, i));
      }
    }
  }
  RETURN_IF_ERROR(store->Close());
  // The messages' index against its rows, and every message with its session.
  return CheckSqliteIntegrity(data / "history.db");
}

base::Status RunSettings(const stdfs::path& /*data*/, std::mt19937_64& rng) {
  // Drawn once per run and saved in both fields. The acknowledgement carries it because n starts
  // at 1 again in the next run.
  const std::string lang = fmt::format("l{}", rng() % 1'000'000'000);
  for (uint64_t n = 1;; ++n) {
    RETURN_IF_ERROR(config::Update([&](config::Config& c) {
      c.custom_rules = Rules(lang, n);
      c.lang = lang;
      return base::Ok();
    }));
    Ack(fmt::format("rules {} {}", lang, n));
  }
}

base::Status VerifySettings(const stdfs::path& data, const AckLines& acks) {
  ASSIGN_OR_RETURN(config::Config stored, config::Load());
  if (!acks.empty()) {
    const std::vector<std::string>& last = acks.back();
    // After "rules l7 4", the text for 4 or for 5 passes; anything else fails.
    const uint64_t n = std::stoull(last[2]);
    // The save after the last acknowledgement may have landed.
    if (stored.custom_rules != Rules(last[1], n) && stored.custom_rules != Rules(last[1], n + 1)) {
      return base::Fail("settings lost the last acknowledged save " + last[1] + " " + last[2]);
    }
  }
  return CheckNoTemporaries(data);
}

}  // namespace desktop::crashloop
