// The conversation store under load: streamed answer tokens through FeedEvent
// into one session, and an eviction pass over many idle sessions.
import { bench, describe } from 'vitest';
import { FeedEvent } from '../src/store/feed';
import { estimateBytes, SessionRegistry } from '../src/store/registry';
import { emptySession, type Row, type SessionState } from '../src/store/types';

const SESSION = 'sess_bench';

// Token texts of 100 to 512 bytes, fixed by a small generator so every run
// streams the same answer.
function tokens(count: number): string[] {
  let seed = 12345;
  const out: string[] = [];
  for (let i = 0; i < count; i++) {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    out.push('x'.repeat(100 + (seed % 413)));
  }
  return out;
}

const TOKENS = tokens(10_000);

function stream(registry: SessionRegistry, chunks: readonly string[]) {
  let now = 1;
  for (const content of chunks) {
    const mapped = FeedEvent('agent:stream:content', { sessionId: SESSION, content }, now++)!;
    registry.apply(mapped.sessionId, mapped.action);
  }
}

function started(): SessionRegistry {
  const registry = new SessionRegistry();
  registry.apply(SESSION, { type: 'run/start', sid: SESSION, at: 0 });
  return registry;
}

describe('token events through FeedEvent into one session', () => {
  bench('10,000 events of 100-512 bytes', () => stream(started(), TOKENS), { iterations: 30 });

  // Each answer of 10,000 events timed in ten slices of 1,000: equal slices
  // mean no per-event cost grows with the answer's length.
  const slices: number[][] = Array.from({ length: 10 }, () => []);
  bench(
    '10,000 events, timed per 1,000',
    () => {
      const registry = started();
      for (let k = 0; k < 10; k++) {
        const t0 = performance.now();
        stream(registry, TOKENS.slice(k * 1000, (k + 1) * 1000));
        slices[k].push(performance.now() - t0);
      }
    },
    {
      iterations: 30,
      teardown: () => {
        const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
        console.log(
          'median ms per 1,000 events, slice 1..10:',
          slices.map((xs) => median(xs).toFixed(3)).join(' '),
        );
      },
    },
  );
});

describe('eviction', () => {
  const rows = (salt: number): Row[] =>
    Array.from({ length: 200 }, (_, i) => ({
      id: i + 1,
      role: i % 2 ? 'assistant' : 'user',
      text: `word${salt} `.repeat(40),
      at: 0,
    }));
  const STATES: SessionState[] = Array.from({ length: 500 }, (_, i) => ({
    ...emptySession(`s${i}`),
    messages: rows(i),
  }));
  const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

  // The pass as it runs after an entry is created: the sizes of unchanged
  // entries are known, the idle ones are sorted by last use and removed until
  // half the total is left. Only the pass is timed.
  const passes: number[] = [];
  bench(
    'eviction pass over 500 sessions of 200 rows (sizes known)',
    () => {
      const registry = new SessionRegistry({ budgetBytes: Number.MAX_SAFE_INTEGER });
      for (const state of STATES) registry.ensure(state.meta.id, state);
      (registry as unknown as { budgetBytes: number }).budgetBytes = Math.floor(registry.bytes() / 2);
      const t0 = performance.now();
      registry.evictToBudget();
      passes.push(performance.now() - t0);
    },
    { iterations: 50, teardown: () => console.log('median ms per eviction pass (sizes known):', median(passes).toFixed(3)) },
  );

  // The first pass over states never sized before: every row of 500 sessions
  // is counted.
  const sizings: number[] = [];
  bench(
    'sizing 500 sessions of 200 rows from scratch',
    () => {
      const fresh = STATES.map((state) => ({ ...state }));
      const t0 = performance.now();
      let total = 0;
      for (const state of fresh) total += estimateBytes(state);
      sizings.push(performance.now() - t0);
      if (total <= 0) throw new Error('no size');
    },
    { iterations: 50, teardown: () => console.log('median ms sizing 500 x 200 rows:', median(sizings).toFixed(3)) },
  );
});
