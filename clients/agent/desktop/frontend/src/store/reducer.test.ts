import { describe, expect, it } from 'vitest';
import { FeedEvent } from './feed';
import { RUN_FAILURE_PREFIX, SessionReducer } from './reducer';
import { textSince } from './text_pieces';
import { type Action, emptySession, type SessionState } from './types';

const S = 'sess_1';

function run(actions: Action[], from: SessionState = emptySession(S)): SessionState {
  return actions.reduce(SessionReducer, from);
}

// Host events through FeedEvent, then the reducer, as the intake does.
function feed(events: [string, Record<string, unknown>][], from: SessionState = emptySession(S)): SessionState {
  let state = from;
  let now = 1000;
  for (const [name, payload] of events) {
    const mapped = FeedEvent(name, { sessionId: S, ...payload }, now++);
    if (mapped) state = SessionReducer(state, mapped.action);
  }
  return state;
}

const nudge = (nudgeId: string) =>
  [
    'agent:nudge',
    {
      nudgeId,
      headline: 'h',
      messages: [
        { role: 'assistant', content: '', tool_calls: [{ id: `nudge_${nudgeId}`, name: 'study_nudge', input: null }] },
        { role: 'tool', content: '{"nudgeId":"x"}', tool_call_id: `nudge_${nudgeId}` },
        { role: 'assistant', content: 'time to study' },
      ],
    },
  ] as [string, Record<string, unknown>];

