import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { AgentStack } from '../boot/stack';
import { cardFor } from '../cards/model';
import { setRuntime, detectRuntime } from '../host/runtime';
import { HostTransport } from '../host/transport';
import { settle, TestHost } from '../testing/stand_in';
import { ChatController, FollowupController, type RefusedSend } from './controller';
import { isStreaming } from './types';
import { SessionRegistry } from './registry';

function setup(handlers: ConstructorParameters<typeof TestHost>[0] = {}, stack?: AgentStack) {
  const host = new TestHost({
    'AgentService.SendMessageIn': (id: string) => id,
    'AgentService.SendMessageWithAttachmentsIn': (id: string) => id,
    ...handlers,
  });
  const runtime = detectRuntime({ __hostStandIn: host })!;
  setRuntime(runtime);
  const registry = new SessionRegistry();
  const born: string[] = [];
  const asked: string[] = [];
  const refused: RefusedSend[] = [];
  let now = 100;
  const chat = new ChatController(new HostTransport(runtime, () => now), registry, {
    sessionBorn: (id) => born.push(id),
    asked: (id) => asked.push(id),
    sendRefused: (r) => refused.push(r),
    stackSettled: stack ? () => (stack.waiting() ? stack.settled() : null) : undefined,
    now: () => now++,
  });
  chat.start();
  return { host, registry, chat, born, asked, refused };
}

const page = (messages: unknown[], more: boolean, seq: number) => ({
  id: 's',
  title: 'Stored',
  messages,
  total_count: 100,
  earliest_seq: seq,
  has_more: more,
});

