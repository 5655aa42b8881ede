// SessionReducer: one action applied to one session's state. Pure: the old
// state is never changed, a new one is returned (or the same one when the
// action changes nothing).
import { appendPiece } from './text_pieces';
import { type Action, failedMark, type Row, type RunRecord, type SessionState, SEEN_NOTICES_KEPT } from './types';

function nextRowId(messages: Row[]): number {
  let max = 0;
  for (const row of messages) if (row.id > max) max = row.id;
  return max + 1;
}

function newRun(): RunRecord {
  return { phase: 'streaming', buffer: '', thinking: '', pieces: null };
}

// The run's answer with more added at its end, and its pieces while they make
// up the whole answer.
function addToAnswer(run: RunRecord, more: string): RunRecord {
  const buffer = run.buffer + more;
  if (run.pieces === undefined && run.buffer !== '') {
    const { pieces: _unknown, ...rest } = run;
    return { ...rest, buffer };
  }
  return { ...run, buffer, pieces: appendPiece(run.pieces ?? null, more) };
}

const isBlank = (s: string) => s.trim() === '';

// Rows read again that the state holds unchanged keep the objects it holds,
// so that a conversation shown again does not build their views again.
function keptRows(held: Row[], read: Row[]): Row[] {
  if (held.length === 0) return read;
  const byId = new Map(held.map((row) => [row.id, row]));
  return read.map((row) => {
    const same = byId.get(row.id);
    return same && JSON.stringify(same) === JSON.stringify(row) ? same : row;
  });
}

// Moves the live answer (with its reasoning) into an assistant row; the run
// itself stays, with empty texts and its phase kept.
function settle(state: SessionState, at: number): SessionState {
  const run = state.run;
  if (!run) return state;
  let messages = state.messages;
  if (!isBlank(run.buffer)) {
    const row: Row = { id: nextRowId(messages), role: 'assistant', text: run.buffer, at };
    if (!isBlank(run.thinking)) row.thinking = run.thinking;
    messages = [...messages, row];
  }
  return { ...state, messages, run: { ...run, buffer: '', thinking: '', pieces: null } };
}

// The row the host stores for a failed run; the live view leaves the same row
// behind when the failed run ends, so reopening the conversation shows what
// was seen.
export const RUN_FAILURE_PREFIX = '\u26a0\ufe0f 任务终止: ';

// Ends a failed run: its partial text goes (the host does not keep it) and
// the failure stays as a row.
function endFailed(state: SessionState, at: number): SessionState {
  const run = state.run;
  if (!run || run.phase !== 'failed') return state;
  const row: Row = { id: nextRowId(state.messages), role: 'assistant', text: RUN_FAILURE_PREFIX + (run.error ?? ''), at };
  return { ...state, messages: [...state.messages, row], run: null };
}