describe('SessionReducer with host events', () => {
  it('a duplicate tool start makes one row', () => {
    const s = feed([
      ['agent:stream:start', {}],
      ['agent:stream:tool', { id: 't1', name: 'read', input: '{}' }],
      ['agent:stream:tool', { id: 't1', name: 'read', input: '{}' }],
    ]);
    expect(s.messages.filter((r) => r.tool?.id === 't1')).toHaveLength(1);
    expect(s.messages[0].tool).toMatchObject({ pending: true, name: 'read' });
  });

  it('tool start settles the live answer into a row before the tool row', () => {
    const s = feed([
      ['agent:stream:start', {}],
      ['agent:stream:reasoning', { delta: 'think' }],
      ['agent:stream:content', { content: 'Hel' }],
      ['agent:stream:content', { content: 'lo' }],
      ['agent:stream:tool', { id: 't1', name: 'read', input: '{}' }],
      ['agent:stream:tool:done', { id: 't1', result: 'ok' }],
    ]);
    expect(s.messages.map((r) => [r.id, r.role, r.text, r.thinking])).toEqual([
      [1, 'assistant', 'Hello', 'think'],
      [2, 'tool', 'ok', undefined],
    ]);
    expect(s.messages[1].tool).toMatchObject({ result: 'ok', pending: false });
    expect(s.run).toMatchObject({ phase: 'streaming', buffer: '', thinking: '' });
  });

  it('tool done for an unknown id appends a tool row with an empty name', () => {
    const s = feed([['agent:stream:tool:done', { id: 'zz', result: 'r' }]]);
    expect(s.messages).toHaveLength(1);
    expect(s.messages[0]).toMatchObject({ role: 'tool', text: 'r' });
    expect(s.messages[0].tool).toEqual({ id: 'zz', name: '', input: '', result: 'r', pending: false, unsettled: false });
  });

  it('complete without a run changes nothing', () => {
    const before = emptySession(S);
    expect(feed([['agent:stream:complete', {}]], before)).toBe(before);
  });

  it('complete settles the answer, ends the run and stamps the update time', () => {
    const s = feed([
      ['agent:stream:start', {}],
      ['agent:stream:content', { content: 'done' }],
      ['agent:stream:complete', {}],
    ]);
    expect(s.run).toBeNull();
    expect(s.messages).toMatchObject([{ role: 'assistant', text: 'done', at: 1002 }]);
    expect(s.meta.updatedAt).toBe(1002);
  });

  it('blank live text settles into no row', () => {
    const s = feed([
      ['agent:stream:start', {}],
      ['agent:stream:content', { content: '  \n' }],
      ['agent:stream:complete', {}],
    ]);
    expect(s.messages).toEqual([]);
  });

  it('an error keeps the partial answer in view; the next start streams again', () => {
    let s = feed([
      ['agent:stream:start', {}],
      ['agent:stream:content', { content: 'part' }],
      ['agent:stream:error', { message: 'boom' }],
    ]);
    expect(s.run).toMatchObject({ phase: 'failed', error: 'boom', buffer: 'part' });
    s = feed([['agent:stream:retry', { attempt: 2, message: 'again' }], ['agent:stream:start', {}]], s);
    expect(s.run).toMatchObject({ phase: 'streaming' });
    expect(s.run!.retry).toBeUndefined();
  });

  it("keeps the answer's pieces making up its buffer as it grows, settles and starts again", () => {
    const piecesText = (st: SessionState) => (st.run ? textSince(st.run.pieces ?? null, null) : null);
    let s = emptySession(S);
    const steps: [string, Record<string, unknown>][] = [
      ['agent:stream:start', {}],
      ['agent:stream:content', { content: 'Hel' }],
      ['agent:stream:content', { content: '' }],
      ['agent:stream:content', { content: 'lo ' }],
      ['agent:stream:tool', { id: 't1', name: 'read', input: '{}' }],
      ['agent:stream:content', { content: 'after' }],
      ['agent:stream:retry', { attempt: 2, message: 'again' }],
      ['agent:stream:content', { content: 'anew' }],
      ['agent:stream:error', { message: 'boom' }],
      ['agent:stream:start', {}],
      ['agent:stream:content', { content: 'next' }],
    ];
    for (const step of steps) {
      s = feed([step], s);
      expect(piecesText(s), step[0]).toBe(s.run!.buffer);
    }
    expect(s.run!.buffer).toBe('next');
  });

  it('keeps no pieces for an answer that was not built from them', () => {
    const s = run([{ type: 'run/token', chunk: 'more' }], { ...emptySession(S), run: { phase: 'streaming', buffer: 'some ', thinking: '' } });
    expect(s.run!.buffer).toBe('some more');
    expect(s.run!.pieces).toBeUndefined();
  });

  // The host keeps neither a reply cut off and sent again in full, nor the
  // text of a failed run: the next reply's text must not be added to it.
  it.each([
    [
      'a reply cut off and sent again in full',
      [
        ['agent:stream:start', {}],
        ['agent:stream:reasoning', { delta: 'hmm' }],
        ['agent:stream:content', { content: 'Partial' }],
        ['agent:stream:retry', { attempt: 1, message: 'unexpected EOF' }],
      ],
    ],
    [
      'a failed run, then the next turn',
      [
        ['agent:stream:start', {}],
        ['agent:stream:reasoning', { delta: 'hmm' }],
        ['agent:stream:content', { content: 'Partial' }],
        ['agent:stream:error', { message: 'bad gateway' }],
      ],
    ],
  ] as [string, [string, Record<string, unknown>][]][])('after %s the next reply shows once', (_, before) => {
    const s = feed([
      ...before,
      ['agent:stream:start', {}],
      ['agent:stream:reasoning', { delta: 'think' }],
      ['agent:stream:content', { content: 'Partial answer, whole.' }],
      ['agent:stream:complete', {}],
    ]);
    expect(s.messages.filter((r) => !r.text.startsWith(RUN_FAILURE_PREFIX)).map((r) => [r.role, r.text, r.thinking])).toEqual([
      ['assistant', 'Partial answer, whole.', 'think'],
    ]);
    expect(s.run).toBeNull();
  });

  it('the next message after a failed run ends it: the failed text does not show below the message', () => {
    let s = feed([
      ['agent:stream:start', {}],
      ['agent:stream:content', { content: 'Partial' }],
      ['agent:stream:error', { message: 'bad gateway' }],
    ]);
    s = run([{ type: 'local/user-message', text: 'try again', at: 5 }], s);
    expect(s.run).toBeNull();
    // The failure stays as the row the host stored for it, above the message.
    expect(s.messages.map((r) => [r.role, r.text])).toEqual([
      ['assistant', `${RUN_FAILURE_PREFIX}bad gateway`],
      ['user', 'try again'],
    ]);
    // The next turn after a failure also leaves the failure's row behind.
    const next = feed(
      [['agent:stream:start', {}]],
      feed([
        ['agent:stream:start', {}],
        ['agent:stream:error', { message: 'timeout' }],
      ]),
    );
    expect(next.messages.map((r) => r.text)).toEqual([`${RUN_FAILURE_PREFIX}timeout`]);
    expect(next.run).toMatchObject({ phase: 'streaming', buffer: '' });
    // A run still streaming is left as it is.
    const streaming = feed([
      ['agent:stream:start', {}],
      ['agent:stream:content', { content: 'Live' }],
    ]);
    expect(run([{ type: 'local/user-message', text: 'more', at: 5 }], streaming).run).toMatchObject({
      phase: 'streaming',
      buffer: 'Live',
    });
  });

  it('a seen reminder adds nothing; the 65th pushes the oldest id out', () => {
    let s = feed([nudge('n1')]);
    // The empty assistant row that carries the call shows as its tool row.
    expect(s.messages.map((r) => [r.id, r.role, r.at])).toEqual([
      [1, 'tool', 1000],
      [2, 'assistant', 1000],
    ]);
    expect(s.messages[0].tool).toMatchObject({ name: 'study_nudge', result: '{"nudgeId":"x"}' });
    expect(feed([nudge('n1')], s)).toBe(s);
    for (let i = 2; i <= 65; i++) s = feed([nudge(`n${i}`)], s);
    expect(s.seenNotices).toHaveLength(64);
    expect(s.seenNotices[0]).toBe('n2');
    expect(s.seenNotices).not.toContain('n1');
    expect(feed([nudge('n1')], s).messages.length).toBe(s.messages.length + 2);
  });

  it('a question attaches to the pending ask_followup_question row, once', () => {
    let s = feed([
      ['agent:stream:start', {}],
      ['agent:stream:tool', { id: 'q1', name: 'ask_followup_question', input: '{}' }],
    ]);
    const ask = ['agent:ask:question', { id: 'a1', text: 'Which?', options: ['A', 7, 'B'], allow_multiple: 'yes' }] as [
      string,
      Record<string, unknown>,
    ];
    s = feed([ask, ask], s);
    expect(s.messages).toHaveLength(1);
    expect(s.messages[0].ask).toEqual({ id: 'a1', text: 'Which?', options: ['A', 'B'], allowMultiple: false });
    s = SessionReducer(s, { type: 'local/answer', askId: 'a1', answer: 'A' });
    expect(s.messages[0].ask!.answer).toBe('A');
  });

  it('a question with no tool row before it gets an assistant row', () => {
    const s = feed([['agent:ask:question', { id: 'a2', text: 'Sure?', allow_multiple: true }]]);
    expect(s.messages[0]).toMatchObject({ role: 'assistant', text: '', ask: { id: 'a2', allowMultiple: true } });
  });

  it('context and compaction', () => {
    const s = feed([
      ['agent:context', { usedTokens: 10, maxTokens: 'x', actual: 'true' }],
      ['agent:compaction', { phase: 'end', detail: 'd' }],
    ]);
    expect(s.usage).toEqual({ usedTokens: 10, maxTokens: 0, actual: false });
  });
});