describe('ChatController sending', () => {
  beforeEach(() => vi.restoreAllMocks());

  it('empty text with no files fails', () => {
    const { chat, host } = setup();
    expect(() => chat.send('s', '   ', [])).toThrow('empty message');
    expect(host.calls).toEqual([]);
  });

  it('empty text with two files shows the names joined and sends attachments', async () => {
    const { chat, host, registry } = setup();
    chat.send('s', '', ['/home/u/a.pdf', 'C:\\docs\\b.png']);
    expect(registry.get('s')!.state.messages[0]).toMatchObject({ role: 'user', text: 'a.pdf, b.png' });
    await settle();
    expect(host.calls).toEqual([
      {
        method: 'AgentService.SendMessageWithAttachmentsIn',
        args: [
          's',
          '',
          [
            { path: '/home/u/a.pdf', name: 'a.pdf', mime: '', data: '', size: 0 },
            { path: 'C:\\docs\\b.png', name: 'b.png', mime: '', data: '', size: 0 },
          ],
        ],
      },
    ]);
  });

  it('a send the host refuses is taken back and handed on with its text and files', async () => {
    const { chat, registry, refused } = setup({
      'AgentService.SendMessageWithAttachmentsIn': () => {
        throw new Error('agent is already running');
      },
    });
    registry.apply('s', { type: 'local/user-message', text: 'earlier', at: 1 });
    chat.send('s', ' again ', ['/tmp/a.txt']);
    expect(isStreaming(registry.get('s')!.state)).toBe(true);
    await settle();
    const st = registry.get('s')!.state;
    expect(st.messages.map((r) => r.text)).toEqual(['earlier']);
    expect(st.run).toBeNull();
    expect(refused).toEqual([{ sessionId: 's', text: ' again ', files: ['/tmp/a.txt'], message: 'agent is already running' }]);
  });

  it('a run that fails after it started is not a refusal: its message stays', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    let fail = (_e: Error) => {};
    const { chat, host, registry, refused } = setup({
      'AgentService.SendMessageIn': () => new Promise((_, reject) => (fail = reject)),
    });
    chat.send(null, 'hello', []);
    host.emit('agent:stream:error', { sessionId: 'sess_f', message: 'HTTP 500' });
    fail(new Error('HTTP 500'));
    await settle();
    expect(refused).toEqual([]);
    expect(error).toHaveBeenCalledWith('send failed:', 'HTTP 500');
    const st = registry.get('sess_f')!.state;
    expect(st.messages.map((r) => r.text)).toEqual(['hello']);
    expect(st.run).toMatchObject({ phase: 'failed', error: 'HTTP 500' });
  });

  it('a new conversation the host refuses leaves nothing pending', async () => {
    const { chat, refused } = setup({
      'AgentService.SendMessageIn': () => {
        throw new Error('agent not initialized');
      },
    });
    chat.send(null, 'first words', []);
    await settle();
    expect(chat.pendingSession()).toBeNull();
    expect(refused).toMatchObject([{ sessionId: null, text: 'first words', message: 'agent not initialized' }]);
  });

  it('from the moment of sending a new conversation runs, and a stop reaches its session', async () => {
    const { chat, host, registry } = setup({ 'AgentService.AbortSession': () => true });
    chat.send(null, 'stop me', []);
    expect(isStreaming(chat.pendingSession())).toBe(true);
    expect(() => chat.send(null, 'second', [])).toThrow('a new conversation is still starting');
    expect(chat.stopPending()).toBe(true);
    host.emit('agent:stream:start', { sessionId: 'sess_s' });
    await settle();
    expect(host.calls.filter((c) => c.method === 'AgentService.AbortSession')).toEqual([
      { method: 'AgentService.AbortSession', args: ['sess_s'] },
    ]);
    expect(registry.get('sess_s')!.state.messages.map((r) => r.text)).toEqual(['stop me']);
  });

  it('a stop that reaches the host before the send goes out again with the first event', async () => {
    const answers = [false, true];
    const { chat, host } = setup({ 'AgentService.AbortSession': () => answers.shift() });
    chat.send('s', 'quick', []);
    expect(await chat.stop('s')).toBe(true);
    host.emit('agent:stream:start', { sessionId: 's' });
    host.emit('agent:stream:content', { sessionId: 's', content: 'x' });
    await settle();
    expect(host.calls.filter((c) => c.method === 'AgentService.AbortSession')).toHaveLength(2);
  });

  it.each([
    ['agent:stream:retry', { attempt: 1, message: 'HTTP 500' }],
    ['agent:stream:error', { message: 'HTTP 401' }],
    ['agent:compaction', { phase: 'start' }],
    ['agent:ask:question', { id: 'q1', text: 'Which chapter?' }],
    ['agent:stream:tool', { id: 'c1', name: 'user_get' }],
    ['agent:stream:complete', {}],
  ])('%s as the first event shows the new conversation with its message', (event, payload) => {
    const { chat, host, registry } = setup();
    chat.send(null, 'hi there', []);
    host.emit(event, { sessionId: 'sess_1', ...payload });
    expect(chat.pendingSession()).toBeNull();
    expect(registry.active()).toBe('sess_1');
    expect(registry.get('sess_1')!.state.messages[0]).toMatchObject({ role: 'user', text: 'hi there' });
  });

  it('a question asked before any answer keeps the question on the tool row and reloads the list', () => {
    const { chat, host, registry, asked } = setup();
    chat.send(null, 'quiz me', []);
    const sid = { sessionId: 'sess_q' };
    host.emit('agent:stream:start', sid);
    host.emit('agent:stream:tool', { ...sid, id: 'c1', name: 'ask_followup_question', input: '{"question":"Which?"}' });
    host.emit('agent:ask:question', { ...sid, id: 'sess_q:q1', text: 'Which?' });
    const rows = registry.get('sess_q')!.state.messages;
    expect(rows.map((r) => [r.role, r.ask?.text ?? r.text])).toEqual([
      ['user', 'quiz me'],
      ['tool', 'Which?'],
    ]);
    expect(asked).toEqual(['sess_q']);
  });

  it('a failed tool is marked live and in a reopened conversation alike', async () => {
    const failure = 'Error: platform: HTTP 500';
    const { chat, host, registry } = setup({
      'ChatHistoryService.LoadSession': () =>
        page(
          [
            { role: 'assistant', content: '', tool_calls: [{ id: 'c1', name: 'user_get', input: '{}' }] },
            { role: 'tool', tool_call_id: 'c1', content: failure },
            { role: 'assistant', content: '', tool_calls: [{ id: 'c2', name: 'user_get', input: '{}' }] },
            { role: 'tool', tool_call_id: 'c2', content: '{"id":1}' },
          ],
          false,
          1,
        ),
    });
    host.emit('agent:stream:tool', { sessionId: 'live', id: 'c1', name: 'user_get' });
    host.emit('agent:stream:tool:done', { sessionId: 'live', id: 'c1', result: failure, failed: true });
    host.emit('agent:stream:tool', { sessionId: 'live', id: 'c2', name: 'user_get' });
    host.emit('agent:stream:tool:done', { sessionId: 'live', id: 'c2', result: '{"id":1}' });
    await chat.loadNewest('stored');
    for (const id of ['live', 'stored']) {
      expect(registry.get(id)!.state.messages.map((r) => r.tool?.failed === true)).toEqual([true, false]);
    }
  });

  it('a new conversation binds the pending message to its first run event', async () => {
    const { chat, host, registry, born } = setup();
    expect(chat.send(null, ' hello ', [])).toBeNull();
    const shown = chat.pendingSession();
    expect(shown?.messages).toMatchObject([{ role: 'user', text: 'hello' }]);
    expect(chat.pendingSession()).toBe(shown);
    host.emit('agent:stream:start', { sessionId: 'sess_new' });
    expect(chat.pendingSession()).toBeNull();
    expect(registry.active()).toBe('sess_new');
    expect(registry.get('sess_new')!.state.messages).toMatchObject([{ role: 'user', text: 'hello', at: 100 }]);
    expect(born).toEqual(['sess_new']);
    await settle();
    expect(chat.hasPending()).toBe(false);
  });

  it('the first turn of a new conversation is drawn live, in the order the host emits it', async () => {
    // A store asked for the page while the turn runs answers with what it
    // has written so far, which is nothing: its rows wait in the write queue.
    // The answer arrives after the first step's tool events.
    let answerLoad = () => {};
    const { chat, host, registry } = setup({
      'ChatHistoryService.LoadSession': () =>
        new Promise((resolve) => (answerLoad = () => resolve(page([], false, -1)))),
    });
    const note = readFileSync(join(__dirname, '../../testdata/tool_results/note_create.json'), 'utf8');
    chat.send(null, '把有丝分裂整理成笔记', []);
    const sid = { sessionId: 'sess_1' };
    const context = { ...sid, usedTokens: 10, maxTokens: 128000, actual: false };
    host.emit('agent:stream:start', sid);
    host.emit('agent:context', context);
    host.emit('agent:stream:reasoning', { ...sid, delta: 'a note' });
    host.emit('agent:stream:tool', { ...sid, id: 'call_1', name: 'note_create', input: '{"title":"Mitosis & me"}' });
    host.emit('agent:stream:tool:done', { ...sid, id: 'call_1', result: note });
    answerLoad();
    await settle();
    host.emit('agent:stream:start', sid);
    host.emit('agent:context', context);
    host.emit('agent:stream:content', { ...sid, content: 'OK.' });
    host.emit('agent:stream:complete', sid);
    host.emit('agent:context', context);
    await settle();
    const rows = registry.get('sess_1')!.state.messages;
    expect(rows.map((r) => [r.role, r.tool?.name ?? r.text])).toEqual([
      ['user', '把有丝分裂整理成笔记'],
      ['tool', 'note_create'],
      ['assistant', 'OK.'],
    ]);
    expect(cardFor(rows[1].tool!.name, rows[1].tool!.result, rows[1].tool!.input)).toMatchObject({
      kind: 'note',
      id: '0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b',
    });
  });

  it('a reminder between the send and the first event does not take the message', () => {
    const { chat, host, registry } = setup();
    chat.send(null, 'my question', []);
    host.emit('agent:nudge', { sessionId: 'sess_coach', nudgeId: 'n1', messages: [{ role: 'assistant', content: 'study!' }] });
    host.emit('agent:context', { sessionId: 'sess_coach', usedTokens: 1, maxTokens: 2 });
    expect(registry.get('sess_coach')!.state.messages.map((r) => r.text)).toEqual(['study!']);
    expect(registry.active()).toBeNull();
    host.emit('agent:stream:token-less', { sessionId: 'ignored' });
    host.emit('agent:stream:content', { sessionId: 'sess_mine', content: 'Hi' });
    expect(registry.active()).toBe('sess_mine');
    expect(registry.get('sess_mine')!.state.messages.map((r) => r.text)).toEqual(['my question']);
  });

  it('sign-out stops hearing and forgets the pending message; sign-in hears again', () => {
    const { chat, host, registry } = setup();
    chat.send(null, 'pending', []);
    chat.signOut();
    host.emit('agent:stream:start', { sessionId: 's1' });
    expect(registry.get('s1')).toBeUndefined();
    chat.signIn();
    host.emit('agent:stream:start', { sessionId: 's1' });
    expect(registry.get('s1')!.state.messages).toEqual([]);
    expect(registry.active()).toBeNull();
  });
});

