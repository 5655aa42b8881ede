/*
 * Drains the task queue on a single worker thread and turns what it takes into History calls. Run
 * gathers tasks into a batch, Flush merges neighbours and keeps their order, and WriteGroup picks
 * the store call for each merged write. Outcomes travel back through the tasks' done channels once
 * the whole batch has been handled. The batch and its deadline are locals of Run, so they need no
 * lock; the stop context and the queue are what other threads reach the worker through.
 */
#include "clients/agent/desktop/internal/chat/message_store.h"

#include <fmt/core.h>

#include "base/log/log.h"

namespace desktop::chat {

using base::Error;
using base::Fail;
using base::Ok;
using base::Result;
using base::Status;

Status MainAgentStore::Append(const AgentType&, std::string_view session_id,
                              const std::vector<types::Message>& messages) {
  return history_.AppendMessages(session_id, messages);
}

Result<std::vector<types::Message>> MainAgentStore::Load(const AgentType&,
                                                         std::string_view session_id) {
  ASSIGN_OR_RETURN(Session session, history_.Load(session_id));
  // A member of a local is not moved implicitly on return, so the std::move is what spares copying
  // the messages.
  return std::move(session.messages);
}

Status MainAgentStore::Save(const AgentType&, std::string_view session_id,
                            const std::vector<types::Message>& messages) {
  return history_.AppendMessages(session_id, messages);
}

Status MainAgentStore::SaveWithMeta(const SessionMeta& meta,
                                    const std::vector<types::Message>& messages) {
  if (!history_.Load(meta.id)) {
    Time now = history_.Now();
    Session session{.id = meta.id,
                    .title = meta.title,
                    .created_at = now,
                    .updated_at = now,
                    .messages = messages};
    // The messages go in as part of the new session, so this path must return before the append
    // below, which would store them a second time.
    return history_.Save(session);
  }
  (void)history_.Rename(meta.id, meta.title);
  return history_.AppendMessages(meta.id, messages);
}

WorkerPool::WorkerPool(TaskQueue& queue, History& history, WorkerPoolOptions options)
    : queue_(queue), options_(std::move(options)) {
  auto main = std::make_unique<MainAgentStore>(history);
  main_ = main.get();
  stores_.emplace(kAgentTypeMain, std::move(main));
  std::tie(stop_ctx_, stop_) = base::Context::Background().WithCancel();
  // Started last: Run reads stores_, main_ and stop_ctx_ without a lock, so they must be complete
  // before the thread exists.
  worker_ = std::thread([this] { Run(); });
}

WorkerPool::~WorkerPool() { Stop(); }

// Cancelling wakes the worker from either of its waits, since the deadline context in Run derives
// from stop_ctx_. After the join the thread is no longer joinable, which makes a repeated call,
// including the destructor's, harmless.
void WorkerPool::Stop() {
  stop_();
  if (worker_.joinable()) worker_.join();
}

Result<MessageStore*> WorkerPool::GetStore(const AgentType& agent_type) const {
  auto it = stores_.find(agent_type);
  if (it == stores_.end()) {
    return Fail(base::Errorf("store not found for agent type: {}", agent_type));
  }
  return it->second.get();
}

// Called from Flush, so a supplied log function runs on the worker thread.
void WorkerPool::Log(std::string_view line) const {
  if (options_.log) {
    options_.log(line);
  } else {
    base::log::Warnf("{}", line);
  }
}

void WorkerPool::Run() {
  using Clock = base::Context::Clock;
  std::vector<StoreTask> batch;
  batch.reserve(options_.batch_size);
  std::optional<Clock::time_point> flush_at;  // set while the batch is not empty
  while (true) {
    bool cancelled = false;
    std::optional<StoreTask> task;
    if (flush_at) {
      // The deadline is an absolute time fixed by the batch's first task, so later arrivals do not
      // postpone the flush. With a 500 ms interval, tasks at 0 and 400 ms are both written at
      // about 500 ms.
      auto [ctx, cancel] = stop_ctx_.WithDeadline(*flush_at);
      task = queue_.Receive(ctx, &cancelled);
      cancel();
    } else {
      task = queue_.Receive(stop_ctx_, &cancelled);
    }
    if (task) {
      if (batch.empty()) flush_at = Clock::now() + options_.flush_interval;
      batch.push_back(std::move(*task));
      // Reaching the size ends the batch early; with batch_size 1 each task is flushed as it
      // arrives and the timed wait is never used.
      if (batch.size() >= options_.batch_size) {
        Flush(batch);
        flush_at.reset();
      }
      continue;
    }
    // Receive reports cancellation for both the deadline and Stop; only stop_ctx_ tells them
    // apart.
    if (cancelled && !stop_ctx_.Done()) {  // the timer
      Flush(batch);
      flush_at.reset();
      continue;
    }
    // Stopped, or the queue was closed. Tasks already queued are written too:
    // their senders may be waiting for the outcome.
    while (auto rest = queue_.TryReceive()) batch.push_back(std::move(*rest));
    // This last batch may exceed batch_size, because the drain above does not check it.
    Flush(batch);
    return;
  }
}

// A session record counts only for the main agent, and the messages then go to the record's id. An
// unknown agent type becomes this group's error instead of ending the worker.
Status WorkerPool::WriteGroup(const StoreTask& group) {
  if (group.agent_type == kAgentTypeMain && group.session_meta) {
    return main_->SaveWithMeta(*group.session_meta, group.messages);
  }
  ASSIGN_OR_RETURN(MessageStore * store, GetStore(group.agent_type));
  return store->Save(group.agent_type, group.id, group.messages);
}

// Leaves the batch empty, which Run relies on to start a new deadline with the next task.
void WorkerPool::Flush(std::vector<StoreTask>& batch) {
  if (batch.empty()) return;
  std::vector<StoreTask> tasks = std::move(batch);
  batch = std::vector<StoreTask>();
  batch.reserve(options_.batch_size);

  std::vector<Status> outcomes(tasks.size());
  // Neighbouring message tasks of one session, merged, and the tasks each
  // merged write answers for.
  struct Group {
    StoreTask write;
    std::vector<size_t> members;
  };
  std::vector<Group> groups;
  // Clearing the groups afterwards prevents a second write, and keeps messages queued after a
  // usage task from merging with those before it.
  auto write_groups = [&] {
    for (Group& g : groups) {
      // A failure does not stop the groups that follow; it is logged once and given to each task
      // merged into this write.
      Status written = WriteGroup(g.write);
      if (!written) {
        Log(fmt::format("chat: write session {}: {}", g.write.id, written.error().message()));
      }
      for (size_t i : g.members) outcomes[i] = written;
    }
    groups.clear();
  };

  for (size_t i = 0; i < tasks.size(); ++i) {
    StoreTask& task = tasks[i];
    if (task.usage) {
      // Written after the messages queued before it, so the assistant row it
      // belongs to exists.
      write_groups();
      if (task.agent_type == kAgentTypeMain) {
        Status stamped =
            main_->history().StampUsage(task.id, task.usage->input, task.usage->output);
        if (!stamped) {
          Log(fmt::format("chat: stamp usage on session {}: {}", task.id,
                          stamped.error().message()));
        }
        outcomes[i] = stamped;
      }
      continue;
    }
    // Only the last group is compared, so order is kept: tasks for s, s, t, s become three writes,
    // s with two tasks, then t, then s.
    if (!groups.empty() && groups.back().write.agent_type == task.agent_type &&
        groups.back().write.id == task.id) {
      Group& last = groups.back();
      last.write.messages.insert(last.write.messages.end(),
                                 std::make_move_iterator(task.messages.begin()),
                                 std::make_move_iterator(task.messages.end()));
      // The latest record wins; a task without one leaves an earlier record in place.
      if (task.session_meta) last.write.session_meta = task.session_meta;
      last.members.push_back(i);
      continue;
    }
    groups.push_back(Group{.write = StoreTask{.agent_type = task.agent_type,
                                              .id = task.id,
                                              .messages = std::move(task.messages),
                                              .session_meta = task.session_meta},
                           .members = {i}});
  }
  write_groups();

  // Reported only after the whole batch, so a sender that has its outcome can also see the other
  // writes of that batch.
  for (size_t i = 0; i < tasks.size(); ++i) {
    if (tasks[i].done) tasks[i].done->Send(outcomes[i]);
  }
}

}  // namespace desktop::chat
