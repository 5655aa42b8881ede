// Rendering in Chromium on the gate harness (npm run build first): a
// 2,000-message conversation with Markdown, code, 300 formulas and cards,
// cold and warm formula cache; appending one row; and 10,000 streamed deltas
// into the live run against the floor of setting the final answer once.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, bench, describe } from 'vitest';
import { launchBrowser, serveDist, type StaticServer } from '../browser/harness';
import { asText, CARD_FIXTURES } from '../src/cards/fixtures';
import type { Row } from '../src/store/types';

let browser: Browser;
let server: StaticServer;
let page: Page;

function conversation(count: number): Row[] {
  const rows: Row[] = [];
  let formulas = 0;
  for (let i = 0; i < count; i++) {
    const id = i + 1;
    if (i % 4 === 0) rows.push({ id, role: 'user', text: `Question ${i}: explain step ${i % 17} please.`, at: 0 });
    else if (i % 4 === 3) {
      const f = CARD_FIXTURES[i % CARD_FIXTURES.length];
      rows.push({ id, role: 'tool', text: '', at: 0, tool: { id: `t${id}`, name: f.tool, input: asText(f.input), result: asText(f.result), pending: false, unsettled: false } });
    } else {
      const math = formulas < 300 && i % 3 !== 0 ? (formulas++, ` and $x_{${formulas}}^2 + \\frac{${formulas}}{y}$`) : '';
      rows.push({
        id,
        role: 'assistant',
        text: `## Step ${i}\n\nThe **answer** has a list:\n\n- one${math}\n- two\n\n\`\`\`ts\nconst v${i} = ${i};\n\`\`\`\n\n> a quote`,
        at: 0,
      });
    }
  }
  return rows;
}

const ROWS = conversation(2000);
const DELTAS = Array.from({ length: 10_000 }, (_, i) => (i % 50 === 49 ? '\n\n' : `w${i} **b** `));

beforeAll(async () => {
  [browser, server] = await Promise.all([launchBrowser(), serveDist()]);
  page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  await page.goto(`${server.url}gate.html?view=scenes`);
  await page.waitForFunction(() => (window as any).__gate);
}, 60_000);

afterAll(async () => {
  // Figures that a time per iteration does not show.
  const before = await page.evaluate(() => (window as any).__gate.stats());
  await page.evaluate((rows) => (window as any).__gate.showRows(rows), ROWS);
  const mid = await page.evaluate(() => (window as any).__gate.stats());
  await page.evaluate(() => (window as any).__gate.appendRow({ id: 99999, role: 'assistant', text: '**new** $z$', at: 0 }));
  const after = await page.evaluate(() => (window as any).__gate.stats());
  const stream = await page.evaluate((d) => (window as any).__gate.stream(d, 50), DELTAS);
  const floor = await page.evaluate((d) => (window as any).__gate.floor(d.join('')), DELTAS);
  const frames = [...stream.frames].sort((a: number, b: number) => a - b);
  console.log(
    JSON.stringify(
      {
        markdownParsesForFullRender: mid.markdown - before.markdown,
        markdownParsesForAppend: after.markdown - mid.markdown,
        streamMs: Math.round(stream.ms),
        streamFrames: frames.length,
        frameMedianMs: frames[Math.floor(frames.length / 2)].toFixed(1),
        frameP95Ms: frames[Math.floor(frames.length * 0.95)].toFixed(1),
        maxSanitiserRunsPerFrame: Math.max(...stream.runsPerFrame),
        floorMs: floor.toFixed(1),
      },
      null,
      2,
    ),
  );
  await browser?.close();
  await server?.close();
}, 300_000);

const once = { iterations: 3, warmupIterations: 0, time: 0 };

describe('conversation of 2,000 messages', () => {
  bench(
    'render, cold formula cache',
    async () => {
      await page.evaluate(async (rows) => {
        const g = (window as any).__gate;
        await g.showRows([]);
        g.clearFormulaCache();
        await g.showRows(rows);
      }, ROWS);
    },
    once,
  );
  bench(
    'render, warm formula cache',
    async () => {
      await page.evaluate(async (rows) => {
        const g = (window as any).__gate;
        await g.showRows([]);
        await g.showRows(rows);
      }, ROWS);
    },
    once,
  );
  bench(
    'append one row to 2,000',
    async () => {
      await page.evaluate(() => (window as any).__gate.appendRow({ id: 99999, role: 'assistant', text: '**new** $z$', at: 0 }));
    },
    {
      ...once,
      // The conversation is shown before each append and the row taken off
      // after it, so only the append is timed.
      setup: async () => {
        await page.evaluate((rows) => (window as any).__gate.showRows(rows), ROWS);
      },
    },
  );
});

describe('live run', () => {
  bench('stream 10,000 deltas, 50 per frame', async () => {
    await page.evaluate((d) => (window as any).__gate.stream(d, 50), DELTAS);
  }, { iterations: 1, warmupIterations: 0, time: 0 });
  bench('floor: final answer sanitised and set once', async () => {
    await page.evaluate((d) => (window as any).__gate.floor(d.join('')), DELTAS);
  }, once);
});
