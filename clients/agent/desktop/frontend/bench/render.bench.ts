// Rendering in Chromium on the gate harness (npm run build first): a
// 2,000-message conversation with Markdown, code, 300 formulas and cards
// opened in the transcript, cold and warm caches, against every row built at
// once; appending one row; a 200 KB answer with 500 distinct formulas, twice,
// against the same answer built whole; 10,000 streamed deltas into the live
// run against the floor of setting the final answer once; one long line
// streamed; and a 60,000-character token against plain text of the same
// length. The summary after the run prints each figure with its reference
// and goal. Opening a conversation is also timed as the user meets it: the
// whole page over a stand-in host holding a year of use, a click on each of
// the three longest conversations in the list until its last message is
// painted, as the page itself reports it ("zk-open"), each shown for the
// first time and shown again.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, bench, describe } from 'vitest';
import { launchBrowser, PageUnderTest, serveDist, signedInHost, type StaticServer } from '../browser/harness';
import type { OpenFigures } from '../src/boot/open_timing';
import { asText, CARD_FIXTURES } from '../src/cards/fixtures';
import type { Row } from '../src/store/types';
import { storedPage, yearConversation } from './year_conversations';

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

// About 200 KB of Markdown with 500 distinct formulas.
function formulaAnswer(): string {
  const parts: string[] = [];
  for (let i = 0; i < 500; i++) {
    parts.push(`### Part ${i}\n\nThe value $a_{${i}} = \\frac{${i}}{b_{${i}}} + \\sqrt{x^{${i}}}$ follows from ${'the previous steps and the definitions above. '.repeat(6)}\n`);
  }
  return parts.join('\n');
}
const FORMULA_ANSWER = formulaAnswer();
const assistant = (id: number, text: string): Row => ({ id, role: 'assistant', text, at: 0 });

// Deltas of `size` characters of one unbroken line of words.
const line = (chars: number, size: number) => {
  const text = 'word '.repeat(chars / 5);
  const out: string[] = [];
  for (let i = 0; i < text.length; i += size) out.push(text.slice(i, i + size));
  return out;
};

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const pct = (xs: number[], p: number) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const f = (ms: number) => Number(ms.toFixed(1));

// Alternates timed actions five times and takes each one's median.
async function alternated(...actions: (() => Promise<number>)[]): Promise<number[]> {
  const times: number[][] = actions.map(() => []);
  for (let i = 0; i < 5; i++) for (let k = 0; k < actions.length; k++) times[k].push(await actions[k]());
  return times.map(median);
}
const paired = async (a: () => Promise<number>, b: () => Promise<number>) => (await alternated(a, b)) as [number, number];

const timeRows = (rows: Row[], clear: boolean) =>
  page.evaluate(
    async ([rows, clear]) => {
      const g = (window as any).__gate;
      await g.showRows([]);
      if (clear) g.clearRenderCaches();
      return g.timeRows(rows);
    },
    [rows, clear] as const,
  );

// Opens rows as a session in the transcript and reports the milliseconds
// until its view has settled.
const timeTranscript = (rows: Row[], clear: boolean) =>
  page.evaluate(
    async ([rows, clear]) => {
      const g = (window as any).__gate;
      await g.showRows([]);
      if (clear) g.clearRenderCaches();
      return g.showTranscript(rows);
    },
    [rows, clear] as const,
  );

// The three longest conversations of a year of use, at the places the
// year's list has them, among 2,000 listed.
const LONGEST = [
  { id: 's2', messages: 2600 },
  { id: 's4', messages: 2200 },
  { id: 's6', messages: 2100 },
].map((c) => ({ ...c, stored: yearConversation(c.messages, `last of ${c.id}`) }));

const yearHost = () =>
  signedInHost({
    'ChatHistoryService.ListSessions': () =>
      Array.from({ length: 2000 }, (_, i) => ({ id: `s${i + 1}`, title: `Session ${i + 1}`, updated_at: '2026-12-14 09:00' })),
    'ChatHistoryService.LoadSession': (id: string, size: number, before: number) => {
      const c = LONGEST.find((l) => l.id === id);
      return storedPage(id, c ? c.stored : [{ role: 'user', content: 'short' }], size, before);
    },
  });

