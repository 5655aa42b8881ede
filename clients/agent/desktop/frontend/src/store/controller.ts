// ChatController: sending, stopping, answering and loading history on top of
// the host transport, and the intake that applies host events to the
// registry. FollowupController: the same for the temporary follow-up
// conversations, which never reach the history list.
import type { SessionDetail } from '../host/records';
import { baseName, errorText } from '../host/transport';
import { historyRows } from './history_rows';
import type { SessionRegistry } from './registry';
import { SessionReducer } from './reducer';
import { type Action, emptySession, isStreaming, type SessionAction, type SessionState } from './types';

export const PAGE_SIZE = 60;

// What the controllers need of the host transport.
export interface ChatHost {
  subscribe(onAction: (action: SessionAction) => void): () => void;
  // Starts the run; settles when the host's call ends, after the run.
  send(sessionId: string | null, text: string, files: readonly string[]): Promise<unknown>;
  loadPage(sessionId: string, size: number, before: number): Promise<SessionDetail>;
  answer(askId: string, text: string): Promise<void>;
  abort(sessionId: string): Promise<boolean>;
  runningSessions(): Promise<string[]>;
  followupStart(quote: string): Promise<string>;
  followupSend(id: string, text: string): Promise<void>;
  followupClose(id: string): Promise<void>;
}

// A send the host refused before any of it ran, with what was sent.
export interface RefusedSend {
  sessionId: string | null;
  text: string;
  files: string[];
  message: string;
}

export interface ChatHooks {
  // A session the page had not seen got its first event.
  sessionBorn?(sessionId: string): void;
  // A run ended, completed or failed; the host has stored its rows by then.
  runEnded?(sessionId: string): void;
  // A run waits for the user's answer; the host has stored its rows by then.
  asked?(sessionId: string): void;
  // The host refused a send: its row is gone from the transcript.
  sendRefused?(refused: RefusedSend): void;
  // While the agent stack starts, what settles when it has: a send waits for
  // it (the host would refuse it before). Null when nothing is to be waited for.
  stackSettled?(): Promise<void> | null;
  now?(): number;
}

// Events that come from no run the user started: reminders and context
// figures (the study coach's session, a restored session) must not take the
// message of a new conversation. Any other first event of a session the page
// has not seen is its run's, whatever the run met first (a retry, an error,
// a compaction, a question).
const BINDS_NOTHING: ReadonlySet<Action['type']> = new Set(['context', 'nudge']);

interface Pending {
  text: string;
  at: number;
  shown: SessionState;
  // The user stopped it before the host named its session.
  stop: boolean;
}

