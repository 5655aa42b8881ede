// ChatController: sending, stopping, answering and loading history on top of
// the host transport, and the intake that applies host events to the
// registry. FollowupController: the same for the temporary follow-up
// conversations, which never reach the history list.
import type { SessionDetail } from '../host/records';
import { baseName, errorText } from '../host/transport';
import { historyRows } from './history_rows';
import type { SessionRegistry } from './registry';
import { SessionReducer } from './reducer';
import { type Action, emptySession, type SessionAction, type SessionState } from './types';

export const PAGE_SIZE = 60;

// What the controllers need of the host transport.
export interface ChatHost {
  subscribe(onAction: (action: SessionAction) => void): () => void;
  send(sessionId: string | null, text: string, files: readonly string[]): string | null;
  loadPage(sessionId: string, size: number, before: number): Promise<SessionDetail>;
  answer(askId: string, text: string): Promise<void>;
  abort(sessionId: string): Promise<boolean>;
  runningSessions(): Promise<string[]>;
  followupStart(quote: string): Promise<string>;
  followupSend(id: string, text: string): Promise<void>;
  followupClose(id: string): Promise<void>;
}

export interface ChatHooks {
  // A session the page had not seen got its first event.
  sessionBorn?(sessionId: string): void;
  // A run ended, completed or failed; the host has stored its rows by then.
  runEnded?(sessionId: string): void;
  now?(): number;
}

// The first event of a new conversation is one of these; a reminder, a
// context figure or a compaction notice for another unknown session (the
// study coach's, say) must not take the message the user just sent.
const BINDS_PENDING: ReadonlySet<Action['type']> = new Set([
  'run/start',
  'run/token',
  'run/thinking',
  'run/tool-start',
  'run/error',
  'ask',
]);

interface Pending {
  text: string;
  at: number;
  shown: SessionState;
}

export class ChatController {
  private hearing = true;
  private pending: Pending | null = null;
  private unsubscribe: (() => void) | null = null;
  private readonly now: () => number;

  constructor(
    private readonly host: ChatHost,
    readonly registry: SessionRegistry,
    private readonly hooks: ChatHooks = {},
  ) {
    this.now = hooks.now ?? Date.now;
  }

  // Subscribes once; later calls do nothing.
  start(): void {
    if (!this.unsubscribe) this.unsubscribe = this.host.subscribe((a) => this.intake(a));
  }

  dispose(): void {
    this.unsubscribe?.();
    this.unsubscribe = null;
  }

  hasPending(): boolean {
    return this.pending !== null;
  }

  // The message of a new conversation whose first event has not come yet, as
  // the transcript shows it meanwhile; the same object until it changes.
  pendingSession(): SessionState | null {
    return this.pending?.shown ?? null;
  }

  private setPending(pending: { text: string; at: number } | null): void {
    if (pending === null && this.pending === null) return;
    this.pending = pending && {
      ...pending,
      shown: SessionReducer(emptySession(''), { type: 'local/user-message', ...pending }),
    };
    // The displayed conversation changes although no session did.
    this.registry.notify({ kind: 'active' });
  }

  intake({ sessionId, action }: SessionAction): void {
    if (!this.hearing) return;
    const reg = this.registry;
    if (reg.dropped(sessionId)) return;
    const created = !reg.get(sessionId);
    // The conversation the user just started is drawn from its events alone:
    // the page holds it from its first row, and the host's stored copy lags
    // behind (rows are written in batches), so loading it would wipe the rows
    // already drawn.
    if (created && this.pending && reg.active() === null && BINDS_PENDING.has(action.type)) {
      const { text, at } = this.pending;
      this.setPending(null);
      reg.apply(sessionId, { type: 'local/user-message', text, at });
      reg.setActive(sessionId);
    }
    reg.apply(sessionId, action);
    if (created) this.hooks.sessionBorn?.(sessionId);
    if (action.type === 'run/end' || action.type === 'run/error') this.hooks.runEnded?.(sessionId);
  }