// Clicks the conversation in the list and waits for the page's figures of
// that open.
async function clickOpen(t: PageUnderTest, id: string): Promise<OpenFigures> {
  const seen = t.console.length;
  await t.page.locator(`[data-session-id=${id}]`).click();
  for (;;) {
    const line = t.console.slice(seen).find((l) => l.includes('zk-open '));
    if (line) {
      const figures = JSON.parse(line.slice(line.indexOf('zk-open ') + 8)) as OpenFigures;
      if (figures.session === id) return figures;
    }
    await t.page.waitForTimeout(20);
  }
}

// Five rounds, each on a fresh page as after a start: the three opened in
// turn (each taking down the one before), then the first one again.
async function openFlow(): Promise<{ first: OpenFigures[][]; again: OpenFigures[] }> {
  const first: OpenFigures[][] = LONGEST.map(() => []);
  const again: OpenFigures[] = [];
  for (let round = 0; round < 5; round++) {
    const t = await PageUnderTest.open(browser, server, { handlers: yearHost() });
    try {
      await t.page.setViewportSize({ width: 1200, height: 900 });
      await t.page.locator(`[data-session-id=${LONGEST[0].id}]`).waitFor();
      for (const [i, c] of LONGEST.entries()) first[i].push(await clickOpen(t, c.id));
      again.push(await clickOpen(t, LONGEST[0].id));
    } finally {
      await t.close();
    }
  }
  return { first, again };
}

function openRows(what: string, runs: OpenFigures[]) {
  const m = (key: keyof OpenFigures) => f(median(runs.map((r) => r[key] as number)));
  return [
    { what: `${what}: click to last painted (ms)`, ours: m('total'), reference: null, goal: '<= 300' },
    {
      what: `${what}: taken down / host / rows built (ms after the click)`,
      ours: `${m('switched')} / ${m('host')} / ${m('applied')}`,
      reference: null,
      goal: '',
    },
    { what: `${what}: Markdown (ms), messages rendered, frames`, ours: `${m('markdownMs')}, ${m('markdown')}, ${m('frames')}`, reference: null, goal: '' },
  ];
}

beforeAll(async () => {
  [browser, server] = await Promise.all([launchBrowser(), serveDist()]);
  page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  await page.goto(`${server.url}gate.html?view=scenes`);
  await page.waitForFunction(() => (window as any).__gate);
}, 60_000);

