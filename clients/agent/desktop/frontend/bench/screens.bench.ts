// The main view in Chromium over the host stand-in (npm run build first):
// opening a 2,000-message session, switching between two 1,000-row
// sessions, and the frame times of scrolling a 5,000-session history list.
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, bench, describe } from 'vitest';
import { launchBrowser, PageUnderTest, serveDist, signedInHost, type StaticServer } from '../browser/harness';

let browser: Browser;
let server: StaticServer;
let t: PageUnderTest;

function stored(id: string, count: number) {
  const messages = Array.from({ length: count }, (_, i) =>
    i % 2
      ? { role: 'assistant', content: `## Step ${i}\n\nThe **answer** to ${id} with a list:\n\n- one\n- two $x_${i}$\n\n\`\`\`ts\nconst v = ${i};\n\`\`\`` }
      : { role: 'user', content: `Question ${i} in ${id}` },
  );
  return { id, title: id, messages, total_count: count, earliest_seq: 1, has_more: false };
}

const SIZES: Record<string, number> = { big: 2000, a: 1000, b: 1000 };

beforeAll(async () => {
  [browser, server] = await Promise.all([launchBrowser(), serveDist()]);
  const sessions = Array.from({ length: 5000 }, (_, i) => ({ id: `h${i}`, title: `Session ${i}`, updated_at: '' }));
  sessions.unshift({ id: 'big', title: 'big', updated_at: '' }, { id: 'a', title: 'a', updated_at: '' }, { id: 'b', title: 'b', updated_at: '' });
  t = await PageUnderTest.open(browser, server, {
    handlers: signedInHost({
      'ChatHistoryService.ListSessions': () => sessions,
      'ChatHistoryService.LoadSession': (id: string) => stored(id, SIZES[id] ?? 10),
    }),
  });
  await t.page.setViewportSize({ width: 1280, height: 800 });
  await t.page.getByTestId('main').waitFor();
  await t.page.locator('[data-session-id=a]').waitFor();
}, 60_000);

afterAll(async () => {
  // Frame times of scrolling the history list by ten rows a frame.
  const frames: number[] = await t.page.evaluate(async () => {
    const list = document.querySelector<HTMLElement>('[data-testid=session-list]')!;
    list.scrollTop = 0;
    const times: number[] = [];
    let last = performance.now();
    for (let i = 0; i < 300; i++) {
      list.scrollTop += 320;
      await new Promise((r) => requestAnimationFrame(r));
      const now = performance.now();
      times.push(now - last);
      last = now;
    }
    return times;
  });
  frames.sort((x, y) => x - y);
  console.log(
    JSON.stringify({
      historyScrollFrames: frames.length,
      frameMedianMs: frames[Math.floor(frames.length / 2)].toFixed(1),
      frameP95Ms: frames[Math.floor(frames.length * 0.95)].toFixed(1),
      frameMaxMs: frames[frames.length - 1].toFixed(1),
    }),
  );
  await t?.close();
  await browser?.close();
  await server?.close();
}, 120_000);

// Shows a session and waits until its newest row is on screen.
async function show(id: string) {
  await t.page.locator(`[data-session-id=${id}]`).click();
  await t.page.waitForFunction(
    (want) => document.querySelector('[data-testid=title]')?.textContent === want && document.querySelectorAll('.tx-row').length > 0,
    id,
  );
}

describe('main view', () => {
  bench(
    'open a 2,000-message session',
    async () => {
      await show('big');
    },
    { iterations: 3, warmupIterations: 0, time: 0, setup: async () => void (await show('a')) },
  );
  bench(
    'switch between two 1,000-row sessions',
    async () => {
      await show('a');
      await show('b');
    },
    { iterations: 5, warmupIterations: 1, time: 0 },
  );
});