describe('FeedEvent', () => {
  const cases: [string, Record<string, unknown>, unknown][] = [
    ['agent:stream:start', { sessionId: '' }, null],
    ['agent:stream:start', {}, null],
    ['agent:unknown', { sessionId: S }, null],
    ['agent:stream:tool', { sessionId: S, id: '' }, null],
    ['agent:stream:tool:done', { sessionId: S }, null],
    ['agent:ask:question', { sessionId: S, id: '' }, null],
    ['agent:nudge', { sessionId: S, nudgeId: '' }, null],
    ['agent:stream:retry', { sessionId: S, attempt: 0, message: 'm' }, { type: 'run/retry', attempt: 1, message: 'm' }],
    ['agent:stream:retry', { sessionId: S }, { type: 'run/retry', attempt: 1, message: '' }],
    ['agent:stream:retry', { sessionId: S, attempt: 3 }, { type: 'run/retry', attempt: 3, message: '' }],
    [
      'agent:context',
      { sessionId: S, usedTokens: 5, maxTokens: 100, actual: 'true' },
      { type: 'context', usage: { usedTokens: 5, maxTokens: 100, actual: false } },
    ],
    [
      'agent:context',
      { sessionId: S, usedTokens: Infinity, maxTokens: 100, actual: true },
      { type: 'context', usage: { usedTokens: 0, maxTokens: 100, actual: true } },
    ],
    ['agent:compaction', { sessionId: S, phase: 'other' }, { type: 'compaction', phase: 'start', detail: '' }],
    ['agent:stream:content', { sessionId: S, content: 42 }, { type: 'run/token', chunk: '' }],
    ['agent:stream:error', { sessionId: S, message: 'x' }, { type: 'run/error', message: 'x' }],
  ];
  it.each(cases)('%s %j', (name, payload, want) => {
    const got = FeedEvent(name, payload, 7);
    expect(got === null ? null : got.action).toEqual(want);
    if (got) expect(got.sessionId).toBe(S);
  });

  it('ignores payloads that are not objects', () => {
    expect(FeedEvent('agent:stream:start', null, 0)).toBeNull();
    expect(FeedEvent('agent:stream:start', 'sess', 0)).toBeNull();
  });
});

