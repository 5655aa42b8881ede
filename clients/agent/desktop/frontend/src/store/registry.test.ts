import { describe, expect, it } from 'vitest';
import { estimateBytes, SessionRegistry } from './registry';
import { emptySession, type Row } from './types';

const rows = (n: number, text = 'x'.repeat(50)): Row[] =>
  Array.from({ length: n }, (_, i) => ({ id: i + 1, role: 'assistant', text, at: 0 }));

function loaded(reg: SessionRegistry, id: string, n: number) {
  reg.ensure(id).apply({ type: 'load/rows', rows: rows(n), title: '', head: true });
}

describe('estimateBytes', () => {
  it('counts two bytes a code unit and 96 a row', () => {
    const s = emptySession('ab');
    s.meta.title = 'T';
    s.messages = [
      { id: 1, role: 'tool', text: 'r', at: 0, tool: { id: 't', name: 'nm', input: 'in', result: 'r', pending: false, unsettled: false } },
      { id: 2, role: 'assistant', text: '', at: 0, thinking: 'th', ask: { id: 'a', text: 'q', options: ['x', 'yz'], allowMultiple: false } },
    ];
    s.run = { phase: 'streaming', buffer: 'bb', thinking: 't' };
    // id 2 + title 1 + row1 (text 1, name 2, input 2, result 1) + row2 (thinking 2, ask 1+1+3) + run 3
    expect(estimateBytes(s)).toBe((2 + 1 + 6 + 7 + 3) * 2 + 2 * 96);
  });
});

describe('SessionRegistry eviction', () => {
  it('keeps the running and the displayed entry and removes idle ones, oldest use first', () => {
    const perSession = estimateBytes({ ...emptySession('s1'), messages: rows(10) });
    const reg = new SessionRegistry({ budgetBytes: perSession * 3 + 10 });
    loaded(reg, 's1', 10);
    loaded(reg, 's2', 10);
    loaded(reg, 's3', 10);
    reg.apply('s1', { type: 'run/start', sid: 's1', at: 0 }); // running, used first
    reg.setActive('s2');
    reg.get('s3')!.apply({ type: 'local/scroll', scrollTop: 1, atTail: true });
    // The estimate is taken when an entry is created, not on every action.
    loaded(reg, 's4', 10);
    expect(reg.all()).toHaveLength(4);
    reg.ensure('s5'); // over budget: s3 is the idle entry used longest ago
    expect(reg.all().map((e) => e.id).sort()).toEqual(['s1', 's2', 's4', 's5']);
    reg.get('s5')!.apply({ type: 'load/rows', rows: rows(10), title: '', head: true });
    reg.ensure('s6');
    expect(reg.all().map((e) => e.id).sort()).toEqual(['s1', 's2', 's5', 's6']);
  });

  it('a failed run counts as a run; the entry just created is never the victim', () => {
    const reg = new SessionRegistry({ budgetBytes: 1 });
    reg.apply('a', { type: 'run/error', message: 'x' });
    reg.ensure('b');
    expect(reg.get('a')).toBeDefined();
    expect(reg.get('b')).toBeDefined();
    reg.ensure('c');
    expect(reg.get('b')).toBeUndefined();
    expect(reg.get('c')).toBeDefined();
  });

  it('an eviction pass over 500 sessions of 200 rows keeps the budget', () => {
    const per = estimateBytes({ ...emptySession('s0'), messages: rows(200) });
    const reg = new SessionRegistry({ budgetBytes: per * 100 });
    for (let i = 0; i < 500; i++) loaded(reg, `s${i}`, 200);
    expect(reg.bytes()).toBeLessThanOrEqual(per * 100 + per);
  });
});

describe('SessionRegistry bookkeeping', () => {
  it('drop ignores later actions until reset and clears the displayed id', () => {
    const reg = new SessionRegistry();
    reg.ensure('fu_1');
    reg.setActive('fu_1');
    reg.drop('fu_1');
    expect(reg.active()).toBeNull();
    reg.apply('fu_1', { type: 'run/start', sid: 'fu_1', at: 0 });
    expect(reg.get('fu_1')).toBeUndefined();
    expect(reg.dropped('fu_1')).toBe(true);
    reg.reset();
    expect(reg.dropped('fu_1')).toBe(false);
  });

  it('observers hear additions, state changes and the displayed id', () => {
    const reg = new SessionRegistry();
    const heard: string[] = [];
    const off = reg.subscribe((c) => heard.push(c.kind));
    reg.apply('s', { type: 'run/start', sid: 's', at: 0 });
    reg.setActive('s');
    reg.apply('s', { type: 'compaction', phase: 'start', detail: '' }); // no change: not heard
    off();
    reg.reset();
    expect(heard).toEqual(['entries', 'entry', 'active']);
  });

  it('stamps lastUsed from one counter across entries', () => {
    const reg = new SessionRegistry();
    const a = reg.ensure('a');
    const b = reg.ensure('b');
    a.apply({ type: 'local/user-message', text: 'x', at: 0 });
    expect(a.lastUsed).toBeGreaterThan(b.lastUsed);
  });
});
