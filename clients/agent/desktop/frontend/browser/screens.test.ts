// The main view in Chromium over the host stand-in: the sidebar's lists, the
// transcript's paging and tail following, the composer, the model menu, the
// knowledge base and card actions.
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, openSettled, PageUnderTest, serveDist, signedInHost, type Handler, type StaticServer, within } from './harness';

let browser: Browser;
let server: StaticServer;

beforeAll(async () => {
  [browser, server] = await Promise.all([launchBrowser(), serveDist()]);
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

const sessions = (n: number) =>
  Array.from({ length: n }, (_, i) => ({ id: `s${i + 1}`, title: `Session ${i + 1}`, updated_at: '2026-12-14 09:00' }));

// A stored conversation of `total` messages served in pages, newest last;
// message i (from 1) has sequence number i.
function storedPages(total: number, text = (i: number) => `message ${i}`) {
  return (id: string, size: number, before: number) => {
    const end = before > 0 ? before - 1 : total;
    const start = Math.max(1, end - size + 1);
    const messages = [];
    for (let i = start; i <= end; i++) messages.push({ role: i % 2 ? 'user' : 'assistant', content: text(i) });
    return { id, title: `Session ${id}`, messages, total_count: total, earliest_seq: start, has_more: start > 1 };
  };
}

// fresh: a context of its own, for the tests of what the page stores.
async function opened(overrides: Record<string, Handler> = {}, options: { clock?: boolean; fresh?: boolean } = {}) {
  const t = await PageUnderTest.open(browser, server, { handlers: signedInHost(overrides), ...options });
  await t.page.getByTestId('main').waitFor();
  return t;
}


describe('sidebar', () => {
  it('2,000 sessions build only the rows in view and six either side', async () => {
    const t = await opened({ 'ChatHistoryService.ListSessions': () => sessions(2000) });
    await within(t, async () => {
      const list = t.page.getByTestId('session-list');
      await list.locator('[data-session-id=s1]').waitFor();
      const height = await list.evaluate((el) => el.clientHeight);
      const inView = Math.ceil(height / 32);
      expect(await list.locator('[data-session-id]').count()).toBe(inView + 6);
      await list.evaluate((el) => (el.scrollTop = 32 * 1000));
      await list.locator('[data-session-id=s1001]').waitFor();
      const ids = await list.locator('[data-session-id]').evaluateAll((els) => els.map((e) => e.getAttribute('data-session-id')));
      expect(ids[0]).toBe('s995');
      expect(ids.length).toBeLessThanOrEqual(inView + 13);
      expect(ids).not.toContain('s1');
    });
  });

  it('lists the notes after the first screen, unasked', async () => {
    const t = await opened({
      'AgentService.ListNotes': () => [
        { id: 'n1', title: 'First', syllabusName: 'Biology', chapterName: 'Ch 1', updatedAt: '2026-12-01T00:00:00Z' },
      ],
    });
    await within(t, async () => {
      await expect.poll(() => t.page.getByTestId('toggle-notes').innerText()).toMatch(/笔记\s*1$/);
      await t.page.getByTestId('toggle-notes').click();
      await t.page.locator('[data-note-id=n1]').waitFor();
    });
  });

  it('the notes tree in natural order; a created note opens the notes list', async () => {
    let notes = [
      { id: 'n10', title: 'Tenth', syllabusName: 'Biology', chapterName: 'Ch 10', updatedAt: '2026-12-01T00:00:00Z' },
      { id: 'n2', title: 'Second', syllabusName: 'Biology', chapterName: 'Ch 2', updatedAt: '2026-12-01T00:00:00Z' },
    ];
    const t = await opened({ 'AgentService.ListNotes': () => notes }, { fresh: true });
    await within(t, async () => {
      expect(await t.page.getByTestId('notes-tree').count()).toBe(0);
      notes = [...notes, { id: 'n3', title: 'Third', syllabusName: 'Biology', chapterName: 'Ch 2', updatedAt: '2026-12-09T00:00:00Z' }];
      await t.emit('note:changed', { id: 'n3', action: 'create' });
      await t.page.locator('[data-note-id=n3]').waitFor();
      expect(await t.page.getByTestId('notes-chapter').allInnerTexts()).toEqual(['Ch 2', 'Ch 10']);
      expect(await t.page.locator('[data-note-id]').evaluateAll((els) => els.map((e) => e.getAttribute('data-note-id')))).toEqual([
        'n3',
        'n2',
        'n10',
      ]);
      expect(await t.page.evaluate(() => localStorage.getItem('zendro.sidebar.openList'))).toBe('notes');
    });
  });

  it('a hidden sidebar builds no list; showing it restores the open list', async () => {
    const t = await opened({ 'AgentService.ListNotes': () => [] }, { fresh: true });
    await within(t, async () => {
      await t.page.getByTestId('toggle-notes').click();
      await t.page.getByTestId('hide-sidebar').click();
      await t.page.getByTestId('show-sidebar').waitFor();
      expect(await t.page.getByTestId('sidebar').count()).toBe(0);
      expect(await t.page.locator('[data-session-id]').count()).toBe(0);
      expect(await t.page.evaluate(() => localStorage.getItem('zendro-sidebar'))).toBe('0');
      await t.page.reload();
      await t.page.getByTestId('show-sidebar').click();
      await t.page.getByTestId('notes-tree').waitFor();
      expect(await t.page.getByTestId('session-list').count()).toBe(0);
    });
  });

  it('the coach session is pinned above the history and left out of it; "agent:nudge:open" shows it', async () => {
    const t = await opened({
      'ChatHistoryService.ListSessions': () => sessions(3),
      'AgentService.GetNudgeStatus': () => ({ enabled: true, sessionId: 's2' }),
    });
    await within(t, async () => {
      await t.page.locator('[data-coach-id=s2]').waitFor();
      expect(await t.page.getByTestId('coach').innerText()).toContain('Session 2');
      expect(await t.page.locator('[data-session-id=s2]').count()).toBe(0);
      await t.emit('agent:nudge:open', { sessionId: 's2' });
      await t.page.locator('[data-coach-id=s2].active').waitFor();
      expect(t.calls.filter((c) => c.method === 'ChatHistoryService.LoadSession').map((c) => c.args[0])).toEqual(['s2']);
    });
  });

  it('"❓" marks a waiting session while another is displayed', async () => {
    const t = await opened({ 'ChatHistoryService.ListSessions': () => sessions(2) });
    await within(t, async () => {
      await t.page.locator('[data-session-id=s1]').click();
      await t.page.getByTestId('title').waitFor();
      await t.emit('agent:ask:question', { sessionId: 's2', id: 'q1', text: 'Which one?', options: ['a', 'b'] });
      await t.page.locator('[data-session-id=s2] [data-testid=marker-waiting]').waitFor();
      expect(await t.page.locator('[data-session-id=s1] [data-testid=marker-waiting]').count()).toBe(0);
      await t.emit('agent:stream:start', { sessionId: 's1' });
      await t.page.locator('[data-session-id=s1] [data-testid=marker-running]').waitFor();
    });
  });
});

describe('transcript', () => {
  it('the rows warmed up while the page is idle are never shown nor counted in the first open', async () => {
    const t = await opened({
      'ChatHistoryService.ListSessions': () => sessions(1),
      'ChatHistoryService.LoadSession': (id: string) => ({
        id,
        title: 'One answer',
        messages: [
          { role: 'user', content: 'question one' },
          { role: 'assistant', content: '**answer one**' },
        ],
        total_count: 2,
        earliest_seq: 1,
        has_more: false,
      }),
    });
    await within(t, async () => {
      await t.settled(() => null);
      await t.page.locator('[data-session-id=s1]').click();
      await expect.poll(() => t.console.find((line) => line.includes('zk-open '))).toBeDefined();
      const figures = JSON.parse(t.console.find((line) => line.includes('zk-open '))!.split('zk-open ')[1]);
      expect(figures.markdown).toBe(1);
      expect(await t.page.locator('.row').count()).toBe(2);
      expect(await t.page.locator('body').innerText()).not.toContain('导数');
    });
  });

  it('a 2,000-message session builds only the rows near the view', async () => {
    // The whole conversation in one page, as if every older page had been
    // read already.
    const all = (id: string) => storedPages(2000)(id, 2000, 0);
    const t = await opened({ 'ChatHistoryService.LoadSession': all });
    await within(t, async () => {
      // Every row ever built, also those built and dropped again.
      await t.page.evaluate(() => {
        const ever = ((window as any).__built = new Set<string>());
        new MutationObserver((changes) => {
          for (const c of changes)
            for (const n of c.addedNodes) if (n instanceof HTMLElement && n.matches('.tx-row')) ever.add(n.dataset.rowId!);
        }).observe(document.querySelector('[data-testid=transcript]')!, { childList: true, subtree: true });
      });
      await t.page.locator('[data-session-id=s1]').click();
      await t.page.getByText('message 2000').waitFor();
      const built = await t.page.locator('.tx-row').count();
      expect(built).toBeGreaterThan(5);
      expect(built).toBeLessThan(60);
      // The session opens at its tail: no row far above it was built on the way.
      const ever = await t.page.evaluate(() => [...(window as any).__built].map(Number));
      expect(Math.min(...ever)).toBeGreaterThan(1900);
    });
  });

  it('an older page keeps the first visible row in place', async () => {
    const t = await opened({ 'ChatHistoryService.LoadSession': storedPages(200, (i) => `message ${i}\n\nsecond line of ${i}`) });
    await within(t, async () => {
      await t.page.locator('[data-session-id=s1]').click();
      await t.page.getByText('message 200', { exact: true }).waitFor();
      const transcript = t.page.getByTestId('transcript');
      // Scroll to just below the trigger zone and note the first row in view.
      await transcript.evaluate((el) => (el.scrollTop = 400));
      // Rows built by the scroll are measured over the next frames; the
      // first row in view is noted once they have settled.
      const first = await t.settled(() => {
        const el = document.querySelector('[data-testid=transcript]')!;
        const top = el.getBoundingClientRect().top;
        const row = [...el.querySelectorAll<HTMLElement>('.tx-row')].find((r) => r.getBoundingClientRect().bottom > top)!;
        return { id: row.dataset.rowId!, y: row.getBoundingClientRect().top, scrollTop: el.scrollTop };
      });
      expect(first.scrollTop).toBeGreaterThan(160);
      // A click that does not scroll the button into view (which would load
      // by reaching the top instead).
      await t.page.getByTestId('load-older').dispatchEvent('click');
      await expect.poll(() => t.calls.filter((c) => c.method === 'ChatHistoryService.LoadSession').length).toBe(2);
      await expect.poll(() => t.page.getByTestId('load-older').innerText()).toBe('↑ 加载更早的消息');
      // Rows already held keep their ids; the older ones are numbered below.
      const y = await t.settled(() => [...document.querySelectorAll<HTMLElement>('.tx-row')].map((r) => [r.dataset.rowId, r.getBoundingClientRect().top]));
      const row = y.find(([id]) => id === first.id);
      expect(row, `row ${first.id} is built`).toBeDefined();
      expect(Math.abs((row![1] as number) - first.y)).toBeLessThanOrEqual(1);
      expect(t.calls.filter((c) => c.method === 'ChatHistoryService.LoadSession').at(-1)!.args).toEqual(['s1', 60, 141]);
    });
  });

  it('scrolling a 2,600-message session up with the wheel reaches its first message, every page read once', async () => {
    const t = await opened({ 'ChatHistoryService.LoadSession': storedPages(2600) });
    await within(t, async () => {
      await t.page.locator('[data-session-id=s1]').click();
      await t.page.getByText('message 2600', { exact: true }).waitFor();
      const transcript = t.page.getByTestId('transcript');
      await transcript.hover();
      const first = t.page.getByText('message 1', { exact: true });
      const reads = () => t.count('ChatHistoryService.LoadSession');
      const scrollTop = () => transcript.evaluate((el) => el.scrollTop);
      while (!(await first.isVisible())) {
        const [before, top] = [reads(), await scrollTop()];
        await t.page.mouse.wheel(0, -4000);
        // A turn of the wheel scrolls up, or at the top reads an older page.
        await expect
          .poll(async () => reads() > before || (await scrollTop()) < top || (await first.isVisible()))
          .toBe(true);
      }
      // The rows at the top are the first ones, in order.
      const shown = await t.settled(() => {
        const el = document.querySelector('[data-testid=transcript]')!;
        const view = el.getBoundingClientRect();
        return [...el.querySelectorAll<HTMLElement>('.tx-row')]
          .filter((r) => r.getBoundingClientRect().top < view.bottom)
          .map((r) => r.innerText.match(/message (\d+)/)?.[1]);
      });
      expect(shown.slice(0, 5)).toEqual(['1', '2', '3', '4', '5']);
      await expect.poll(() => t.page.getByTestId('load-older').count()).toBe(0);
      const pages = t.calls.filter((c) => c.method === 'ChatHistoryService.LoadSession').map((c) => c.args[2]);
      expect(pages).toEqual([0, ...Array.from({ length: 43 }, (_, i) => 2541 - 60 * i)]);
    });
  });

  it("conversations switched quickly end with the last one's rows alone; the rows taken down are freed", async () => {
    const t = await opened({
      'ChatHistoryService.ListSessions': () => sessions(3),
      'ChatHistoryService.LoadSession': (id: string, size: number, before: number) =>
        storedPages(200, (i) => `${id} message ${i}`)(id, size, before),
    });
    await within(t, async () => {
      await t.page.locator('[data-session-id=s1]').click();
      await t.page.getByText('s1 message 200', { exact: true }).waitFor();
      await openSettled(t);
      const held = await t.page.evaluate(() => {
        const rows = [...document.querySelectorAll('.tx-row')];
        (window as any).__taken = rows.map((row) => new WeakRef(row));
        return rows.length;
      });
      expect(held).toBeGreaterThan(5);
      for (const id of ['s2', 's3', 's1', 's2', 's3']) await t.page.locator(`[data-session-id=${id}]`).click();
      await t.page.getByText('s3 message 200', { exact: true }).waitFor();
      await openSettled(t);
      const shown = await t.page.locator('.tx-row').allInnerTexts();
      expect(shown.length).toBeGreaterThan(5);
      expect(shown.filter((text) => !text.includes('s3 message'))).toEqual([]);
      expect(await t.page.locator('.tx-rows').count()).toBe(1);
      // Once nothing holds them, the rows taken down are collected.
      const cdp = await t.page.context().newCDPSession(t.page);
      await expect
        .poll(async () => {
          await cdp.send('HeapProfiler.collectGarbage');
          return t.page.evaluate(() => (window as any).__taken.filter((ref: WeakRef<Element>) => ref.deref()).length);
        })
        .toBe(0);
    });
  });

  it('an opened conversation shows its formulas as their source until its rows are painted, typeset before or not', async () => {
    // Every answer holds the same formulas, so that they are typeset once the
    // first conversation has been shown.
    const answer = (id: string, i: number) => `${id} answer ${i}: $x^2 + \\frac{1}{n}$ and\n\n$$\n\\sqrt{a_n}\n$$\n`;
    const t = await opened({
      'ChatHistoryService.ListSessions': () => sessions(3),
      'ChatHistoryService.LoadSession': (id: string, size: number, before: number) =>
        storedPages(40, (i) => (i % 2 ? `${id} question ${i}` : answer(id, i)))(id, size, before),
    });
    await within(t, async () => {
      // The formulas of the rows each update brought in, as they entered the
      // page, before any frame.
      await t.page.evaluate(() => {
        const seen = ((window as any).__entered = [] as { typeset: number; source: number }[]);
        new MutationObserver((changes) => {
          const rows = changes.flatMap((c) => [...c.addedNodes]).filter((n): n is HTMLElement => n instanceof HTMLElement && n.matches('.tx-row'));
          if (rows.length === 0) return;
          const count = (sel: string) => rows.reduce((sum, row) => sum + row.querySelectorAll(sel).length, 0);
          seen.push({ typeset: count('.katex'), source: count('.formula-pending') });
        }).observe(document.querySelector('[data-testid=transcript]')!, { childList: true, subtree: true });
      });
      const entered = () => t.page.evaluate(() => (window as any).__entered.splice(0) as { typeset: number; source: number }[]);
      const shown = async (id: string) => {
        await entered();
        await t.page.locator(`[data-session-id=${id}]`).click();
        await t.page.getByText(`${id} answer 40:`).waitFor();
        await t.page.waitForFunction(() => document.querySelector('.tx-rows:not([aria-hidden]) .formula-pending') === null);
        await openSettled(t);
        const rows = t.page.locator('.tx-rows:not([aria-hidden]) .tx-row');
        return { rows: await rows.count(), typeset: await t.page.locator('.tx-rows:not([aria-hidden]) .katex').count() };
      };
      // s1 first, its formulas typeset; s2 then meets them typeset before,
      // and s1 shown again its whole answers rendered before.
      for (const id of ['s1', 's2', 's1']) {
        const after = await shown(id);
        // The open's rows come in first; those built after its paint may take
        // formulas typeset before at once.
        const [open] = await entered();
        expect(open, id).toEqual({ typeset: 0, source: expect.any(Number) });
        expect(open.source, id).toBeGreaterThan(0);
        // Then every formula of the rows shown is typeset.
        expect(after.typeset, id).toBeGreaterThan(after.rows / 2);
      }
    });
  });

  it('a short page chains older pages until the view is full', async () => {
    const t = await opened({ 'ChatHistoryService.LoadSession': (id: string, _size: number, before: number) => storedPages(300)(id, 3, before) });
    await within(t, async () => {
      await t.page.locator('[data-session-id=s1]').click();
      await t.page.getByText('message 300').waitFor();
      await expect
        .poll(() => t.page.getByTestId('transcript').evaluate((el) => el.scrollHeight > el.clientHeight))
        .toBe(true);
      expect(t.count('ChatHistoryService.LoadSession')).toBeGreaterThan(2);
    });
  });

  it('tail following stops on a wheel-up and resumes on a send', async () => {
    const t = await opened({
      'ChatHistoryService.LoadSession': storedPages(40),
      'AgentService.SendMessageIn': () => 's1',
    });
    await within(t, async () => {
      await t.page.locator('[data-session-id=s1]').click();
      await t.page.getByText('message 40').waitFor();
      const transcript = t.page.getByTestId('transcript');
      const gap = () => transcript.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
      await expect.poll(gap).toBeLessThanOrEqual(2);
      await t.emit('agent:stream:start', { sessionId: 's1' });
      await transcript.hover();
      await t.page.mouse.wheel(0, -600);
      await expect.poll(gap).toBeGreaterThan(100);
      const scrollTop = () => document.querySelector('[data-testid=transcript]')!.scrollTop;
      const before = await t.settled(scrollTop);
      await t.emit('agent:stream:content', { sessionId: 's1', content: 'x '.repeat(400) });
      await t.emit('agent:stream:complete', { sessionId: 's1' });
      // The grown rows are measured over the next frames: still not followed.
      expect(await t.settled(scrollTop)).toBe(before);
      await t.page.getByTestId('to-latest').waitFor();
      await t.page.getByTestId('composer').fill('next question');
      await t.page.getByTestId('send').click();
      await expect.poll(gap).toBeLessThanOrEqual(2);
    });
  });

  it('selecting a streaming session reloads its rows and keeps the live text', async () => {
    const t = await opened({ 'ChatHistoryService.ListSessions': () => sessions(2) });
    await within(t, async () => {
      await t.emit('agent:stream:start', { sessionId: 's2' });
      await t.emit('agent:stream:content', { sessionId: 's2', content: 'half an answer' });
      await t.page.locator('[data-session-id=s2]').click();
      await t.page.getByText('stored question').waitFor();
      await expect.poll(() => t.text('live-text')).toBe('half an answer');
      expect(t.calls.filter((c) => c.method === 'ChatHistoryService.LoadSession').map((c) => c.args[0])).toEqual(['s2']);
    });
  });
});

describe('composer', () => {
  it('while streaming the stop button replaces send and Shift+Enter sends nothing, but a card "say" still sends', async () => {
    const t = await opened({ 'AgentService.SendMessageIn': () => 's1' });
    await within(t, async () => {
      await t.page.locator('[data-session-id=s1]').click();
      await t.page.getByTestId('title').waitFor();
      await t.emit('agent:stream:start', { sessionId: 's1' });
      await t.emit('agent:stream:tool', { sessionId: 's1', id: 'c1', name: 'task_complete', input: '{}' });
      const result = { status: 'needs_confirmation', taskId: 3, needMinutes: 30, haveMinutes: 10, needParts: 0, haveParts: 0 };
      await t.emit('agent:stream:tool:done', { sessionId: 's1', id: 'c1', result: JSON.stringify(result) });
      await t.page.getByTestId('stop').waitFor();
      expect(await t.page.getByTestId('send').count()).toBe(0);
      await t.page.getByTestId('composer').fill('typed while running');
      await t.page.getByTestId('composer').press('Shift+Enter');
      expect(t.count('AgentService.SendMessageIn')).toBe(0);
      await t.page.getByRole('button', { name: '我做完了' }).click();
      await expect.poll(() => t.calls.filter((c) => c.method === 'AgentService.SendMessageIn').map((c) => c.args)).toEqual([
        ['s1', '我做完了'],
      ]);
    });
  });

  it('the hint does not rotate while the page is hidden', async () => {
    const t = await opened({}, { clock: true });
    await within(t, async () => {
      await t.page.locator('[data-session-id=s1]').click();
      const hint = t.page.getByTestId('hint');
      await hint.waitFor();
      const first = await hint.innerText();
      await t.emit('ui:visibility', { visible: false });
      await t.page.clock.runFor(30_000);
      expect(await hint.innerText()).toBe(first);
      await t.emit('ui:visibility', { visible: true });
      await t.page.clock.runFor(9_000);
      await expect.poll(() => hint.innerText()).not.toBe(first);
      await hint.click();
      expect(await t.page.getByTestId('composer').inputValue()).not.toBe('');
    });
  });

  it('a menu with only the built-in provider shows it with "1M"; a click switches', async () => {
    const t = await opened({
      'AgentService.GetLLMConfig': () => ({
        defaultProvider: 'vorn',
        defaultModel: 'llm-ultra',
        providers: [
          { id: 'vorn', vendor: false, api: 'openai-completions', apiKeySet: true, models: [{ id: 'llm-ultra', contextWindow: 1_000_000 }] },
          { id: 'keyless', vendor: true, apiKeySet: false, models: [{ id: 'k1', contextWindow: 8000 }] },
        ],
      }),
      'AgentService.SaveLLMSelection': () => null,
    });
    await within(t, async () => {
      const button = t.page.getByTestId('model-button');
      const tooltip = '当前模型：vorn · llm-ultra（点击切换）';
      await expect.poll(() => button.getAttribute('title')).toBe(tooltip);
      await button.click();
      const items = t.page.getByTestId('model-item');
      expect(await items.count()).toBe(1);
      expect(await items.innerText()).toMatch(/llm-ultra\s+1M/);
      expect(await items.locator('svg[data-icon=check]').count()).toBe(1);
      // Open, the menu names the model: no tooltip pops up over it.
      expect(await button.getAttribute('title')).toBeNull();
      await items.click();
      await t.page.getByTestId('model-menu').waitFor({ state: 'detached' });
      expect(t.calls.find((c) => c.method === 'AgentService.SaveLLMSelection')!.args).toEqual(['vorn', 'llm-ultra', '']);
      expect(await button.getAttribute('title')).toBe(tooltip);
    });
  });

  it('the menu and its button follow a provider added in the settings', async () => {
    const vorn = { id: 'vorn', vendor: false, api: 'openai-completions', apiKeySet: true, models: [{ id: 'llm-ultra', contextWindow: 1_000_000 }] };
    const own = { id: 'own-gw', vendor: false, api: 'openai-completions', apiKeySet: true, models: [{ id: 'own-model', contextWindow: 0 }] };
    let config = { defaultProvider: 'vorn', defaultModel: 'llm-ultra', providers: [vorn] };
    const t = await opened({ 'AgentService.GetLLMConfig': () => config });
    await within(t, async () => {
      const button = t.page.getByTestId('model-button');
      await expect.poll(() => button.innerText()).toMatch(/llm-ultra/);
      // The settings dialog adds a provider and makes it the default.
      await t.page.getByTestId('open-settings').click();
      config = { defaultProvider: 'own-gw', defaultModel: 'own-model', providers: [vorn, own] };
      await t.page.getByTestId('settings-close').click();
      await expect.poll(() => button.innerText()).toMatch(/own-model/);
      // Changed anywhere else, the menu reads the providers again as it opens.
      config = { defaultProvider: 'vorn', defaultModel: 'llm-ultra', providers: [vorn, own] };
      await button.click();
      await expect.poll(() => t.page.getByTestId('model-item').count()).toBe(2);
      await expect.poll(() => button.innerText()).toMatch(/llm-ultra/);
    });
  });

  it('picked files are sent with the message and restored when the send fails', async () => {
    const t = await opened({
      'runtime.OpenFileDialog': () => ['/home/amy/a.pdf', 'C:\\b\\c.png'],
      'AgentService.SendMessageWithAttachmentsIn': () => 's1',
    });
    await within(t, async () => {
      await t.page.locator('[data-session-id=s1]').click();
      await t.page.getByTestId('attach').click();
      expect((await t.page.getByTestId('file-chip').allInnerTexts()).map((c) => c.trim())).toEqual(['a.pdf ×', 'c.png ×']);
      await t.page.getByTestId('send').click();
      await expect.poll(() => t.count('AgentService.SendMessageWithAttachmentsIn')).toBe(1);
      const call = t.calls.find((c) => c.method === 'AgentService.SendMessageWithAttachmentsIn')!;
      expect(call.args[1]).toBe('');
      expect((call.args[2] as { name: string }[]).map((a) => a.name)).toEqual(['a.pdf', 'c.png']);
      expect(await t.page.getByTestId('file-chip').count()).toBe(0);
      await t.page.getByText('a.pdf, c.png').waitFor();
    });
  });
});

describe('knowledge base', () => {
  it('the type filter "试卷" imports two chosen files as past papers', async () => {
    const docs: { id: string; name: string; status: string; doc_type: string }[] = [];
    const t = await opened({
      'AgentService.ListKnowledgeDocuments': () => docs,
      'runtime.OpenFileDialog': () => ['/papers/2023.pdf', '/papers/2024.pdf/'],
      'AgentService.ImportKnowledgeDocuments': (reqs: { name: string; doc_type: string }[]) => {
        for (const r of reqs) docs.push({ id: r.name, name: r.name, status: docs.length ? 'error' : 'indexed', doc_type: r.doc_type });
        return docs;
      },
      'AgentService.DeleteKnowledgeDocument': () => null,
    });
    await within(t, async () => {
      await t.page.getByTestId('open-knowledge').click();
      await t.page.getByText('暂无文档，点击右上角上传').waitFor();
      await t.page.getByTestId('kb-type').selectOption('past_paper');
      await t.page.getByTestId('kb-upload').click();
      await expect.poll(() => t.text('kb-note')).toBe('已导入 2 个文档');
      expect(t.calls.find((c) => c.method === 'AgentService.ImportKnowledgeDocuments')!.args[0]).toEqual([
        { file_path: '/papers/2023.pdf', name: '2023.pdf', doc_type: 'past_paper' },
        { file_path: '/papers/2024.pdf/', name: '2024.pdf', doc_type: 'past_paper' },
      ]);
      expect(t.calls.filter((c) => c.method === 'AgentService.ListKnowledgeDocuments').at(-1)!.args).toEqual(['past_paper', '']);
      expect(await t.page.getByTestId('kb-status').allInnerTexts()).toEqual(['已索引', '失败']);
      await t.page.locator('[data-doc-id="2024.pdf"]').click();
      expect(await t.text('kb-detail')).toContain('试卷');
      expect(await t.text('kb-detail')).not.toMatch(/error|past_paper/);
      await t.page.locator('[data-doc-id="2023.pdf"]').click();
      t.page.once('dialog', (d) => void d.accept());
      await t.page.getByTestId('kb-delete').click();
      await expect.poll(() => t.count('AgentService.DeleteKnowledgeDocument')).toBe(1);
      await t.page.keyboard.press('Escape');
      await t.page.getByTestId('knowledge').waitFor({ state: 'detached' });
    });
  });
});

describe('card actions', () => {
  it('an accepted reminder starts its task and shows the session it returns', async () => {
    const t = await opened({
      'ChatHistoryService.ListSessions': () => sessions(3),
      'AgentService.RespondStudyNudge': () => null,
      'AgentService.StartStudyTask': () => ({ sessionId: 's3', mode: 'chat', phrase: 'start', taskId: 5, taskTitle: 'Respiration' }),
    });
    await within(t, async () => {
      await t.page.locator('[data-session-id=s1]').click();
      await t.page.getByTestId('title').waitFor();
      const nudge = { nudgeId: 'n-1', headline: 'Two tasks wait', task: { taskId: 5, goalId: 2, title: 'Respiration', type: 'learn' }, done: 1, total: 3 };
      await t.emit('agent:stream:tool', { sessionId: 's1', id: 'c9', name: 'study_nudge', input: '{}' });
      await t.emit('agent:stream:tool:done', { sessionId: 's1', id: 'c9', result: JSON.stringify(nudge) });
      await t.page.getByRole('button', { name: '开始', exact: true }).click();
      await t.page.locator('[data-session-id=s3].active').waitFor();
      expect(t.calls.find((c) => c.method === 'AgentService.RespondStudyNudge')!.args).toEqual(['n-1', 'accepted']);
      expect(t.calls.find((c) => c.method === 'AgentService.StartStudyTask')!.args).toEqual([2, 5]);
      expect(t.count('AgentService.SendMessageIn')).toBe(0);
    });
  });
});

describe('appearance', () => {
  it('both themes at every font size fill the window exactly, with screenshots for review', async () => {
    const { mkdirSync } = await import('node:fs');
    const { join } = await import('node:path');
    const out = join(import.meta.dirname, '.out');
    mkdirSync(out, { recursive: true });
    const t = await opened({ 'ChatHistoryService.LoadSession': storedPages(12, (i) => `消息 ${i}：光合作用把光能转化为化学能。`) });
    await within(t, async () => {
      await t.page.setViewportSize({ width: 1280, height: 720 });
      for (const theme of ['light', 'dark']) {
        for (const size of ['sm', 'md', 'lg', 'xl']) {
          await t.page.evaluate(([th, fs]) => {
            localStorage.setItem('zendro-theme', th);
            localStorage.setItem('zendro-font-size', fs);
          }, [theme, size]);
          await t.page.reload();
          await t.page.locator('[data-session-id=s1]').click();
          await t.page.getByText('消息 12：光合作用把光能转化为化学能。').waitFor();
          const fit = await t.page.evaluate(() => {
            const r = document.getElementById('app')!.getBoundingClientRect();
            const root = document.documentElement;
            return { w: r.width, h: r.height, fs: root.dataset.fs, theme: root.dataset.theme, vw: innerWidth, vh: innerHeight };
          });
          expect([fit.theme, fit.fs]).toEqual([theme, size]);
          expect(Math.abs(fit.w - fit.vw)).toBeLessThanOrEqual(0.5);
          expect(Math.abs(fit.h - fit.vh)).toBeLessThanOrEqual(0.5);
          await t.page.screenshot({ path: join(out, `main-${theme}-${size}.png`) });
        }
      }
    });
  });

  it('the sign-in screen, for review', async () => {
    const { join } = await import('node:path');
    const t = await PageUnderTest.open(browser, server, {
      handlers: signedInHost({ 'ConfigService.GetConfig': () => ({ lang: 'zh', server_url: 'https://platform.test/api' }) }),
    });
    await within(t, async () => {
      await t.page.getByTestId('signin').waitFor();
      await t.page.screenshot({ path: join(import.meta.dirname, '.out', 'signin.png') });
      await t.page.getByTestId('to-register').click();
      await t.page.screenshot({ path: join(import.meta.dirname, '.out', 'register.png') });
    });
  });
});