describe('ChatController while the agent stack starts', () => {
  const sends = (host: TestHost) => host.calls.filter((c) => c.method === 'AgentService.SendMessageIn');

  it('shows a send at once and hands it to the host once the stack has started, whichever way it ended', async () => {
    for (const ok of [true, false]) {
      const stack = new AgentStack();
      const { chat, host, registry } = setup({}, stack);
      chat.send('s', 'early');
      expect(registry.get('s')!.state.messages[0]).toMatchObject({ role: 'user', text: 'early' });
      expect(isStreaming(registry.get('s')!.state)).toBe(true);
      await settle();
      expect(sends(host)).toEqual([]);
      stack.answered(ok);
      await settle();
      expect(sends(host).map((c) => c.args)).toEqual([['s', 'early']]);
    }
  });

  it('drops a send still waiting when the user signs out', async () => {
    const stack = new AgentStack();
    const { chat, host } = setup({}, stack);
    chat.send(null, 'from the old account');
    chat.signOut();
    chat.signIn();
    stack.answered(true);
    await settle();
    expect(sends(host)).toEqual([]);
  });

  it('sends at once once the stack is up', async () => {
    const stack = new AgentStack();
    stack.heard(true);
    const { chat, host } = setup({}, stack);
    chat.send('s', 'now');
    expect(sends(host)).toHaveLength(1);
  });
});

