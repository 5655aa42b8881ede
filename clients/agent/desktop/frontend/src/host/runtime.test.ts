import { describe, expect, it } from 'vitest';
import { detectRuntime, HostError, invoke, setRuntime } from './runtime';
import { AgentService, ChatHistoryService } from './bindings.gen';
import methods from './methods.json';

// The desktop window as the page sees it: a document whose relay cancels
// every "zendro:host" event and forwards its text.
function fakeWebKit() {
  const posted: Record<string, unknown>[] = [];
  const document = new EventTarget();
  document.addEventListener('zendro:host', (e) => {
    e.preventDefault();
    const detail = (e as CustomEvent).detail;
    if (typeof detail === 'string') posted.push(JSON.parse(detail));
  });
  const win: Record<string, any> = {
    document,
    CustomEvent,
    __hostStandIn: { call: () => Promise.reject(new Error('the window wins')), on: () => () => {} },
  };
  return { win, posted, host: () => win.__zendroHost };
}

describe('runtime detection', () => {
  it('prefers the desktop window, then the stand-in, else none', () => {
    expect(detectRuntime(fakeWebKit().win)!.kind).toBe('webkit');
    expect(detectRuntime({ __hostStandIn: { call: async () => 1, on: () => () => {} } })!.kind).toBe('stand-in');
    expect(detectRuntime({})).toBeNull();
    // A document nobody relays from is no desktop window.
    expect(detectRuntime({ document: new EventTarget(), CustomEvent })).toBeNull();
  });

  it('without a runtime every call fails with "no backend"', async () => {
    setRuntime(null);
    await expect(invoke(1, 'AgentService.GetRole', [])).rejects.toThrow('no backend');
  });
});

describe('WebKit runtime', () => {
  it('posts calls with method id and name, and settles them from the shell', async () => {
    const { win, posted, host } = fakeWebKit();
    setRuntime(detectRuntime(win));
    const ok = ChatHistoryService.LoadSession('s', 60, 0);
    const bad = AgentService.AbortSession('x');
    const entry = methods.services[1].methods.find((m) => m.name === 'LoadSession')!;
    expect(posted[0]).toEqual({ kind: 'call', callId: 1, methodId: entry.id, method: 'ChatHistoryService.LoadSession', args: ['s', 60, 0] });
    host().reject(2, 'agent not initialized');
    host().resolve(1, { id: 's' });
    await expect(ok).resolves.toEqual({ id: 's' });
    await expect(bad).rejects.toEqual(new HostError('agent not initialized'));
  });

  it('fetches a long answer from the page\'s own origin, and fails the call when it is not there', async () => {
    const { win, host } = fakeWebKit();
    const asked: string[] = [];
    win.fetch = async (url: string) => {
      asked.push(url);
      return url === '/_answers/1'
        ? new Response('[{"id":"s1","title":"第1次"}]', { status: 200 })
        : new Response('not found', { status: 404 });
    };
    setRuntime(detectRuntime(win));
    const listed = ChatHistoryService.ListSessions();
    const lost = ChatHistoryService.ListSessions();
    host().fetchAnswer(1);
    host().fetchAnswer(2);
    host().fetchAnswer(3); // no such call: nothing is fetched
    await expect(listed).resolves.toEqual([{ id: 's1', title: '第1次' }]);
    await expect(lost).rejects.toEqual(new HostError('answer 2: 404'));
    expect(asked).toEqual(['/_answers/1', '/_answers/2']);
  });

  it('hands events as {data} and returns a remover', () => {
    const { win, host } = fakeWebKit();
    const runtime = detectRuntime(win)!;
    const got: unknown[] = [];
    const off = runtime.on('ui:visibility', (e) => got.push(e));
    host().emit('ui:visibility', { visible: false });
    off();
    host().emit('ui:visibility', { visible: true });
    expect(got).toEqual([{ data: { visible: false } }]);
  });

  it('opens the file dialog and keeps only texts', async () => {
    const { win, posted, host } = fakeWebKit();
    const runtime = detectRuntime(win)!;
    const picked = runtime.openFileDialog({ title: 't', multiple: true, directories: false, filters: [] });
    expect(posted[0]).toMatchObject({ kind: 'dialog', options: { title: 't' } });
    host().resolve(1, ['/a', 3, '/b']);
    await expect(picked).resolves.toEqual(['/a', '/b']);
  });

  it('hands a file to save and reads back the path or a cancel', async () => {
    const { win, posted, host } = fakeWebKit();
    const runtime = detectRuntime(win)!;
    const saved = runtime.saveFile('memories.json', '{"facts":[]}');
    expect(posted[0]).toMatchObject({ kind: 'save', name: 'memories.json', content: '{"facts":[]}' });
    host().resolve(1, '/home/u/memories.json');
    await expect(saved).resolves.toBe('/home/u/memories.json');
    const cancelled = runtime.saveFile('a.json', '');
    host().resolve(2, null);
    await expect(cancelled).resolves.toBeNull();
  });
});

describe('method table', () => {
  it('ids are unique 32-bit numbers', () => {
    const ids = methods.services.flatMap((s) => s.methods.map((m) => m.id));
    expect(new Set(ids).size).toBe(ids.length);
    for (const id of ids) expect(id >>> 0).toBe(id);
  });
});
