import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { fail, launchBrowser, openSettled, PageUnderTest, serveDist, signedInHost, type Handler, type StaticServer, within } from './harness';

let browser: Browser;
let server: StaticServer;

beforeAll(async () => {
  [browser, server] = await Promise.all([launchBrowser(), serveDist()]);
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

// Start-up is checked in a context of its own, as the program starts it.
const FRESH = { fresh: true };

async function opened(handlers: Record<string, Handler>, options: { clock?: boolean; fresh?: boolean } = {}) {
  return PageUnderTest.open(browser, server, { handlers, ...options });
}

describe('start-up', () => {
  const BOOT_ONLY = ['ConfigService.GetConfig'];
  const cases: {
    name: string;
    host: Record<string, Handler>;
    signedIn: boolean;
    pill?: string;
    note: string;
    calls?: string[];
    called?: string[];
  }[] = [
    {
      name: 'config error',
      host: signedInHost({ 'ConfigService.GetConfig': fail('disk full') }),
      signedIn: false,
      note: '读取配置失败：disk full',
      calls: BOOT_ONLY,
    },
    {
      name: 'null config',
      host: signedInHost({ 'ConfigService.GetConfig': () => null }),
      signedIn: false,
      note: '没有可用的配置',
      calls: BOOT_ONLY,
    },
    {
      name: 'token with an empty server calls nothing more',
      host: signedInHost({ 'ConfigService.GetConfig': () => ({ auth_token: 'opaque', server_url: '' }) }),
      signedIn: false,
      note: '未登录',
      calls: BOOT_ONLY,
    },
    {
      name: 'AutoInitMCP error',
      host: signedInHost({ 'AgentService.AutoInitMCP': fail('expired') }),
      signedIn: false,
      note: '自动登录失败：expired',
      calls: ['ConfigService.GetConfig', 'AgentService.AutoInitMCP'],
    },
    {
      name: 'BootstrapLLM error still lists sessions and running ones',
      host: signedInHost({ 'AgentService.BootstrapLLM': fail('no key') }),
      signedIn: true,
      pill: '模型未就绪',
      note: '模型未就绪：no key',
      called: ['ChatHistoryService.ListSessions', 'AgentService.RunningSessionIDs', 'AgentService.GetRole'],
    },
    {
      name: 'list error',
      host: signedInHost({ 'ChatHistoryService.ListSessions': fail('locked') }),
      signedIn: true,
      pill: '就绪',
      note: '会话列表读取失败：locked',
      called: ['AgentService.BootstrapLLM', 'AgentService.RunningSessionIDs'],
    },
    {
      name: 'everything works',
      host: signedInHost(),
      signedIn: true,
      pill: '就绪',
      note: '',
    },
  ];

  it.each(cases)('$name', async (c) => {
    const t = await opened(c.host, FRESH);
    await within(t, async () => {
      if (c.signedIn) {
        await t.page.getByTestId('main').waitFor();
        await expect.poll(() => t.text('pill')).toBe(c.pill);
        expect(await t.text('phase')).toBe(c.pill);
        expect(await t.text('note')).toBe(c.note);
      } else {
        await t.page.getByTestId('signin').waitFor();
        expect(await t.text('signin-note')).toBe(c.note);
      }
      if (c.calls) expect([...new Set(t.methods())].sort()).toEqual([...c.calls].sort());
      for (const m of c.called ?? []) expect(t.methods()).toContain(m);
      expect(t.console.filter((l) => l.includes('opaque'))).toEqual([]);
    });
  });

  it('lists sessions once at start-up', async () => {
    const t = await opened(signedInHost(), { clock: true });
    await within(t, async () => {
      await t.page.getByTestId('main').waitFor();
      await t.page.clock.runFor(10_000);
      expect(await t.page.getByTestId('session-list').innerText()).toContain('First');
      expect(t.count('ChatHistoryService.ListSessions')).toBe(1);
    });
  });

  it('reads and shows the list while the model stack starts', async () => {
    let asked = () => {};
    const listAsked = new Promise<void>((resolve) => (asked = resolve));
    let started = () => {};
    const stackUp = new Promise<void>((resolve) => (started = resolve));
    const t = await opened(
      signedInHost({
        'ChatHistoryService.ListSessions': () => {
          asked();
          return [{ id: 's1', title: 'First', updated_at: '2026-12-14 09:00' }];
        },
        // Starts only once the list was asked for: a list read after the
        // stack would never come.
        'AgentService.BootstrapLLM': async () => {
          await listAsked;
          await stackUp;
          return null;
        },
      }),
      FRESH,
    );
    await within(t, async () => {
      await expect.poll(() => t.count('ChatHistoryService.ListSessions')).toBe(1);
      // The main view and the list are there before the stack is.
      await t.page.getByTestId('main').waitFor();
      await expect.poll(() => t.page.getByTestId('session-list').innerText()).toContain('First');
      expect(await t.text('pill')).toBe('正在恢复上一次会话…');
      started();
      await expect.poll(() => t.text('pill')).toBe('就绪');
      // Frames and tasks, not time: what the stack's answer would start has run.
      await openSettled(t);
      expect(t.count('ChatHistoryService.ListSessions')).toBe(1);
    });
  });

  it('lists again a conversation born while the first listing was on its way', async () => {
    const base = signedInHost();
    const stored = [{ id: 's1', title: 'First', updated_at: '2026-12-14 09:00' }];
    let answer = () => {};
    const answered = new Promise<void>((resolve) => (answer = resolve));
    const t = await opened({
      ...base,
      'ChatHistoryService.ListSessions': async () => {
        const rows = [...stored];
        if (rows.length === 1) await answered;
        return rows;
      },
    }, FRESH);
    await within(t, async () => {
      await expect.poll(() => t.count('ChatHistoryService.ListSessions')).toBe(1);
      stored.unshift({ id: 's9', title: 'Born during start-up', updated_at: '2026-12-14 09:05' });
      await t.emit('agent:stream:start', { sessionId: 's9' });
      answer();
      await t.page.getByTestId('main').waitFor();
      await t.page.locator('[data-session-id=s9]').waitFor();
      expect(await t.page.getByTestId('session-list').innerText()).toContain('First');
      expect(t.count('ChatHistoryService.ListSessions')).toBe(2);
    });
  });
});

describe('interface language at start-up', () => {
  it('an English setting translates the shown texts and the document language', async () => {
    const base = signedInHost();
    const record = (base['ConfigService.GetConfig'] as () => Record<string, unknown>)();
    const t = await opened({ ...base, 'ConfigService.GetConfig': () => ({ ...record, lang: 'en-GB' }) }, FRESH);
    await within(t, async () => {
      await t.page.getByTestId('main').waitFor();
      await expect.poll(() => t.text('pill')).toBe('Ready');
      expect(await t.text('phase')).toBe('Ready');
      expect(await t.page.evaluate(() => document.documentElement.lang)).toBe('en');
      expect(await t.text('new-conversation')).toBe('+ New conversation');
    });
  });
});

describe('without a backend', () => {
  it('marks the title, warns, and refuses to sign in', async () => {
    const t = await PageUnderTest.open(browser, server, { standIn: false });
    await within(t, async () => {
      await t.page.getByTestId('no-backend').waitFor();
      expect(await t.page.title()).toBe('ZENDRO Agent · no backend');
      expect(t.console).toContain('warning: 没有后端：这个页面没有运行在桌面端里。');
      await t.page.locator('input[name=username]').fill('amy');
      await t.page.locator('input[name=password]').fill('pw');
      await t.page.getByRole('button', { name: '登录', exact: true }).click();
      expect(await t.text('signin-error')).toBe('登录失败：没有后端：登录需要桌面端');
    });
  });
});

async function showRunningSession(t: PageUnderTest) {
  await t.page.getByTestId('main').waitFor();
  await t.page.locator('[data-session-id=s1]').click();
  await t.page.getByTestId('title').waitFor();
  await t.emit('agent:stream:start', { sessionId: 's1' });
  await t.emit('agent:stream:content', { sessionId: 's1', content: 'abc' });
  await expect.poll(() => t.text('live-text')).toBe('abc');
}

describe('signing out and in', () => {
  it('drops the events of a run after sign-out and hears again after sign-in', async () => {
    const host = signedInHost({
      'AgentService.Login': () => ({ token: 'new-opaque', username: 'amy', email: 'a@test', role: 'student', isAdmin: false }),
    });
    const t = await opened(host);
    await within(t, async () => {
      await showRunningSession(t);
      await t.page.getByTestId('open-settings').click();
      await t.page.getByTestId('tab-account').click();
      t.page.once('dialog', (d) => void d.accept());
      await t.page.getByTestId('sign-out').click();
      await t.page.getByTestId('signin').waitFor();
      const save = t.calls.filter((c) => c.method === 'ConfigService.SaveConfig').at(-1)!;
      expect(save.args[0]).toMatchObject({ auth_token: '', username: '', email: '', is_admin: false, secret_key_kept: 'x' });
      const lists = t.count('ChatHistoryService.ListSessions');
      await t.emit('agent:stream:content', { sessionId: 's1', content: 'def' });
      await t.emit('agent:stream:start', { sessionId: 's2' });
      expect(t.count('ChatHistoryService.ListSessions')).toBe(lists);

      await t.page.locator('input[name=username]').fill('amy');
      await t.page.locator('input[name=password]').fill('pw');
      await t.page.getByRole('button', { name: '登录', exact: true }).click();
      await t.page.getByTestId('main').waitFor();
      const saved = t.calls.filter((c) => c.method === 'ConfigService.SaveConfig').at(-1)!;
      expect(saved.args[0]).toMatchObject({ auth_token: 'new-opaque', server_url: 'https://platform.test/api' });
      await t.page.locator('[data-session-id=s1]').click();
      await t.page.getByTestId('title').waitFor();
      expect(await t.page.getByTestId('live').count()).toBe(0);
      await t.emit('agent:stream:content', { sessionId: 's1', content: 'ghi' });
      await expect.poll(() => t.text('live-text')).toBe('ghi');
    });
  });
});

describe('visibility', () => {
  it('"ui:visibility" without visible counts as visible', async () => {
    const t = await opened(signedInHost());
    await within(t, async () => {
      await t.page.getByTestId('main').waitFor();
      const quiesced = () => t.page.evaluate(() => document.documentElement.getAttribute('data-quiesced'));
      await t.emit('ui:visibility', { visible: false });
      expect(await quiesced()).toBe('1');
      await t.emit('ui:visibility', {});
      expect(await quiesced()).toBeNull();
      await t.emit('ui:visibility', { visible: false });
      await t.emit('ui:visibility', { visible: 'no' });
      expect(await quiesced()).toBeNull();
    });
  });

  it('a hidden window freezes the live text, which catches up when shown', async () => {
    const t = await opened(signedInHost());
    await within(t, async () => {
      await showRunningSession(t);
      await t.emit('ui:visibility', { visible: false });
      await t.emit('agent:stream:content', { sessionId: 's1', content: 'def' });
      await t.emit('agent:stream:reasoning', { sessionId: 's1', delta: 'hmm' });
      expect(await t.text('live-text')).toBe('abc');
      expect(await t.page.getByTestId('live-thinking').count()).toBe(0);
      await t.emit('ui:visibility', { visible: true });
      await expect.poll(() => t.text('live-text')).toBe('abcdef');
    });
  });
});

describe('update watcher', () => {
  it('a deferred version is not offered again; a skipped one is reported', async () => {
    let latest = '2.0.0';
    const t = await opened(
      signedInHost({
        'AgentService.CheckForUpdate': () => ({ hasUpdate: true, latestVersion: latest, currentVersion: '1.0.0' }),
        'AgentService.DismissUpdate': () => null,
      }),
      { clock: true },
    );
    await within(t, async () => {
      await t.page.getByTestId('update-dialog').waitFor();
      expect(t.calls.find((c) => c.method === 'AgentService.CheckForUpdate')!.args).toEqual([false]);
      await t.page.getByTestId('update-later').click();
      await t.page.clock.runFor(3_600_000);
      await expect.poll(() => t.count('AgentService.CheckForUpdate')).toBe(2);
      expect(await t.page.getByTestId('update-dialog').count()).toBe(0);

      latest = '2.1.0';
      await t.page.clock.runFor(3_600_000);
      await t.page.getByTestId('update-dialog').waitFor();
      await t.page.getByTestId('update-skip').click();
      await expect.poll(() => t.calls.filter((c) => c.method === 'AgentService.DismissUpdate').map((c) => c.args)).toEqual([['2.1.0']]);
      expect(await t.page.getByTestId('update-dialog').count()).toBe(0);
    });
  });

  it('no check while the displayed run streams; the next tick checks', async () => {
    const t = await opened(signedInHost(), { clock: true });
    await within(t, async () => {
      await showRunningSession(t);
      const before = t.count('AgentService.CheckForUpdate');
      await t.page.clock.runFor(3_600_000);
      expect(t.count('AgentService.CheckForUpdate')).toBe(before);
      await t.emit('agent:stream:complete', { sessionId: 's1' });
      await t.page.clock.runFor(3_600_000);
      await expect.poll(() => t.count('AgentService.CheckForUpdate')).toBe(before + 1);
    });
  });
});

describe('Escape', () => {
  it('stops the displayed run once', async () => {
    let answer = true;
    const t = await opened(signedInHost({ 'AgentService.AbortSession': () => answer }));
    await within(t, async () => {
      await showRunningSession(t);
      await t.page.keyboard.press('Escape');
      await expect.poll(() => t.text('stop')).toBe('停止中…');
      await t.page.keyboard.press('Escape');
      expect(t.calls.filter((c) => c.method === 'AgentService.AbortSession').map((c) => c.args)).toEqual([['s1']]);
      await t.emit('agent:stream:complete', { sessionId: 's1' });
      await t.page.getByTestId('send').waitFor();
      answer = false;
      await t.emit('agent:stream:start', { sessionId: 's1' });
      await t.page.keyboard.press('Escape');
      await expect.poll(() => t.text('stop')).toBe('停止（中断当前任务）');
    });
  });
});

describe('transcript list harness', () => {
  it('renders the synthetic session and reports its time', async () => {
    const t = await PageUnderTest.open(browser, server, { standIn: false, path: 'gate.html?rows=300&tokens=500' });
    await within(t, async () => {
      const result = await t.page.waitForFunction(() => (window as any).__gateResult);
      expect(await result.jsonValue()).toMatchObject({ rows: 300, tokens: 500 });
      expect(await t.page.locator('.row').count()).toBe(300);
      expect((await t.page.locator('.live__text').innerText()).length).toBe('token '.length * 500 - 1);
    });
  });
});

describe('a new conversation', () => {
  it('draws the first turn live and lists the conversation when the turn ends', async () => {
    // The host's list holds a session only once its rows are stored, which is
    // before it announces the end of the turn.
    let stored: unknown[] = [];
    const host = signedInHost({
      'ChatHistoryService.ListSessions': () => stored,
      'ChatHistoryService.LoadSession': (id: string) => ({ id, title: '', messages: [], total_count: 0, earliest_seq: -1, has_more: false }),
      'AgentService.SendMessageIn': () => null,
    });
    const t = await opened(host, { clock: true });
    try {
      await t.page.getByTestId('main').waitFor();
      await expect.poll(() => t.text('history-empty')).toBe('还没有对话');
      await t.page.clock.runFor(10_000);
      await t.page.getByTestId('composer').fill('把有丝分裂整理成笔记');
      await t.page.getByTestId('send').click();
      await expect.poll(() => t.page.getByTestId('row').allInnerTexts()).toEqual([
        expect.stringContaining('把有丝分裂整理成笔记'),
      ]);

      const note = readFileSync(join(import.meta.dirname, '..', 'testdata', 'tool_results', 'note_create.json'), 'utf8');
      const sid = { sessionId: 'sess_1' };
      const context = { ...sid, usedTokens: 10, maxTokens: 128000, actual: false };
      await t.emit('agent:stream:start', sid);
      await t.emit('agent:context', context);
      await t.emit('agent:stream:reasoning', { ...sid, delta: 'a note' });
      await t.emit('agent:stream:tool', { ...sid, id: 'call_1', name: 'note_create', input: '{"title":"Mitosis & me"}' });
      await t.emit('agent:stream:tool:done', { ...sid, id: 'call_1', result: note });
      await t.emit('agent:stream:start', sid);
      await t.emit('agent:context', context);
      await t.emit('agent:stream:content', { ...sid, content: 'OK.' });
      await t.page.getByRole('button', { name: '打开笔记' }).waitFor();
      expect(await t.page.getByTestId('row').first().innerText()).toContain('把有丝分裂整理成笔记');

      stored = [{ id: 'sess_1', title: '把有丝分裂整理成笔记', updated_at: '2026-12-14 09:01' }];
      await t.emit('agent:stream:complete', sid);
      await expect.poll(() => t.page.locator('[data-session-id=sess_1]').count()).toBe(1);
      // Icons are drawn by the page, not taken from an emoji font.
      for (const where of ['[data-session-id=sess_1]', '[data-testid=attach]', '[data-testid=open-knowledge]', '.card__title'])
        expect(await t.page.locator(`${where} svg.icon path`).count(), where).toBeGreaterThan(0);
      const rows = await t.page.getByTestId('row').allInnerTexts();
      expect(rows).toHaveLength(3);
      expect(rows[0]).toContain('把有丝分裂整理成笔记');
      expect(rows[2]).toContain('OK.');
    } finally {
      await t.close();
    }
  });
});
