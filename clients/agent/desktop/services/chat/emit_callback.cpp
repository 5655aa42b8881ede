/*
 * Turns the engine's reports about one agent run into page events and transcript writes. Streamed
 * text goes through two batches, and the tool, retry, start and end events are emitted after both
 * are flushed, so the page gets the text ahead of the event that followed it. OnStreamStart opens
 * a turn; the next OnStreamStart, OnComplete or OnError closes it, and closing is when token usage
 * is recorded. OnCompactionStart keeps a snapshot of the messages that OnCompactionApplied later
 * uses to turn the engine's indexes into stored sequence numbers. An ephemeral run emits the same
 * events but skips the usage, queued-row and compaction writes.
 */
#include "clients/agent/desktop/services/chat/emit_callback.h"

#include <fmt/format.h>

#include <utility>

#include "base/log/log.h"
#include "base/text/duration.h"
#include "clients/agent/desktop/internal/agent/convert.h"
#include "clients/agent/desktop/internal/tools/platform/secret_args.h"
#include "clients/agent/desktop/services/chat/agent_service.h"

namespace desktop::services {

using base::json::Value;

// Both sinks capture this and read service_ and session_id_. The batches are declared last in the
// class, so they are destroyed first, and their destructors wait for a running timer while those
// members still exist. Keep that declaration order.
EmitCallback::EmitCallback(AgentService* service, std::string session_id,
                           std::shared_ptr<agent::BaseAgent> agent, bool ephemeral,
                           base::Context run)
    : service_(service),
      session_id_(std::move(session_id)),
      agent_(std::move(agent)),
      ephemeral_(ephemeral),
      run_(std::move(run)),
      content_(service->scheduler(),
               [this](const std::string& text) {
                 service_->Emit("agent:stream:content",
                                Value::MakeObject({{"sessionId", session_id_}, {"content", text}}));
               }),
      reasoning_(service->scheduler(), [this](const std::string& text) {
        service_->Emit("agent:stream:reasoning",
                       Value::MakeObject({{"sessionId", session_id_}, {"delta", text}}));
      }) {}

// Each Flush runs its sink before it returns, so an event emitted after this call reaches
// service_->Emit later than the text.
void EmitCallback::FlushStreams() {
  content_.Flush();
  reasoning_.Flush();
}

base::Result<std::string> EmitCallback::AskFollowupQuestion(
    const std::string& question, const std::vector<std::string>& options) {
  return AskFollowupQuestionMulti(question, options, false);
}

// The run waits for the user from here, so its rows so far are written first:
// the page lists the conversation while the question is open.
base::Result<std::string> EmitCallback::AskFollowupQuestionMulti(
    const std::string& question, const std::vector<std::string>& options, bool allow_multiple) {
  StoreQueuedRows();
  return service_->AskFollowupQuestionWithContext(run_, session_id_, question, allow_multiple,
                                                  options);
}

// The order matters: the turn's usage is pushed before the store is flushed, and the rows are
// flushed before the end is announced, because the page reloads its history list on that event.
// OnError follows the same order.
void EmitCallback::OnComplete() {
  FlushStreams();
  CloseTurn();
  StubDelivered(*service_, agent_.get(), session_id_);
  StoreQueuedRows();
  AnnounceEnd("agent:stream:complete", Value::MakeObject({{"sessionId", session_id_}}));
  service_->EmitContextFor(session_id_);
}

void EmitCallback::OnContent(const std::string& text) {
  StopIfAsked();
  content_.Add(text);
}

void EmitCallback::OnReasoning(const std::string& text) {
  StopIfAsked();
  reasoning_.Add(text);
}

void EmitCallback::StopIfAsked() {
  // The exchange stands last so that the flag is used up only when there is a cancelled run and an
  // agent to stop. Handlers call this over and over; while the run is live the first test returns
  // and the flag stays false, and after the stop is applied later calls find it true and return.
  if (!run_.Done() || !agent_ || stop_applied_.exchange(true)) return;
  agent_->MarkUserAborted();
  agent_->Abort();
}

void EmitCallback::AnnounceEnd(const std::string& event, Value payload) {
  // The run is marked ended before the event goes out, so a page that answers the event with a new
  // send finds the earlier run already over.
  service_->MarkRunEnded(session_id_);
  service_->Emit(event, std::move(payload));
}

void EmitCallback::OnError(const base::Error& error) {
  FlushStreams();
  CloseTurn();
  StubDelivered(*service_, agent_.get(), session_id_);
  StoreQueuedRows();
  AnnounceEnd("agent:stream:error",
              Value::MakeObject({{"sessionId", session_id_}, {"message", error.message()}}));
}

// Runs once per model request, so a run with several requests closes the previous turn here. For
// the first request CloseTurn finds no active turn and does nothing. BeginTurn has to come after
// it, because it overwrites the turn_start_ that CloseTurn still needs.
void EmitCallback::OnStreamStart() {
  FlushStreams();
  CloseTurn();
  StubDelivered(*service_, agent_.get(), session_id_);
  service_->Emit("agent:stream:start", Value::MakeObject({{"sessionId", session_id_}}));
  BeginTurn();
  service_->EmitContextFor(session_id_);
  StopIfAsked();
}

void EmitCallback::OnTaskCreated(const std::string&) {}

void EmitCallback::OnToolCallComplete(const types::ToolCall& call, const std::string& result,
                                      bool failed) {
  FlushStreams();
  service_->Emit(
      "agent:stream:tool:done",
      Value::MakeObject(
          {{"sessionId", session_id_}, {"id", call.id}, {"result", result}, {"failed", failed}}));
}

// The page receives the input as MaskSecretArguments returns it; the call itself is const and
// stays as the engine passed it.
void EmitCallback::OnToolCallStart(const types::ToolCall& call) {
  StopIfAsked();
  FlushStreams();
  service_->Emit("agent:stream:tool",
                 Value::MakeObject({{"sessionId", session_id_},
                                    {"id", call.id},
                                    {"name", call.name},
                                    {"input", tools::MaskSecretArguments(call.input)}}));
}

void EmitCallback::OnCompactionEnd(const std::string& detail) {
  service_->Emit(
      "agent:compaction",
      Value::MakeObject({{"sessionId", session_id_}, {"phase", "end"}, {"detail", detail}}));
  service_->EmitContextFor(session_id_);
}

void EmitCallback::OnCompactionStart(const std::string& detail) {
  // Taken before the engine compacts, because the indexes in the later result count positions in
  // this earlier list.
  if (agent_) comp_pre_ = agent_->AnchorSnapshot();
  service_->Emit(
      "agent:compaction",
      Value::MakeObject({{"sessionId", session_id_}, {"phase", "start"}, {"detail", detail}}));
}

void EmitCallback::OnStreamRetry(int attempt, const base::Error& error,
                                 std::chrono::milliseconds delay) {
  FlushStreams();
  base::log::Infof("stream retry {} in {}: {}", attempt, base::text::FormatDuration(delay),
                   error.message());
  service_->Emit("agent:stream:retry", Value::MakeObject({{"sessionId", session_id_},
                                                          {"attempt", attempt},
                                                          {"message", error.message()}}));
  StopIfAsked();
}

// The view's length is the index of the first message this turn can add: with 12 messages in the
// view, turn_start_ is 12 and older messages keep the usage they have.
void EmitCallback::BeginTurn() {
  turn_active_ = true;
  turn_start_ = agent_ ? agent_->ViewLength() : 0;
}

// A failed flush is logged and not passed on, so the question or the end event that follows still
// reaches the page.
void EmitCallback::StoreQueuedRows() {
  if (ephemeral_) return;
  auto* store = service_->MustMainTranscript();
  if (store == nullptr) return;
  if (auto flushed = store->Flush(); !flushed.has_value())
    base::log::Infof("session {}: store queued rows: {}", session_id_, flushed.error().message());
}

void EmitCallback::CloseTurn() {
  if (!turn_active_) return;
  // Cleared before the early returns below, so a second CloseTurn for the same turn cannot push
  // its usage twice.
  turn_active_ = false;
  if (ephemeral_ || !agent_) return;
  auto [input, output] = agent_->ActualTokens();
  // Skipped only when neither count is positive: (1200, 0) is recorded, (0, 0) is not.
  if (input <= 0 && output <= 0) return;
  if (auto* store = service_->MustMainTranscript()) store->PushUsage(session_id_, input, output);
  // The store has its usage by now; only the view's stamp can be late. The pair waits for
  // ApplyDeferredUsage, and a later pair that also finds no message replaces it.
  if (!agent_->StampViewUsage(turn_start_, input, output))
    deferred_usage_ = std::make_pair(input, output);
}

// The pair is dropped after one attempt whether or not a message was found, so it cannot land on a
// later run.
void EmitCallback::ApplyDeferredUsage(size_t run_start) {
  if (!deferred_usage_ || !agent_) return;
  agent_->StampViewUsage(run_start, deferred_usage_->first, deferred_usage_->second);
  deferred_usage_.reset();
}

// The message's own sequence number wins; without one the row is looked up by role and content. An
// empty result means the row could not be found, and callers must then give up on anchoring.
std::optional<int64_t> EmitCallback::FactSeq(engine::transcript::Store& store,
                                             const types::Message& m) {
  if (m.db_seq > 0) return m.db_seq;
  return store.ResolveSeq(session_id_, m.role, m.content);
}

// Records where the kept part of the conversation begins in the store. Each doubt on the way ends
// in a return before SaveCompaction, so the stored entry is then left as it was. The snapshot is
// taken out of comp_pre_ first, so it serves one compaction even when this returns early.
void EmitCallback::OnCompactionApplied(const engine::compact::Result& result) {
  std::vector<types::Message> snapshot = std::move(comp_pre_);
  comp_pre_.clear();
  if (ephemeral_ || !result.anchorable || snapshot.empty()) return;
  // A different length means the result's indexes point at other messages than the snapshot's. A
  // pre_len of 0 skips this comparison; the range checks below still apply.
  if (result.pre_len != 0 && static_cast<size_t>(result.pre_len) != snapshot.size()) {
    base::log::Infof(
        "OnCompactionApplied: result indexes {} rows but the snapshot has {} — refusing to anchor",
        result.pre_len, snapshot.size());
    return;
  }
  auto* store = service_->MustMainTranscript();
  if (store == nullptr) return;
  // Rows still in the queue have to be written before FactSeq can look them up by content.
  if (auto flushed = store->Flush(); !flushed.has_value()) {
    base::log::Infof("OnCompactionApplied: session {}: flush: {}", session_id_,
                     flushed.error().message());
    return;
  }
  if (result.kept_from_index < 0 || static_cast<size_t>(result.kept_from_index) >= snapshot.size())
    return;
  auto tail = FactSeq(*store, snapshot[result.kept_from_index]);
  // A tail at sequence 1 has no row before it, so there is nothing for an anchor to cut off.
  if (!tail || *tail <= 1) {
    base::log::Infof(
        "OnCompactionApplied: session {}: tail row not found — keeping full transcript",
        session_id_);
    return;
  }
  std::vector<int64_t> prefix;
  // The prefix is resolved as a whole or not at all: one index out of range or one row not found
  // ends the method, because a record with part of the prefix would lose messages the engine kept.
  for (int64_t index : result.kept_prefix_indices) {
    if (index < 0 || static_cast<size_t>(index) >= snapshot.size()) return;
    auto seq = FactSeq(*store, snapshot[index]);
    if (!seq) {
      base::log::Infof(
          "OnCompactionApplied: session {}: prefix row not found — keeping full transcript",
          session_id_);
      return;
    }
    prefix.push_back(*seq);
  }
  // The anchor is the last row left out. If the first kept message has sequence 57, the anchor is
  // 56 and the kept rows start at 57.
  int64_t anchor = *tail - 1;
  if (auto stored = store->LoadCompaction(session_id_); stored.has_value() && stored->has_value()) {
    // The anchor does not move backwards: with 60 stored, a new 56 is dropped, while 60 or 75
    // replaces the entry.
    if ((*stored)->kept_after_seq > anchor) {
      base::log::Infof(
          "OnCompactionApplied: session {}: anchor {} is behind the stored {} — keeping the stored "
          "entry",
          session_id_, anchor, (*stored)->kept_after_seq);
      return;
    }
  }
  engine::transcript::Compaction record{.session_id = session_id_,
                                        .summary = result.summary,
                                        .summary_role = result.summary_role,
                                        .kept_after_seq = anchor,
                                        .kept_prefix_seqs = prefix};
  if (auto saved = store->SaveCompaction(record); !saved.has_value()) {
    base::log::Infof("OnCompactionApplied: session {}: {}", session_id_, saved.error().message());
    return;
  }
  base::log::Infof(
      "OnCompactionApplied: session {} anchored after seq {} ({} prefix rows, summary "
      "{} bytes)",
      session_id_, anchor, prefix.size(), result.summary.size());
}

// The engine's conversation and the view are changed even when the session is not stored; only the
// store part depends on SessionIsStored. A null agent or empty session id does nothing.
void StubDelivered(AgentService& service, agent::BaseAgent* agent, const std::string& session_id) {
  if (agent == nullptr || session_id.empty()) return;
  agent->StubLoopImages();
  std::vector<agent::ViewChange> changes = agent->StubViewImages();
  if (changes.empty() || !service.SessionIsStored(session_id)) return;
  auto* store = service.MustMainTranscript();
  if (store == nullptr) return;
  for (const agent::ViewChange& change : changes) {
    std::optional<int64_t> seq;
    if (change.db_seq != 0) {
      seq = change.db_seq;
    } else {
      // Looked up by the old content, because the store still holds the text from before the
      // change.
      seq = store->ResolveSeq(session_id, change.role, change.old_content);
    }
    if (!seq) continue;
    // The view message gets its sequence number only after the row was updated. A failure skips
    // this one change and the loop goes on with the others.
    if (auto updated = store->UpdateMessage(session_id, *seq, change.new_content);
        !updated.has_value()) {
      base::log::Infof("stubViewedImages: session {} msg {}: {}", session_id, change.index,
                       updated.error().message());
      continue;
    }
    agent->SetViewDBSeq(change.index, change.new_content, *seq);
  }
}

}  // namespace desktop::services
