// The page's picture of one conversation: what the transcript shows, the live
// run that is still streaming, and the bookkeeping the store needs to merge
// host events, history pages and local edits without double rows.
import type { TextPiece } from './text_pieces';

export type Role = 'user' | 'assistant' | 'tool';

export interface ToolInfo {
  id: string;
  name: string;
  input: string;
  result: string;
  pending: boolean;
  // A stored call whose result is not among the loaded messages.
  unsettled: boolean;
  // The call gave an error or refusal instead of the tool's result.
  failed?: boolean;
}

// Only a failed call carries the mark.
export const failedMark = (failed: boolean | undefined): { failed?: true } => (failed ? { failed: true } : {});

export interface Ask {
  id: string;
  text: string;
  options: string[];
  allowMultiple: boolean;
  answer?: string;
}

export interface Row {
  id: number;
  role: Role;
  text: string;
  at: number;
  thinking?: string;
  tool?: ToolInfo;
  ask?: Ask;
}

export interface RunRecord {
  phase: 'streaming' | 'failed';
  buffer: string;
  // The buffer as the pieces it was built from, for views that follow it as
  // it grows; absent when the buffer was not built from pieces.
  pieces?: TextPiece | null;
  thinking: string;
  retry?: { attempt: number; message: string };
  error?: string;
}

export interface Usage {
  usedTokens: number;
  maxTokens: number;
  actual: boolean;
}

export interface SessionState {
  meta: { id: string; title: string; updatedAt: number };
  messages: Row[];
  loaded: { head: boolean; tail: boolean; earliestSeq: number };
  run: RunRecord | null;
  view: { scrollTop: number; atTail: boolean };
  usage: Usage;
  seenNotices: string[];
}

export type Action =
  | { type: 'run/start'; sid: string; at: number }
  | { type: 'run/token'; chunk: string }
  | { type: 'run/thinking'; delta: string }
  | { type: 'run/tool-start'; tool: { id: string; name: string; input: string }; at: number }
  | { type: 'run/tool-done'; toolId: string; result: string; failed?: boolean; at: number }
  | { type: 'run/end'; at: number }
  | { type: 'run/error'; message: string }
  | { type: 'run/retry'; attempt: number; message: string }
  | { type: 'context'; usage: Usage }
  | { type: 'compaction'; phase: 'start' | 'end'; detail: string }
  | { type: 'ask'; ask: Ask; at: number }
  | { type: 'nudge'; nudgeId: string; headline: string; rows: Row[]; at: number }
  | { type: 'local/user-message'; text: string; at: number }
  // A sent message the host refused: its row goes, and so does the run the
  // send started (`dropRun`) when nothing of it arrived.
  | { type: 'local/unsent'; rowId: number; dropRun: boolean }
  | { type: 'local/scroll'; scrollTop: number; atTail: boolean }
  | { type: 'local/answer'; askId: string; answer: string }
  | { type: 'load/rows'; rows: Row[]; title: string; head: boolean; earliestSeq?: number }
  | { type: 'load/older'; rows: Row[]; head: boolean; earliestSeq?: number };

// An action addressed to a session, as the event intake receives it.
export interface SessionAction {
  sessionId: string;
  action: Action;
}

// The newest reminder ids a session remembers, so a re-sent reminder is not
// shown twice.
export const SEEN_NOTICES_KEPT = 64;

export function emptySession(id: string): SessionState {
  return {
    meta: { id, title: '', updatedAt: 0 },
    messages: [],
    loaded: { head: true, tail: true, earliestSeq: -1 },
    run: null,
    view: { scrollTop: 0, atTail: true },
    usage: { usedTokens: 0, maxTokens: 0, actual: false },
    seenNotices: [],
  };
}

export function isStreaming(state: SessionState | undefined | null): boolean {
  return !!state && !!state.run && state.run.phase === 'streaming';
}

// The newest question still waiting for the user's answer, if any.
export function waitingAsk(state: SessionState | undefined | null): Ask | undefined {
  if (!state) return undefined;
  for (let i = state.messages.length - 1; i >= 0; i--) {
    const ask = state.messages[i].ask;
    if (ask && ask.answer === undefined) return ask;
  }
  return undefined;
}
