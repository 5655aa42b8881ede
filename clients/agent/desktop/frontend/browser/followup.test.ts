// The follow-up window and the translation pop-over in Chromium over the
// host stand-in, opened from a selection in the transcript.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, openSettled, PageUnderTest, selectLastRow, serveDist, signedInHost, type Handler, type StaticServer, within } from './harness';

let browser: Browser;
let server: StaticServer;
const OUT = join(import.meta.dirname, '.out');

beforeAll(async () => {
  [browser, server] = await Promise.all([launchBrowser(), serveDist()]);
  mkdirSync(OUT, { recursive: true });
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

interface Options {
  // The newest row's text, the passage the tests select.
  question?: string;
  rows?: number;
  // Who wrote the newest row.
  role?: 'user' | 'assistant';
  viewport?: { width: number; height: number };
}

function host(
  overrides: Record<string, Handler>,
  { question = 'A passage about photosynthesis and light.', rows = 30, role = 'user' }: Options,
) {
  let n = 0;
  return signedInHost({
    'ChatHistoryService.LoadSession': (id: string) => ({
      id,
      title: 'First',
      messages: Array.from({ length: rows }, (_, i) =>
        i === rows - 1 ? { role, content: question } : { role: 'user', content: `filler ${i}` },
      ),
      total_count: rows,
      earliest_seq: 1,
      has_more: false,
    }),
    'AgentService.FollowupStart': () => `fu_${++n}`,
    'AgentService.FollowupSend': () => null,
    'AgentService.FollowupClose': () => null,
    'AgentService.AbortSession': () => true,
    ...overrides,
  });
}

async function opened(overrides: Record<string, Handler> = {}, options: Options = {}) {
  const t = await PageUnderTest.open(browser, server, { handlers: host(overrides, options) });
  if (options.viewport) await t.page.setViewportSize(options.viewport);
  await t.page.getByTestId('main').waitFor();
  await t.page.locator('[data-session-id=s1]').click();
  await t.page.locator('.row__text').last().waitFor();
  await openSettled(t);
  return t;
}

// The bar's buttons are clicked where they are, even under an open window.
async function openFollowup(t: PageUnderTest) {
  await selectLastRow(t);
  await t.page.getByTestId('selection-followup').dispatchEvent('click');
  await t.page.getByTestId('followup').waitFor();
}

describe('selection bar', () => {
  it('a pointer drag past the end of a line selects the words dragged over; the bar shows beside them once the button is up', async () => {
    const t = await opened({}, { role: 'assistant', question: 'Plants turn light into sugar.\n\nA second paragraph stays unselected.' });
    await within(t, async () => {
      await t.page.locator('.md p').first().waitFor();
      // The screen box of "light into sugar." on its line.
      const words = await t.page.evaluate(() => {
        const p = [...document.querySelectorAll('.md p')].find((e) => e.textContent === 'Plants turn light into sugar.')!;
        const node = p.firstChild as Text;
        const range = document.createRange();
        range.setStart(node, node.data.indexOf('light'));
        range.setEnd(node, node.data.length);
        const r = range.getBoundingClientRect();
        return { left: r.left, right: r.right, middle: (r.top + r.bottom) / 2 };
      });
      const frame = () => t.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      await t.page.mouse.move(words.left + 1, words.middle);
      await t.page.mouse.down();
      await t.page.mouse.move(words.right - 1, words.middle, { steps: 8 });
      await frame();
      // On past the line's end, over where the bar goes, as a hand does.
      await t.page.mouse.move(words.right + 80, words.middle, { steps: 8 });
      await frame();
      expect(await t.page.getByTestId('selection-bar').count()).toBe(0);
      await t.page.mouse.up();
      await t.page.getByTestId('selection-bar').waitFor();
      expect(await t.page.evaluate(() => document.getSelection()!.toString())).toBe('light into sugar.');
      const bar = (await t.page.getByTestId('selection-bar').boundingBox())!;
      expect(bar.x).toBeCloseTo(words.right + 14, 0);
      expect(bar.y + bar.height / 2).toBeCloseTo(words.middle, 0);
    });
  });
});

describe('follow-up window', () => {
  it('a 7,000-character selection opens with its first 6,000', async () => {
    const t = await opened({}, { question: 'x'.repeat(7000) });
    await within(t, async () => {
      await openFollowup(t);
      const start = t.calls.find((c) => c.method === 'AgentService.FollowupStart')!;
      expect((start.args[0] as string).length).toBe(6000);
    });
  });

  it('runs its own turn, a card "say" sends inside it, and closing while streaming drops later events', async () => {
    const t = await opened();
    await within(t, async () => {
      await openFollowup(t);
      expect(await t.page.getByTestId('followup-body').innerText()).toBe('关于这段，你想问什么？');
      await t.page.getByTestId('followup-input').fill('  why light?  ');
      await t.page.getByTestId('followup-input').press('Shift+Enter');
      await expect.poll(() => t.calls.filter((c) => c.method === 'AgentService.FollowupSend').map((c) => c.args)).toEqual([
        ['fu_1', 'why light?'],
      ]);
      await t.emit('agent:stream:start', { sessionId: 'fu_1' });
      await t.emit('agent:stream:tool', { sessionId: 'fu_1', id: 'c1', name: 'task_complete', input: '{}' });
      const result = { status: 'needs_confirmation', taskId: 3, needMinutes: 30, haveMinutes: 10 };
      await t.emit('agent:stream:tool:done', { sessionId: 'fu_1', id: 'c1', result: JSON.stringify(result) });
      await t.emit('agent:stream:content', { sessionId: 'fu_1', content: 'Because chlorophyll' });
      const win = t.page.getByTestId('followup');
      await expect.poll(() => win.getByTestId('live-text').innerText()).toBe('Because chlorophyll');
      expect(await t.page.getByTestId('followup-input').getAttribute('placeholder')).toBe('回答中… 也可以先写下一句');
      expect(await t.page.getByTestId('followup-send').isDisabled()).toBe(true);
      await win.getByRole('button', { name: '我做完了' }).click();
      await expect.poll(() => t.calls.filter((c) => c.method === 'AgentService.FollowupSend').length).toBe(2);
      expect(t.count('AgentService.SendMessageIn')).toBe(0);
      await t.page.screenshot({ path: join(OUT, 'followup.png') });

      await t.page.getByTestId('followup-close').click();
      await t.page.getByTestId('followup').waitFor({ state: 'detached' });
      expect(t.calls.filter((c) => c.method === 'AgentService.FollowupClose').map((c) => c.args)).toEqual([['fu_1']]);
      await t.emit('agent:stream:content', { sessionId: 'fu_1', content: ' more' });
      await t.emit('agent:stream:complete', { sessionId: 'fu_1' });
      expect(await t.page.getByTestId('sidebar').innerText()).not.toContain('fu_1');
      expect(t.count('ChatHistoryService.LoadSession')).toBe(1);
    });
  });

  it('a second open closes the first on the host', async () => {
    const t = await opened();
    await within(t, async () => {
      await openFollowup(t);
      await openFollowup(t);
      await expect.poll(() => t.page.getByTestId('followup').getAttribute('data-id')).toBe('fu_2');
      expect(t.calls.filter((c) => c.method === 'AgentService.FollowupClose').map((c) => c.args)).toEqual([['fu_1']]);
    });
  });

  it('a drag stops at the page edge; a page narrower than the window shrinks it inside', async () => {
    const t = await opened();
    await within(t, async () => {
      await openFollowup(t);
      const head = t.page.getByTestId('followup-head');
      const box = (await head.boundingBox())!;
      await t.page.mouse.move(box.x + 40, box.y + 10);
      await t.page.mouse.down();
      await t.page.mouse.move(box.x + 2000, box.y + 10, { steps: 4 });
      await t.page.mouse.up();
      const win = await t.page.getByTestId('followup').boundingBox();
      // (1280 - 420) / 2 - 8 = 422 px right of centred.
      expect(win!.x).toBeCloseTo((1280 - 420) / 2 + 422, 0);
      expect(win!.x + win!.width).toBeLessThanOrEqual(1280 - 8 + 0.5);
    });

    const narrow = await opened({}, { viewport: { width: 400, height: 700 } });
    await within(narrow, async () => {
      await openFollowup(narrow);
      const head = narrow.page.getByTestId('followup-head');
      // 400 - 24 px wide, centred; a drag moves it no more than 4 px.
      expect((await narrow.page.getByTestId('followup').boundingBox())!).toMatchObject({ x: 12, width: 376 });
      const box = (await head.boundingBox())!;
      await narrow.page.mouse.move(box.x + 200, box.y + 10);
      await narrow.page.mouse.down();
      await narrow.page.mouse.move(box.x + 300, box.y + 10, { steps: 3 });
      await narrow.page.mouse.up();
      expect((await narrow.page.getByTestId('followup').boundingBox())!).toMatchObject({ x: 16, width: 376 });
    });
  });
});

describe('translation pop-over', () => {
  it('after an English-to-Chinese result only "换成英文" shows and asks "en"', async () => {
    const targets: string[] = [];
    const t = await opened({
      'AgentService.Translate': (_text: string, target: string) => {
        targets.push(target);
        return target === 'en' ? { source: 'zh', target: 'en', text: 'light' } : { source: 'en', target: 'zh', text: '光合作用' };
      },
    });
    await within(t, async () => {
      await selectLastRow(t);
      await t.page.getByTestId('selection-translate').click();
      await expect.poll(() => t.text('translate-text')).toBe('光合作用');
      expect(await t.text('translate-direction')).toBe('EN → 中');
      expect(await t.text('translate-switch')).toBe('换成英文');
      await t.page.getByTestId('translate-switch').click();
      await expect.poll(() => t.text('translate-text')).toBe('light');
      expect(targets).toEqual(['auto', 'en']);
      expect(await t.text('translate-switch')).toBe('换成中文');
    });
  });

  it('a refusal shows the host message and retry asks "auto" again', async () => {
    let n = 0;
    const t = await opened({
      'AgentService.Translate': () => {
        if (n++ === 0) throw new Error('text too long');
        return { source: 'en', target: 'zh', text: '好' };
      },
    });
    await within(t, async () => {
      await selectLastRow(t);
      await t.page.getByTestId('selection-translate').click();
      await expect.poll(() => t.text('translate-body')).toBe('翻译失败：text too long 重试');
      await t.page.getByTestId('translate-retry').click();
      await expect.poll(() => t.text('translate-text')).toBe('好');
    });
  });

  it('follows the passage as the transcript scrolls and closes when it scrolls out of the chat area', async () => {
    // So many rows that the oldest are not built: scrolling up builds them,
    // and their measured heights replace the estimate, for which the
    // transcript moves its scroll position by itself, without moving the text.
    const rows = 120;
    const t = await opened({ 'AgentService.Translate': () => ({ source: 'en', target: 'zh', text: '好' }) }, { rows });
    await within(t, async () => {
      await selectLastRow(t);
      await t.page.getByTestId('selection-translate').click();
      await t.page.getByTestId('translate-text').waitFor();
      expect(await t.page.locator('.row__text').count()).toBeLessThan(rows);
      const transcript = t.page.getByTestId('transcript');
      const where = () => {
        const rows = document.querySelectorAll('.row__text');
        const passage = rows[rows.length - 1].getBoundingClientRect().top;
        return { passage, popover: document.querySelector('[data-testid=translate]')!.getBoundingClientRect().top };
      };
      const start = await t.settled(where);
      for (let step = 1; step <= 4; step++) {
        await transcript.evaluate((el) => (el.scrollTop -= 40));
        const now = await t.settled(where);
        expect(now.passage - start.passage, `step ${step}`).toBeGreaterThan(step * 40 - 10);
        expect(Math.abs(now.popover - now.passage - (start.popover - start.passage)), `step ${step}`).toBeLessThanOrEqual(2);
      }
      await transcript.evaluate((el) => (el.scrollTop = 0));
      await t.page.getByTestId('translate').waitFor({ state: 'detached' });
    });
  });

  it('Escape: the pop-over first, then the follow-up window, and a run stops only with nothing open', async () => {
    const t = await opened({ 'AgentService.Translate': () => ({ source: 'en', target: 'zh', text: '好' }) });
    await within(t, async () => {
      await t.emit('agent:stream:start', { sessionId: 's1' });
      await openFollowup(t);
      await selectLastRow(t);
      await t.page.getByTestId('selection-translate').dispatchEvent('click');
      await t.page.getByTestId('translate-text').waitFor();
      await t.page.keyboard.press('Escape');
      await t.page.getByTestId('translate').waitFor({ state: 'detached' });
      expect(await t.page.getByTestId('followup').count()).toBe(1);
      await t.page.keyboard.press('Escape');
      await t.page.getByTestId('followup').waitFor({ state: 'detached' });
      expect(t.count('AgentService.AbortSession')).toBe(0);
      await t.page.getByTestId('model-button').click();
      await t.page.keyboard.press('Escape');
      await t.page.getByTestId('model-menu').waitFor({ state: 'detached' });
      expect(t.count('AgentService.AbortSession')).toBe(0);
      await t.page.keyboard.press('Escape');
      await expect.poll(() => t.calls.filter((c) => c.method === 'AgentService.AbortSession').map((c) => c.args)).toEqual([['s1']]);
    });
  });
});