export function SessionReducer(state: SessionState, action: Action): SessionState {
  switch (action.type) {
    case 'run/start': {
      // A failed run's text is not kept by the host: the next reply starts
      // from nothing rather than adding to it.
      if (state.run?.phase === 'failed') return { ...endFailed(state, action.at), run: newRun() };
      if (state.run) {
        const { retry: _dropped, ...rest } = state.run;
        return { ...state, run: { ...rest, phase: 'streaming' } };
      }
      return { ...state, run: newRun() };
    }
    case 'run/token': {
      const run = state.run ?? newRun();
      return { ...state, run: addToAnswer(run, action.chunk) };
    }
    case 'run/thinking': {
      const run = state.run ?? newRun();
      return { ...state, run: { ...run, thinking: run.thinking + action.delta } };
    }
    case 'run/tool-start': {
      if (state.messages.some((r) => r.tool?.id === action.tool.id)) return state;
      const settled = settle(state, action.at);
      const row: Row = {
        id: nextRowId(settled.messages),
        role: 'tool',
        text: '',
        at: action.at,
        tool: { ...action.tool, result: '', pending: true, unsettled: false },
      };
      return { ...settled, messages: [...settled.messages, row] };
    }
    case 'run/tool-done': {
      const index = state.messages.findIndex((r) => r.tool?.id === action.toolId);
      if (index >= 0) {
        const old = state.messages[index];
        const messages = state.messages.slice();
        messages[index] = {
          ...old,
          text: action.result,
          tool: { ...old.tool!, result: action.result, pending: false, ...failedMark(action.failed) },
        };
        return { ...state, messages };
      }
      const row: Row = {
        id: nextRowId(state.messages),
        role: 'tool',
        text: action.result,
        at: action.at,
        tool: {
          id: action.toolId,
          name: '',
          input: '',
          result: action.result,
          pending: false,
          unsettled: false,
          ...failedMark(action.failed),
        },
      };
      return { ...state, messages: [...state.messages, row] };
    }
    case 'run/end': {
      if (!state.run) return state;
      const settled = settle(state, action.at);
      return { ...settled, run: null, meta: { ...settled.meta, updatedAt: action.at } };
    }
    case 'run/error': {
      const run = state.run ?? newRun();
      return { ...state, run: { ...run, phase: 'failed', error: action.message } };
    }
    case 'run/retry': {
      // The reply that was cut off is dropped and asked for again in full.
      const run = state.run ?? newRun();
      return {
        ...state,
        run: { ...run, buffer: '', thinking: '', pieces: null, retry: { attempt: action.attempt, message: action.message } },
      };
    }
    case 'context':
      return { ...state, usage: { ...action.usage } };
    case 'compaction':
      return state;
    case 'ask': {
      if (state.messages.some((r) => r.ask?.id === action.ask.id)) return state;
      const last = state.messages[state.messages.length - 1];
      if (last && last.role === 'tool' && last.tool?.name === 'ask_followup_question' && !last.ask) {
        const messages = state.messages.slice();
        messages[messages.length - 1] = { ...last, ask: { ...action.ask } };
        return { ...state, messages };
      }
      const row: Row = {
        id: nextRowId(state.messages),
        role: 'assistant',
        text: '',
        at: action.at,
        ask: { ...action.ask },
      };
      return { ...state, messages: [...state.messages, row] };
    }
    case 'nudge': {
      if (state.seenNotices.includes(action.nudgeId)) return state;
      let id = nextRowId(state.messages);
      const added = action.rows.map((r) => ({ ...r, id: id++, at: action.at }));
      const seen = [...state.seenNotices, action.nudgeId];
      return {
        ...state,
        messages: [...state.messages, ...added],
        seenNotices: seen.length > SEEN_NOTICES_KEPT ? seen.slice(seen.length - SEEN_NOTICES_KEPT) : seen,
        meta: { ...state.meta, updatedAt: action.at },
      };
    }
    case 'local/user-message': {
      const text = action.text.trim();
      if (text === '') return state;
      // A failed run ends with the next message, so its text never shows below it.
      const before = endFailed(state, action.at);
      const row: Row = { id: nextRowId(before.messages), role: 'user', text, at: action.at };
      return { ...before, messages: [...before.messages, row] };
    }
    case 'local/unsent': {
      const messages = state.messages.filter((r) => r.id !== action.rowId);
      const run = state.run;
      const untouched =
        action.dropRun && run && run.phase === 'streaming' && run.buffer === '' && run.thinking === '' && !run.retry;
      if (messages.length === state.messages.length && !untouched) return state;
      return { ...state, messages, run: untouched ? null : run };
    }
    case 'local/scroll':
      return { ...state, view: { scrollTop: action.scrollTop, atTail: action.atTail } };
    case 'local/answer': {
      const index = state.messages.findIndex((r) => r.ask?.id === action.askId);
      if (index < 0) return state;
      const messages = state.messages.slice();
      const row = messages[index];
      messages[index] = { ...row, ask: { ...row.ask!, answer: action.answer } };
      return { ...state, messages };
    }
    case 'load/rows':
      return {
        ...state,
        messages: keptRows(state.messages, action.rows),
        meta: action.title !== '' ? { ...state.meta, title: action.title } : state.meta,
        loaded: {
          head: action.head,
          tail: true,
          earliestSeq: action.earliestSeq ?? state.loaded.earliestSeq,
        },
      };
    case 'load/older': {
      if (action.rows.length === 0) return { ...state, loaded: { ...state.loaded, head: true } };
      return {
        ...state,
        messages: [...action.rows, ...state.messages],
        loaded: {
          ...state.loaded,
          head: action.head,
          earliestSeq: action.earliestSeq ?? state.loaded.earliestSeq,
        },
      };
    }
  }
}