describe('AgentStack', () => {
  it('readers read once per start: the answer after the event adds nothing, a later event is a new start', () => {
    const stack = new AgentStack();
    expect(stack.waiting()).toBe(true);
    stack.heard(true);
    stack.answered(true);
    expect([stack.state(), stack.generation()]).toEqual(['up', 1]);
    stack.heard(true);
    expect(stack.generation()).toBe(2);
    stack.wait();
    stack.answered(false);
    expect([stack.state(), stack.generation()]).toEqual(['failed', 3]);
  });
});

describe('ChatController history', () => {
  it('loadNewest numbers from 1 and takes the title, head and sequence', async () => {
    const { chat, host, registry } = setup({
      'ChatHistoryService.LoadSession': () => page([{ role: 'user', content: 'a' }, { role: 'assistant', content: 'b' }], true, 41),
    });
    await chat.loadNewest('s');
    expect(host.calls[0]).toEqual({ method: 'ChatHistoryService.LoadSession', args: ['s', 60, 0] });
    const st = registry.get('s')!.state;
    expect(st.messages.map((r) => r.id)).toEqual([1, 2]);
    expect(st.meta.title).toBe('Stored');
    expect(st.loaded).toEqual({ head: false, tail: true, earliestSeq: 41 });
  });

  it('loadOlder puts the page below every held row', async () => {
    const pages = [
      page([{ role: 'user', content: 'new1' }, { role: 'assistant', content: 'new2' }], true, 41),
      page(
        [
          { role: 'user', content: 'old1' },
          { role: 'assistant', content: 'old2', tool_calls: [{ id: 'x', name: 'read', input: null }] },
        ],
        false,
        1,
      ),
    ];
    const { chat, host, registry } = setup({ 'ChatHistoryService.LoadSession': () => pages.shift() });
    await chat.loadNewest('s');
    await chat.loadOlder('s');
    expect(host.calls[1].args).toEqual(['s', 60, 41]);
    const st = registry.get('s')!.state;
    expect(st.messages.map((r) => [r.id, r.text])).toEqual([
      [-2, 'old1'],
      [-1, 'old2'],
      [0, ''],
      [1, 'new1'],
      [2, 'new2'],
    ]);
    expect(st.loaded).toMatchObject({ head: true, earliestSeq: 1 });
  });

  it('an empty older page marks the head loaded', async () => {
    const pages = [page([{ role: 'user', content: 'a' }], true, 5), page([], false, -1)];
    const { chat, registry } = setup({ 'ChatHistoryService.LoadSession': () => pages.shift() });
    await chat.loadNewest('s');
    await chat.loadOlder('s');
    const st = registry.get('s')!.state;
    expect(st.loaded.head).toBe(true);
    expect(st.messages.map((r) => r.text)).toEqual(['a']);
    expect(st.meta.title).toBe('Stored');
  });

  it('hydrateRunning starts a run on each running id; a non-list reply is empty', async () => {
    const { chat, registry } = setup({ 'AgentService.RunningSessionIDs': () => ['a', 'b'] });
    await chat.hydrateRunning();
    expect(registry.all().map((e) => e.state.run?.phase)).toEqual(['streaming', 'streaming']);
    const other = setup({ 'AgentService.RunningSessionIDs': () => null });
    await other.chat.hydrateRunning();
    expect(other.registry.all()).toEqual([]);
  });

  it('a new conversation still binds its message when the running sessions are read before its first event', async () => {
    // The host started the run of the send, and answers the start-up's
    // question for running sessions before the run's first event arrives.
    const { chat, host, registry } = setup({ 'AgentService.RunningSessionIDs': () => ['sess_new', 'known'] });
    host.emit('agent:stream:start', { sessionId: 'known' });
    chat.send(null, 'hello', []);
    await chat.hydrateRunning();
    expect(registry.get('sess_new')).toBeUndefined();
    host.emit('agent:stream:start', { sessionId: 'sess_new' });
    expect(chat.pendingSession()).toBeNull();
    expect(registry.active()).toBe('sess_new');
    expect(registry.get('sess_new')!.state.messages).toMatchObject([{ role: 'user', text: 'hello' }]);
    // With nothing waiting, every running session is marked.
    const other = setup({ 'AgentService.RunningSessionIDs': () => ['a'] });
    await other.chat.hydrateRunning();
    expect(other.registry.get('a')!.state.run?.phase).toBe('streaming');
  });

  it('answer marks the displayed row, then tells the host', async () => {
    const { chat, host, registry } = setup({ 'AgentService.AnswerQuestion': () => null });
    host.emit('agent:ask:question', { sessionId: 's', id: 'q1', text: 'Which?' });
    registry.setActive('s');
    await chat.answer('q1', 'B');
    expect(registry.get('s')!.state.messages[0].ask!.answer).toBe('B');
    expect(host.calls.at(-1)).toEqual({ method: 'AgentService.AnswerQuestion', args: ['q1', 'B'] });
  });
});

