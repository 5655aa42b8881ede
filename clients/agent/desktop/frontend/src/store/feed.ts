// FeedEvent: a host event turned into an action on the session it names.
import { historyRows, type StoredMessage } from './history_rows';
import type { SessionAction } from './types';

// The events the store listens to.
export const FEED_EVENTS = [
  'agent:stream:start',
  'agent:stream:content',
  'agent:stream:reasoning',
  'agent:stream:tool',
  'agent:stream:tool:done',
  'agent:stream:complete',
  'agent:stream:error',
  'agent:stream:retry',
  'agent:context',
  'agent:compaction',
  'agent:ask:question',
  'agent:nudge',
] as const;

const str = (v: unknown): string => (typeof v === 'string' ? v : '');
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const textItems = (v: unknown): string[] =>
  Array.isArray(v) ? v.filter((o): o is string => typeof o === 'string') : [];

export function FeedEvent(name: string, payload: unknown, now: number): SessionAction | null {
  const p = (payload && typeof payload === 'object' ? payload : {}) as Record<string, unknown>;
  const sessionId = str(p.sessionId);
  if (sessionId === '') return null;
  const on = (action: SessionAction['action']): SessionAction => ({ sessionId, action });
  switch (name) {
    case 'agent:stream:start':
      return on({ type: 'run/start', sid: sessionId, at: now });
    case 'agent:stream:content':
      return on({ type: 'run/token', chunk: str(p.content) });
    case 'agent:stream:reasoning':
      return on({ type: 'run/thinking', delta: str(p.delta) });
    case 'agent:stream:tool': {
      const id = str(p.id);
      if (id === '') return null;
      return on({ type: 'run/tool-start', tool: { id, name: str(p.name), input: str(p.input) }, at: now });
    }
    case 'agent:stream:tool:done': {
      const id = str(p.id);
      if (id === '') return null;
      return on({ type: 'run/tool-done', toolId: id, result: str(p.result), failed: p.failed === true, at: now });
    }
    case 'agent:stream:complete':
      return on({ type: 'run/end', at: now });
    case 'agent:stream:error':
      return on({ type: 'run/error', message: str(p.message) });
    case 'agent:stream:retry':
      return on({ type: 'run/retry', attempt: num(p.attempt) || 1, message: str(p.message) });
    case 'agent:context':
      return on({
        type: 'context',
        usage: { usedTokens: num(p.usedTokens), maxTokens: num(p.maxTokens), actual: p.actual === true },
      });
    case 'agent:compaction':
      return on({ type: 'compaction', phase: p.phase === 'end' ? 'end' : 'start', detail: str(p.detail) });
    case 'agent:ask:question': {
      const id = str(p.id);
      if (id === '') return null;
      return on({
        type: 'ask',
        ask: { id, text: str(p.text), options: textItems(p.options), allowMultiple: p.allow_multiple === true },
        at: now,
      });
    }
    case 'agent:nudge': {
      const nudgeId = str(p.nudgeId);
      if (nudgeId === '') return null;
      const messages = Array.isArray(p.messages) ? (p.messages as StoredMessage[]) : [];
      return on({ type: 'nudge', nudgeId, headline: str(p.headline), rows: historyRows(messages, 1), at: now });
    }
    default:
      return null;
  }
}
