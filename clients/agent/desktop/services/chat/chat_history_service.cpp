/*
 * Lists, creates, loads, renames and deletes stored chat sessions through the main transcript
 * store. Each service method first asks hub_ for that store and returns the failure if there is
 * none, so no store pointer is kept between calls. Metadata that is returned passes through
 * ItemOf, which shortens the times, and the ToJson overloads then give the page its objects.
 */
#include "clients/agent/desktop/services/chat/chat_history_service.h"

#include <algorithm>

#include "clients/agent/desktop/internal/agent/convert.h"
#include "clients/agent/desktop/services/chat/agent_service.h"
#include "engine/transcript/time_text.h"

namespace desktop::services {

using base::json::Value;

std::string FormatHistoryTime(engine::transcript::Time time) {
  // The stored form is RFC 3339 in the zone it was written in.
  std::string text = engine::transcript::FormatTime(time);
  // The result needs 16 characters: 10 of date, a separator and 5 of time. Shorter text is
  // returned whole, since substr throws when its start lies past the end. For example,
  // 2024-05-01T09:30:12+02:00 becomes 2024-05-01 09:30, with seconds and offset dropped and no
  // zone conversion.
  if (text.size() < 16) return text;
  return text.substr(0, 10) + " " + text.substr(11, 5);
}

base::json::Value ToJson(const HistoryItem& item) {
  return Value::MakeObject({{"id", item.id},
                            {"title", item.title},
                            {"created_at", item.created_at},
                            {"updated_at", item.updated_at}});
}

base::json::Value ToJson(const SessionDetail& detail) {
  return Value::MakeObject({{"id", detail.id},
                            {"title", detail.title},
                            {"created_at", detail.created_at},
                            {"updated_at", detail.updated_at},
                            {"messages", types::ToJson(detail.messages)},
                            {"total_count", detail.total_count},
                            {"earliest_seq", detail.earliest_seq},
                            {"has_more", detail.has_more}});
}

namespace {
HistoryItem ItemOf(const engine::transcript::SessionMeta& meta) {
  // The fields are filled by position, so this order must follow the declaration of HistoryItem.
  // Swapping the two times would still compile.
  return {meta.id, meta.title, FormatHistoryTime(meta.created_at),
          FormatHistoryTime(meta.updated_at)};
}
}  // namespace

base::Result<std::vector<HistoryItem>> ChatHistoryService::ListSessions() {
  ASSIGN_OR_RETURN(auto* store, hub_->MainTranscript());
  engine::transcript::SessionList list = store->List();
  // A listing error fails the whole call, even if some sessions were read.
  if (list.error) return base::Fail(*list.error);
  std::vector<HistoryItem> items;
  for (const auto& meta : list.sessions) items.push_back(ItemOf(meta));
  return items;
}

base::Result<HistoryItem> ChatHistoryService::CreateSession(const std::string& title) {
  ASSIGN_OR_RETURN(auto* store, hub_->MainTranscript());
  engine::transcript::SessionMeta meta = store->NewSession(title);
  RETURN_IF_ERROR(store->Create(meta));
  // The item is built from the stored metadata, and only after Create has succeeded.
  return ItemOf(meta);
}

base::Result<SessionDetail> ChatHistoryService::LoadSession(const std::string& session_id,
                                                            int page_size, int64_t before_seq) {
  ASSIGN_OR_RETURN(auto* store, hub_->MainTranscript());
  ASSIGN_OR_RETURN(engine::transcript::SessionMeta meta, store->LoadMeta(session_id));
  // Sizes below 1 mean the default of 500, and larger ones are capped at 2000, so 0 gives 500, 300
  // stays and 9000 gives 2000.
  if (page_size < 1) page_size = 500;
  page_size = std::min(page_size, 2000);
  ASSIGN_OR_RETURN(engine::transcript::Page page,
                   store->LoadPage(session_id, page_size, before_seq));
  // Going through ItemOf gives the detail the same time format as the session list.
  HistoryItem item = ItemOf(meta);
  return SessionDetail{.id = item.id,
                       .title = item.title,
                       .created_at = item.created_at,
                       .updated_at = item.updated_at,
                       .messages = agent::FromOrvaneMessages(page.messages),
                       .total_count = page.total_count,
                       .earliest_seq = page.earliest_seq,
                       .has_more = page.has_more};
}

base::Status ChatHistoryService::DeleteSession(const std::string& session_id) {
  ASSIGN_OR_RETURN(auto* store, hub_->MainTranscript());
  return store->Delete(session_id);
}

base::Status ChatHistoryService::RenameSession(const std::string& session_id,
                                               const std::string& title) {
  ASSIGN_OR_RETURN(auto* store, hub_->MainTranscript());
  return store->Rename(session_id, title);
}

}  // namespace desktop::services