afterAll(async () => {
  // Each figure in one run with its reference; medians of alternated runs.
  const [cold, warm, allRows] = await alternated(
    () => timeTranscript(ROWS, true),
    () => timeTranscript(ROWS, false),
    () => timeRows(ROWS, true),
  );
  const before = await page.evaluate(() => (window as any).__gate.stats());
  await timeTranscript(ROWS, true);
  const mid = await page.evaluate(() => (window as any).__gate.stats());

  const [first, again, whole] = await alternated(
    () => timeTranscript([assistant(1, FORMULA_ANSWER)], true),
    () => timeTranscript([assistant(1, FORMULA_ANSWER)], false),
    () => timeRows([assistant(1, FORMULA_ANSWER)], true),
  );

  const stream = await page.evaluate((d) => (window as any).__gate.stream(d, 50), DELTAS);
  const floor = median(await Promise.all([0, 1, 2].map(() => page.evaluate((d) => (window as any).__gate.floor(d.join('')), DELTAS))));

  // One block of 20 KB in 2,000 deltas, and 240 KB in 7-character deltas
  // (50 a frame), against the final text sanitised and set once.
  const short = await page.evaluate((d) => (window as any).__gate.stream(d, 1), line(20_000, 10));
  const longLine = line(240_000, 7);
  const long = await page.evaluate((d) => (window as any).__gate.stream(d, 50), longLine);
  const longFloor = await page.evaluate((t) => (window as any).__gate.floor(t), longLine.join(''));
  await page.evaluate(() => (window as any).__gate.setRun(null));

  const [token, plain] = await paired(
    () => timeRows([assistant(1, `Before ${'x'.repeat(60_000)} after`)], false),
    () => timeRows([assistant(1, `Before ${'xxxxxxxxx '.repeat(6_000)} after`)], false),
  );
  const sum = (xs: number[]) => xs.reduce((a, b) => a + b, 0);
  const opens = await openFlow();
  const rows = [
    ...LONGEST.flatMap((c, i) => openRows(`open ${c.messages.toLocaleString('en')} messages by a click`, opens.first[i])),
    ...openRows(`open ${LONGEST[0].messages.toLocaleString('en')} messages again`, opens.again),
    { what: '2,000 messages, cold caches (ms; ref. every row built)', ours: f(cold), reference: f(allRows), ratio: f(cold / allRows), goal: '<= 300' },
    { what: '2,000 messages, warm caches (ms; ref. cold)', ours: f(warm), reference: f(cold), ratio: f(warm / cold), goal: '<= 300, below cold' },
    { what: '2,000 messages, Markdown parses', ours: mid.markdown - before.markdown, reference: null, goal: '' },
    { what: '200 KB, 500 formulas, first (ms; ref. built whole)', ours: f(first), reference: f(whole), ratio: f(first / whole), goal: '<= 400' },
    { what: '200 KB, 500 formulas, again (ms; ref. first)', ours: f(again), reference: f(first), ratio: f(again / first), goal: '<= 100' },
    { what: 'stream 10,000 deltas: frame work median (ms)', ours: f(median(stream.work)), reference: f(floor), ratio: f(median(stream.work) / floor), goal: '<= 8' },
    { what: 'stream 10,000 deltas: frame work p95 / max (ms)', ours: `${f(pct(stream.work, 0.95))} / ${f(Math.max(...stream.work))}`, reference: f(floor), goal: '<= 8' },
    { what: 'stream 10,000 deltas: time between frames median / p95 (ms)', ours: `${f(median(stream.frames))} / ${f(pct(stream.frames, 0.95))}`, reference: null, goal: '' },
    { what: 'stream 10,000 deltas: sanitiser runs per frame, max', ours: Math.max(...stream.runsPerFrame), reference: null, goal: '<= 1' },
    { what: '20 KB line in 2,000 deltas: characters sanitised', ours: sum(short.charsPerFrame), reference: 20_000, ratio: f(sum(short.charsPerFrame) / 20_000), goal: 'linear' },
    { what: '240 KB line in 7-character deltas: total work (ms)', ours: f(sum(long.work)), reference: f(longFloor), ratio: f(sum(long.work) / longFloor), goal: 'linear' },
    { what: '240 KB line: sanitised characters per frame, first / last 10%', ours: `${f(median(long.charsPerFrame.slice(0, long.charsPerFrame.length / 10)))} / ${f(median(long.charsPerFrame.slice(-long.charsPerFrame.length / 10)))}`, reference: null, goal: 'flat' },
    { what: '240 KB line: frame work median, first / last 10% (ms)', ours: `${f(median(long.work.slice(0, long.work.length / 10)))} / ${f(median(long.work.slice(-long.work.length / 10)))}`, reference: null, goal: 'flat' },
    { what: '60,000-character token (ms)', ours: f(token), reference: f(plain), ratio: f(token / plain), goal: '<= 50' },
  ];
  console.table(rows);
  await browser?.close();
  await server?.close();
}, 900_000);

const once = { iterations: 3, warmupIterations: 0, time: 0 };

describe('conversation of 2,000 messages', () => {
  bench('open in the transcript, cold caches', async () => void (await timeTranscript(ROWS, true)), once);
  bench('open in the transcript, warm caches', async () => void (await timeTranscript(ROWS, false)), once);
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