export class ChatController {
  private hearing = true;
  // Moves on at each sign-in and sign-out: sends still waiting for the stack
  // from before are dropped.
  private epoch = 0;
  private pending: Pending | null = null;
  // Sessions with a send of which no event has come yet, each with a token
  // of that send.
  private readonly unheard = new Map<string, object>();
  // Sessions whose stop goes out with the next event of their run.
  private readonly stopWanted = new Set<string>();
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
    // Running from the moment of sending: the stop button shows and nothing
    // else can be sent until the host names the session or refuses.
    this.pending = pending && {
      ...pending,
      stop: false,
      shown: SessionReducer(SessionReducer(emptySession(''), { type: 'local/user-message', ...pending }), {
        type: 'run/start',
        sid: '',
        at: pending.at,
      }),
    };
    // The displayed conversation changes although no session did.
    this.registry.notify({ kind: 'active' });
  }

  intake({ sessionId, action }: SessionAction): void {
    if (!this.hearing) return;
    const reg = this.registry;
    if (reg.dropped(sessionId)) return;
    const created = !reg.get(sessionId);
    const ofRun = !BINDS_NOTHING.has(action.type);
    // The conversation the user just started is drawn from its events alone:
    // the page holds it from its first row, and the host's stored copy lags
    // behind (rows are written in batches), so loading it would wipe the rows
    // already drawn.
    if (created && ofRun && this.pending && reg.active() === null) this.bindPending(sessionId);
    if (ofRun) {
      this.unheard.delete(sessionId);
      if (this.stopWanted.delete(sessionId)) {
        this.host.abort(sessionId).catch((e) => console.error('stop failed:', errorText(e)));
      }
    }
    reg.apply(sessionId, action);
    if (created) this.hooks.sessionBorn?.(sessionId);
    if (action.type === 'run/end' || action.type === 'run/error') this.hooks.runEnded?.(sessionId);
    if (action.type === 'ask') this.hooks.asked?.(sessionId);
  }

  private bindPending(sessionId: string): void {
    const { text, at, stop } = this.pending!;
    this.setPending(null);
    const reg = this.registry;
    reg.apply(sessionId, { type: 'local/user-message', text, at });
    reg.apply(sessionId, { type: 'run/start', sid: sessionId, at });
    reg.setActive(sessionId);
    if (stop) this.stopWanted.add(sessionId);
  }

  // Stops the new conversation whose session the host has not named yet: the
  // stop goes out with its first event.
  stopPending(): boolean {
    if (!this.pending) return false;
    this.pending.stop = true;
    return true;
  }

  // Shows the message and starts the run. A send the host refuses before
  // anything of it ran (it answers with an error and no event) is taken back
  // and handed to `sendRefused`; a failure of the run itself arrives as its
  // events.
  send(sessionId: string | null, text: string, files: readonly string[] = []): string | null {
    const trimmed = text.trim();
    if (trimmed === '' && files.length === 0) throw new Error('empty message');
    if (!sessionId && this.pending) throw new Error('a new conversation is still starting');
    const rowText = trimmed !== '' ? trimmed : files.map(baseName).join(', ');
    const at = this.now();
    const takeBack = sessionId ? this.showSent(sessionId, rowText, at) : this.showPending(rowText, at);
    const refused = (e: unknown) => {
      const message = errorText(e);
      if (takeBack()) this.hooks.sendRefused?.({ sessionId, text, files: [...files], message });
      else console.error('send failed:', message);
    };
    const go = () => {
      try {
        this.host.send(sessionId, trimmed, files).catch(refused);
      } catch (e) {
        refused(e);
      }
    };
    const waiting = this.hooks.stackSettled?.();
    if (!waiting) {
      go();
      return sessionId;
    }
    // Shown at once as running; it goes out once the stack is there, unless
    // the user signed out meanwhile.
    const epoch = this.epoch;
    void waiting.then(() => {
      if (epoch === this.epoch) go();
    });
    return sessionId;
  }

  // Each gives the undoing of its send, which does nothing (and says so) once
  // an event of the run has come.
  private showSent(sessionId: string, text: string, at: number): () => boolean {
    const reg = this.registry;
    const startsRun = !isStreaming(reg.get(sessionId)?.state);
    reg.apply(sessionId, { type: 'local/user-message', text, at });
    const rows = reg.get(sessionId)?.state.messages ?? [];
    const rowId = rows.length ? rows[rows.length - 1].id : -1;
    if (startsRun) reg.apply(sessionId, { type: 'run/start', sid: sessionId, at });
    const token = {};
    this.unheard.set(sessionId, token);
    return () => {
      if (this.unheard.get(sessionId) !== token) return false;
      this.unheard.delete(sessionId);
      this.stopWanted.delete(sessionId);
      reg.apply(sessionId, { type: 'local/unsent', rowId, dropRun: startsRun });
      return true;
    };
  }

  private showPending(text: string, at: number): () => boolean {
    this.setPending({ text, at });
    const mine = this.pending;
    return () => {
      if (this.pending !== mine) return false;
      this.setPending(null);
      return true;
    };
  }

  // `answered` runs when the host's answer is in, before it is applied.
  async loadNewest(sessionId: string, answered?: () => void): Promise<void> {
    const detail = await this.host.loadPage(sessionId, PAGE_SIZE, 0);
    answered?.();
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

  async stop(sessionId: string): Promise<boolean> {
    if (await this.host.abort(sessionId)) return true;
    // The host may not have taken up the send yet: the stop goes out again
    // with the run's first event.
    if (!this.unheard.has(sessionId)) return false;
    this.stopWanted.add(sessionId);
    return true;
  }

  async hydrateRunning(): Promise<void> {
    const ids = await this.host.runningSessions();
    for (const id of ids) {
      // While a new conversation waits for its first event, a running session
      // the page has not heard of is that conversation's run, whose events
      // have yet to arrive: marked here, its first event would no longer bind
      // the waiting message to it. Its own events announce it.
      if (this.pending && !this.registry.get(id)) continue;
      this.registry.apply(id, { type: 'run/start', sid: id, at: this.now() });
    }
  }

  signOut(): void {
    this.hearing = false;
    this.forgetSends();
  }

  signIn(): void {
    this.hearing = true;
    this.forgetSends();
  }

  private forgetSends(): void {
    this.epoch++;
    this.setPending(null);
    this.unheard.clear();
    this.stopWanted.clear();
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
