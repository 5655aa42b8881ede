// SessionRegistry: every conversation the page has seen, one entry per
// session id, held in memory within a budget. Entries that are neither shown
// nor running are evicted least recently used first; the host's transcript is
// the record, so an evicted session is simply loaded again when reopened.
import { SessionReducer } from './reducer';
import { type Action, emptySession, type SessionState } from './types';

export const BUDGET_BYTES = 268_435_456; // 256 MiB

// Strings are UTF-16 in the page: two bytes a code unit, plus a fixed cost per
// row for the objects around the texts.
const ROW_OVERHEAD = 96;

// States are never changed in place, so an estimate stays valid for as long
// as its state object lives.
const estimates = new WeakMap<SessionState, number>();

export function estimateBytes(state: SessionState): number {
  const known = estimates.get(state);
  if (known !== undefined) return known;
  const bytes = computeBytes(state);
  estimates.set(state, bytes);
  return bytes;
}

function computeBytes(state: SessionState): number {
  let units = state.meta.title.length + state.meta.id.length;
  for (const row of state.messages) {
    units += row.text.length + (row.thinking?.length ?? 0);
    if (row.ask) units += row.ask.text.length + row.ask.id.length + row.ask.options.join('').length;
    if (row.tool) units += row.tool.name.length + row.tool.input.length + row.tool.result.length;
  }
  if (state.run) units += state.run.buffer.length + state.run.thinking.length;
  return units * 2 + state.messages.length * ROW_OVERHEAD;
}

export interface Entry {
  readonly id: string;
  readonly state: SessionState;
  readonly lastUsed: number;
  apply(action: Action): void;
}

// What changed: the set of entries, one entry's state, or the displayed id.
export type Change = { kind: 'entries' } | { kind: 'entry'; id: string } | { kind: 'active' };

class RegistryEntry implements Entry {
  state: SessionState;
  lastUsed = 0;
  constructor(
    readonly id: string,
    initial: SessionState,
    private readonly owner: SessionRegistry,
  ) {
    this.state = initial;
  }
  apply(action: Action): void {
    this.lastUsed = this.owner.tick();
    const next = SessionReducer(this.state, action);
    if (next === this.state) return;
    this.state = next;
    this.owner.notify({ kind: 'entry', id: this.id });
  }
}

export class SessionRegistry {
  readonly budgetBytes: number;
  private readonly entries = new Map<string, RegistryEntry>();
  private readonly droppedIds = new Set<string>();
  private activeId: string | null = null;
  private counter = 0;
  private readonly listeners = new Set<(change: Change) => void>();

  constructor(options: { budgetBytes?: number } = {}) {
    this.budgetBytes = options.budgetBytes ?? BUDGET_BYTES;
  }

  // Observers hear every change; the returned function removes the observer.
  subscribe(listener: (change: Change) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  notify(change: Change): void {
    for (const l of [...this.listeners]) l(change);
  }

  tick(): number {
    return ++this.counter;
  }

  ensure(id: string, initial?: SessionState): Entry {
    const found = this.entries.get(id);
    if (found) return found;
    const entry = new RegistryEntry(id, initial ?? emptySession(id), this);
    entry.lastUsed = this.tick();
    this.entries.set(id, entry);
    this.evictToBudget(id);
    this.notify({ kind: 'entries' });
    return entry;
  }

  get(id: string): Entry | undefined {
    return this.entries.get(id);
  }

  // The same as get; observers that need to follow additions and removals
  // subscribe and look again on an 'entries' change.
  entryOf(id: string): Entry | undefined {
    return this.get(id);
  }

  apply(id: string, action: Action): void {
    if (this.droppedIds.has(id)) return;
    this.ensure(id).apply(action);
  }

  all(): Entry[] {
    return [...this.entries.values()];
  }

  drop(id: string): void {
    this.droppedIds.add(id);
    this.entries.delete(id);
    if (this.activeId === id) {
      this.activeId = null;
      this.notify({ kind: 'active' });
    }
    this.notify({ kind: 'entries' });
  }

  dropped(id: string): boolean {
    return this.droppedIds.has(id);
  }

  active(): string | null {
    return this.activeId;
  }

  setActive(id: string | null): void {
    if (this.activeId === id) return;
    this.activeId = id;
    this.notify({ kind: 'active' });
  }

  reset(): void {
    this.entries.clear();
    this.droppedIds.clear();
    this.activeId = null;
    this.notify({ kind: 'active' });
    this.notify({ kind: 'entries' });
  }

  bytes(): number {
    let total = 0;
    for (const e of this.entries.values()) total += estimateBytes(e.state);
    return total;
  }

  // Removes idle entries, least recently used first, until the estimate is
  // within the budget. The displayed entry and any entry with a run (a failed
  // run included) are kept whatever the cost, and so is the entry just
  // created, which the caller is about to use.
  evictToBudget(keep?: string): void {
    let total = this.bytes();
    if (total <= this.budgetBytes) return;
    const candidates = [...this.entries.values()]
      .filter((e) => e.id !== this.activeId && e.id !== keep && e.state.run === null)
      .sort((a, b) => a.lastUsed - b.lastUsed);
    for (const e of candidates) {
      if (total <= this.budgetBytes) break;
      total -= estimateBytes(e.state);
      this.entries.delete(e.id);
    }
  }
}