describe('local actions', () => {
  it('a user message is trimmed; blank adds nothing', () => {
    const s = run([
      { type: 'local/user-message', text: '  hi  ', at: 5 },
      { type: 'local/user-message', text: '   ', at: 6 },
    ]);
    expect(s.messages).toEqual([{ id: 1, role: 'user', text: 'hi', at: 5 }]);
  });

  it('an answer for an unknown ask changes nothing', () => {
    const s = emptySession(S);
    expect(SessionReducer(s, { type: 'local/answer', askId: 'nope', answer: 'x' })).toBe(s);
  });

  it('load/rows keeps the title when none is given, and the live run', () => {
    let s = run([{ type: 'load/rows', rows: [], title: 'T', head: false, earliestSeq: 9 }]);
    s = run(
      [
        { type: 'run/token', chunk: 'live' },
        { type: 'load/rows', rows: [{ id: 1, role: 'user', text: 'u', at: 0 }], title: '', head: true },
      ],
      s,
    );
    expect(s.meta.title).toBe('T');
    expect(s.loaded).toEqual({ head: true, tail: true, earliestSeq: 9 });
    expect(s.run!.buffer).toBe('live');
  });

  it('rows read again keep the objects held for them while unchanged', () => {
    const held = run([
      {
        type: 'load/rows',
        rows: [
          { id: 1, role: 'user', text: 'u', at: 0 },
          { id: 2, role: 'assistant', text: 'a', at: 0 },
        ],
        title: '',
        head: true,
      },
    ]);
    const again = run(
      [
        {
          type: 'load/rows',
          rows: [
            { id: 1, role: 'user', text: 'u', at: 0 },
            { id: 2, role: 'assistant', text: 'a, edited', at: 0 },
            { id: 3, role: 'user', text: 'new', at: 0 },
          ],
          title: '',
          head: true,
        },
      ],
      held,
    );
    expect(again.messages[0]).toBe(held.messages[0]);
    expect(again.messages.slice(1)).toEqual([
      { id: 2, role: 'assistant', text: 'a, edited', at: 0 },
      { id: 3, role: 'user', text: 'new', at: 0 },
    ]);
  });

  it('new rows take the id above the largest', () => {
    const s = run([
      { type: 'load/rows', rows: [{ id: 40, role: 'user', text: 'u', at: 0 }], title: '', head: true },
      { type: 'local/user-message', text: 'next', at: 1 },
    ]);
    expect(s.messages.map((r) => r.id)).toEqual([40, 41]);
  });
});