describe('FollowupController', () => {
  it('opens, sends, reports a failed send as a run error and ignores events after close', async () => {
    const { host, registry } = setup({
      'AgentService.FollowupStart': () => 'fu_1',
      'AgentService.FollowupSend': () => {
        throw new Error('agent not initialized');
      },
      'AgentService.FollowupClose': () => {
        throw new Error('ignored');
      },
    });
    const fu = new FollowupController(new HostTransport(detectRuntime({ __hostStandIn: host })!), registry, () => 9);
    expect(await fu.open('quote')).toBe('fu_1');
    fu.send('fu_1', ' why? ');
    await settle();
    const st = registry.get('fu_1')!.state;
    expect(st.messages).toMatchObject([{ role: 'user', text: 'why?' }]);
    expect(st.run).toMatchObject({ phase: 'failed', error: 'agent not initialized' });
    fu.close('fu_1');
    await settle();
    host.emit('agent:stream:start', { sessionId: 'fu_1' });
    expect(registry.get('fu_1')).toBeUndefined();
  });

  it('an empty id from the host opens nothing', async () => {
    const { host, registry } = setup({ 'AgentService.FollowupStart': () => '' });
    const fu = new FollowupController(new HostTransport(detectRuntime({ __hostStandIn: host })!), registry);
    expect(await fu.open('q')).toBeNull();
    expect(registry.all()).toEqual([]);
  });
});