  send(sessionId: string | null, text: string, files: readonly string[] = []): string | null {
    const trimmed = text.trim();
    if (trimmed === '' && files.length === 0) throw new Error('empty message');
    const rowText = trimmed !== '' ? trimmed : files.map(baseName).join(', ');
    const at = this.now();
    if (sessionId) {
      this.registry.apply(sessionId, { type: 'local/user-message', text: rowText, at });
    } else {
      this.setPending({ text: rowText, at });
    }
    try {
      return this.host.send(sessionId, trimmed, files);
    } catch (e) {
      if (!sessionId) this.setPending(null);
      throw e;
    }
  }

  async loadNewest(sessionId: string): Promise<void> {
    const detail = await this.host.loadPage(sessionId, PAGE_SIZE, 0);
    this.registry.apply(sessionId, {
      type: 'load/rows',
      rows: historyRows(detail?.messages ?? [], 1),
      title: typeof detail?.title === 'string' ? detail.title : '',
      head: detail?.has_more !== true,
      earliestSeq: seqOf(detail),
    });
  }

  async loadOlder(sessionId: string): Promise<void> {
    const before = this.registry.get(sessionId)?.state.loaded.earliestSeq ?? -1;
    const detail = await this.host.loadPage(sessionId, PAGE_SIZE, before);
    const messages = detail?.messages ?? [];
    const state = this.registry.get(sessionId)?.state;
    if (messages.length === 0) {
      this.registry.apply(sessionId, {
        type: 'load/rows',
        rows: state?.messages ?? [],
        title: state?.meta.title ?? '',
        head: true,
      });
      return;
    }
    const held = state?.messages ?? [];
    const smallest = held.length ? Math.min(...held.map((r) => r.id)) : 1;
    // Numbered so that the newest of them sits right below the smallest id held.
    const rows = historyRows(messages, 0);
    const shift = rows.length ? smallest - 1 - rows[rows.length - 1].id : 0;
    this.registry.apply(sessionId, {
      type: 'load/older',
      rows: rows.map((r) => ({ ...r, id: r.id + shift })),
      head: detail.has_more !== true,
      earliestSeq: seqOf(detail),
    });
  }

  async answer(askId: string, text: string): Promise<void> {
    const active = this.registry.active();
    if (active) this.registry.apply(active, { type: 'local/answer', askId, answer: text });
    await this.host.answer(askId, text);
  }

  stop(sessionId: string): Promise<boolean> {
    return this.host.abort(sessionId);
  }

  async hydrateRunning(): Promise<void> {
    const ids = await this.host.runningSessions();
    for (const id of ids) this.registry.apply(id, { type: 'run/start', sid: id, at: this.now() });
  }

  signOut(): void {
    this.hearing = false;
    this.setPending(null);
  }

  signIn(): void {
    this.hearing = true;
    this.setPending(null);
  }
}

function seqOf(detail: SessionDetail | null | undefined): number | undefined {
  const seq = detail?.earliest_seq;
  return typeof seq === 'number' && Number.isFinite(seq) ? seq : undefined;
}

export class FollowupController {
  constructor(
    private readonly host: ChatHost,
    private readonly registry: SessionRegistry,
    private readonly now: () => number = Date.now,
  ) {}

  async open(quote: string): Promise<string | null> {
    const id = await this.host.followupStart(quote);
    if (typeof id !== 'string' || id === '') return null;
    this.registry.ensure(id);
    return id;
  }

  send(id: string, text: string): void {
    const trimmed = text.trim();
    if (trimmed === '') return;
    this.registry.apply(id, { type: 'local/user-message', text: trimmed, at: this.now() });
    this.host
      .followupSend(id, text)
      .catch((e) => this.registry.apply(id, { type: 'run/error', message: errorText(e) }));
  }

  stop(id: string): Promise<boolean> {
    return this.host.abort(id);
  }

  close(id: string): void {
    if (id === '') return;
    this.registry.drop(id);
    this.host.followupClose(id).catch(() => {});
  }
}
