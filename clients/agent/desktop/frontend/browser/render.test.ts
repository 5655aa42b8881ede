// The renderers in Chromium, on the gate harness: every card kind and sheet
// (with screenshots in both themes for review by eye under browser/.out),
// the answer sheets' flows, and an attack corpus through every HTML path.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { asText, BROKEN_FIXTURES, CARD_FIXTURES } from '../src/cards/fixtures';
import type { Row } from '../src/store/types';
import { launchBrowser, serveDist, settled, type StaticServer, WAIT_MS } from './harness';
import { KeptTab } from './kept_tab';

let browser: Browser;
let server: StaticServer;
const OUT = join(import.meta.dirname, '.out');

let kept: KeptTab;

beforeAll(async () => {
  [browser, server] = await Promise.all([launchBrowser(), serveDist()]);
  kept = new KeptTab(browser, CONTEXT, watchViolations);
  mkdirSync(OUT, { recursive: true });
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

interface Watch {
  page: Page;
  dialogs: string[];
  close(): Promise<void>;
}

const CONTEXT = { viewport: { width: 1200, height: 900 }, deviceScaleFactor: 1 };

// Chromium also reports handlers parsed in the sanitiser's inert document,
// where nothing can run; only violations on the page's own elements count.
async function watchViolations(page: Page): Promise<void> {
  page.context().setDefaultTimeout(WAIT_MS);
  await page.addInitScript(() => {
    (window as any).__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => {
      if (e.target instanceof Document) return;
      (window as any).__violations.push(`${e.violatedDirective} ${((e.target as Element)?.outerHTML ?? '').slice(0, 160)}`);
    });
  });
}

// The gate harness in the kept tab, or with fresh in a context of its own
// (for the tests of what the sheets store).
async function open(query = '', fresh = false): Promise<Watch> {
  let page: Page;
  let close: () => Promise<void>;
  if (fresh) {
    const context = await browser.newContext(CONTEXT);
    page = await context.newPage();
    await watchViolations(page);
    close = () => context.close();
  } else {
    page = await kept.take();
    close = () => kept.giveBack(page, server.blank);
  }
  const dialogs: string[] = [];
  page.on('dialog', (d) => {
    dialogs.push(d.message());
    void d.dismiss();
  });
  await page.goto(`${server.url}gate.html?view=scenes${query}`);
  await page.waitForFunction(() => (window as any).__gate);
  return { page, dialogs, close };
}

const toolRow = (id: number, tool: string, result: unknown, input?: unknown): Row => ({
  id,
  role: 'tool',
  text: '',
  at: 0,
  tool: { id: `t${id}`, name: tool, input: asText(input), result: asText(result), pending: false, unsettled: false },
});

// What the inspector shows, to wait until a sheet has rendered.
const inspectorContent = () => document.querySelector('[data-testid=inspector]')?.innerHTML ?? '';

const show = (page: Page, rows: Row[]) => page.evaluate((r) => (window as any).__gate.showRows(r), rows);

describe('cards', () => {
  for (const theme of ['light', 'dark'])
    it(`renders every kind in the ${theme} theme`, async () => {
      const w = await open(`&theme=${theme}`);
      try {
        await show(w.page, CARD_FIXTURES.map((f, i) => toolRow(i + 1, f.tool, f.result, f.input)));
        for (const f of CARD_FIXTURES) expect(await w.page.locator(`[data-card="${f.kind}"]`).count(), f.kind).toBe(1);
        await w.page.screenshot({ path: join(OUT, `cards-${theme}.png`), fullPage: true });
      } finally {
        await w.close();
      }
    });

  it('shows the raw fold for broken results', async () => {
    const w = await open();
    try {
      await show(w.page, BROKEN_FIXTURES.map((f, i) => toolRow(i + 1, f.tool, f.result, f.input)));
      expect(await w.page.locator('[data-card]').count()).toBe(0);
      expect(await w.page.getByTestId('tool-fold').count()).toBe(BROKEN_FIXTURES.length);
    } finally {
      await w.close();
    }
  });

  it('emits card actions and offers no preview for a one-row question list', async () => {
    const w = await open();
    try {
      await show(w.page, [
        toolRow(1, 'question_list', { records: [{ id: 5 }] }),
        toolRow(2, 'task_complete', { status: 'needs_confirmation', needMinutes: 20, haveMinutes: 5 }),
      ]);
      expect(await w.page.getByTestId('preview-all').count()).toBe(0);
      await w.page.getByText('查看').click();
      await w.page.getByText('我做完了').click();
      const actions = await w.page.evaluate(() => (window as any).__gate.actions);
      expect(actions).toEqual([
        { kind: 'open-doc', title: '', questionId: 5 },
        { kind: 'say', text: '我做完了' },
      ]);
    } finally {
      await w.close();
    }
  });

  it('flips and pages the card deck', async () => {
    const w = await open('&lang=en');
    try {
      const f = CARD_FIXTURES.find((x) => x.kind === 'vocab-cards')!;
      await show(w.page, [toolRow(1, f.tool, f.result)]);
      const card = w.page.getByTestId('deck-card');
      expect(await card.innerText()).toContain('abundant');
      await card.click();
      expect(await card.innerText()).toContain('plentiful');
      await w.page.getByText('Next', { exact: true }).click();
      expect(await card.innerText()).toContain('scarce');
      expect(await w.page.locator('.card__head').innerText()).toContain('2/2');
      expect(await w.page.getByText('Next', { exact: true }).isDisabled()).toBe(true);
    } finally {
      await w.close();
    }
  });
});

describe('question box', () => {
  it('sends an option, the field, or the skip sentence, and shows the answered state', async () => {
    const w = await open();
    try {
      const ask = (id: string, extra: object) => ({ id: 1, role: 'assistant', text: '', at: 0, ask: { id, text: 'Which?', options: ['A', 'B'], allowMultiple: false, ...extra } });
      await show(w.page, [ask('q1', {}) as Row]);
      await w.page.getByRole('button', { name: 'B', exact: true }).click();
      await show(w.page, [ask('q2', { allowMultiple: true }) as Row]);
      await w.page.getByRole('button', { name: 'A', exact: true }).click();
      await w.page.getByRole('button', { name: 'B', exact: true }).click();
      await w.page.getByTestId('ask-submit').click();
      await show(w.page, [ask('q3', {}) as Row]);
      await w.page.getByTestId('ask-skip').click();
      expect(await w.page.evaluate(() => (window as any).__gate.answers)).toEqual([
        ['q1', 'B'],
        ['q2', 'A, B'],
        ['q3', '(the user closed this question without answering — proceed with your best judgment instead of waiting)'],
      ]);
      await show(w.page, [ask('q4', { answer: '(the user closed this question without answering — proceed with your best judgment instead of waiting)' }) as Row]);
      expect((await w.page.getByTestId('ask-answered').innerText()).trim()).toBe('已跳过 — 助手将自行判断');
    } finally {
      await w.close();
    }
  });
});

const drillState = {
  kind: 'questions',
  title: 'Cells',
  drillId: 41,
  paged: false,
  questions: [
    { idx: 0, stem: 'Pick', options: [{ prefix: 'A', content: 'a' }, { prefix: 'B', content: 'b' }, { prefix: 'C', content: 'c' }], score: 2, typeName: '多选题', kind: 'multi' },
    { idx: 1, stem: '', options: [], score: 0, typeName: '', kind: 'tf' },
  ],
};

const docOf = (answer: boolean) => ({
  root: {
    content: '<p>Context</p>',
    children: [
      {
        kind: 'item',
        label: '(a)',
        stem: '<p>Stem <b>bold</b></p>',
        item: { questionTypeId: 1, score: 2, singleChoice: { options: [{ prefix: 'A', content: 'x' }, { prefix: 'B', content: 'y' }], ...(answer ? { answer: 'B' } : {}) } },
      },
      { kind: 'item', label: '(b)', stem: 'Gap', item: { questionTypeId: 4, score: 1 } },
    ],
  },
});

describe('side panel', () => {
  it('drill sheet: multi A then C then A, stored between openings, cleared by a submit', async () => {
    const w = await open('', true);
    try {
      const p = w.page;
      await p.evaluate((s) => (window as any).__gate.openPanel(s), drillState);
      await p.locator('input[value="A"]').check();
      await p.locator('input[value="C"]').check();
      await p.locator('input[value="A"]').uncheck();
      expect(await p.getByTestId('inspector').innerText()).toContain('已答 1/2');
      await p.getByTestId('inspector-close').click();
      await p.evaluate((s) => (window as any).__gate.openPanel(s), drillState);
      expect(await p.locator('input[value="C"]').isChecked()).toBe(true);
      await p.locator('input[value="false"]').check();
      await p.getByTestId('sheet-submit').click();
      const said: string[] = await p.evaluate(() => (window as any).__gate.said);
      expect(said[0]).toMatch(/^我已完成这套小题练习（共 2 题）/);
      expect(said[0]).toMatch(/"answers":\[\{"idx":0,"answer":"\[\\"C\\"\]"\},\{"idx":1,"answer":"false"\}\],"timeSpentSeconds":\d+\}/);
      expect(await p.getByTestId('inspector').count()).toBe(0);
      await p.evaluate((s) => (window as any).__gate.openPanel(s), drillState);
      expect(await p.locator('input[value="C"]').isChecked()).toBe(false);
    } finally {
      await w.close();
    }
  });

  it('a failed submit keeps the answers and shows the error', async () => {
    const w = await open();
    try {
      const p = w.page;
      await p.evaluate((s) => (window as any).__gate.openPanel(s, { sayFails: 'offline' }), drillState);
      await p.locator('input[value="B"]').check();
      await p.getByTestId('sheet-submit').click();
      expect(await p.getByTestId('sheet-error').innerText()).toBe('提交失败：offline');
      expect(await p.locator('input[value="B"]').isChecked()).toBe(true);
    } finally {
      await w.close();
    }
  });

  it('paged vocabulary check shows one question at a time and submits on the last page', async () => {
    const w = await open('&lang=en');
    try {
      const p = w.page;
      await p.evaluate(
        (s) => (window as any).__gate.openPanel({ ...s, title: 'Check', drillId: 9, paged: true, submit: { tool: 'vocabulary_check_submit', idKey: 'checkId' } }),
        drillState,
      );
      expect(await p.getByTestId('sheet-submit').count()).toBe(0);
      expect(await p.getByTestId('sheet-prev').isDisabled()).toBe(true);
      await p.getByTestId('sheet-next').click();
      expect(await p.getByTestId('sheet-next').count()).toBe(0);
      await p.getByTestId('sheet-submit').click();
      const said: string[] = await p.evaluate(() => (window as any).__gate.said);
      expect(said[0]).toMatch(/^I have finished this vocabulary check \(2 questions\)\. .*vocabulary_check_submit/);
      expect(said[0]).toContain('"checkId":9');
    } finally {
      await w.close();
    }
  });

  it('paper sheet skips unreadable documents and submits per question', async () => {
    const w = await open();
    try {
      const p = w.page;
      await p.evaluate(
        (d) =>
          (window as any).__gate.openPanel(
            { kind: 'paper', title: '', assignmentId: 0, questions: [{ id: 30, no: 1, score: 3, parts: 2 }, { id: 20, no: 2, score: 1, parts: 1 }, { id: 10, no: 3, score: 1, parts: 1 }] },
            { docs: { '30': d } },
          ),
        docOf(false),
      );
      await expect.poll(() => p.getByTestId('inspector').innerText()).toContain('这 2 题读不到题目文档（10、20），先跳过它们。');
      await p.locator('input[value="B"]').check();
      await p.locator('input.gap').fill('mitosis');
      await p.getByTestId('sheet-submit').click();
      const said: string[] = await p.evaluate(() => (window as any).__gate.said);
      expect(said[0]).toContain(
        '```json\n{"submissions":[{"questionId":30,"answers":[{"questionContentId":0,"answer":"B"},{"questionContentId":1,"answer":"mitosis"}]}]}\n```',
      );
    } finally {
      await w.close();
    }
  });

  it('reveal closes a one-question preview but not a larger one', async () => {
    const w = await open();
    try {
      const p = w.page;
      const docs = { docs: { '1': docOf(false), '2': docOf(false) } };
      await p.evaluate((t) => (window as any).__gate.openPanel({ kind: 'doc', title: '', questionIds: [1, 2] }, t), docs);
      await p.getByTestId('reveal').first().click();
      expect(await p.getByTestId('inspector').count()).toBe(1);
      await p.evaluate((t) => (window as any).__gate.openPanel({ kind: 'doc', title: '', questionIds: [1] }, t), docs);
      await p.getByTestId('reveal').click();
      await expect.poll(() => p.getByTestId('inspector').count()).toBe(0);
      expect(await p.evaluate(() => (window as any).__gate.said)).toEqual([
        '请揭示题目 1 的答案与解析（调用 question_answers_get）。',
        '请揭示题目 1 的答案与解析（调用 question_answers_get）。',
      ]);
    } finally {
      await w.close();
    }
  });

  it('preview with answers shows them and no reveal button', async () => {
    const w = await open();
    try {
      const p = w.page;
      await p.evaluate((d) => (window as any).__gate.openPanel({ kind: 'doc', title: '', questionIds: [1, 3] }, { docs: { '1': d } }), docOf(true));
      await expect.poll(() => p.getByTestId('inspector').innerText()).toContain('参考答案：B');
      expect(await p.getByTestId('reveal').count()).toBe(0);
      expect(await p.getByTestId('inspector').innerText()).toContain('1 题读不到文档');
      await p.screenshot({ path: join(OUT, 'doc-preview.png') });
    } finally {
      await w.close();
    }
  });

  it('note viewer: slides with keyboard paging, open and close reported, reload on change, close on delete', async () => {
    const w = await open();
    try {
      const p = w.page;
      const notes = { n1: { id: 'n1', title: 'Mitosis', mode: 'slide', content: '# One\n<!--slide-->\n# Two\n<!--slide-->\n# Three' }, n2: { id: 'n2', title: 'Plain', content: 'no separators here' }, n3: { id: 'n3', content: '  ' } };
      await p.evaluate((t) => (window as any).__gate.openPanel({ kind: 'note', id: 'n1' }, { notes: t }), notes);
      await expect.poll(() => p.getByTestId('slide').innerText()).toBe('One');
      await p.keyboard.press('ArrowRight');
      await p.keyboard.press('PageDown');
      expect(await p.getByTestId('slide').innerText()).toBe('Three');
      expect(await p.getByTestId('slide-next').isDisabled()).toBe(true);
      await p.keyboard.press('ArrowLeft');
      expect(await p.getByTestId('slide').innerText()).toBe('Two');
      await p.getByTestId('mode-note').click();
      expect(await p.getByTestId('note-body').innerText()).toContain('Three');
      await p.getByTestId('mode-slide').click();
      expect(await p.getByTestId('slide').innerText()).toBe('One');
      await p.evaluate(() => (window as any).__gate.noteChanged({ id: 'n1', action: 'update' }));
      await p.evaluate(() => (window as any).__gate.noteChanged({ id: 'n1', action: 'delete' }));
      await expect.poll(() => p.getByTestId('inspector').count()).toBe(0);
      expect(await p.evaluate(() => (window as any).__gate.noteCalls)).toEqual(['get:n1', 'open:n1', 'get:n1', 'open:n1', 'open:']);

      await p.evaluate((t) => (window as any).__gate.openPanel({ kind: 'note', id: 'n2' }, { notes: t }), notes);
      await p.getByTestId('mode-slide').click();
      expect(await p.getByTestId('slide').innerText()).toBe('no separators here');
      await p.evaluate((t) => (window as any).__gate.openPanel({ kind: 'note', id: 'n3' }, { notes: t }), notes);
      await p.getByTestId('mode-slide').click();
      expect(await p.getByTestId('inspector').innerText()).toContain('这篇笔记还没有分页：用 <!--slide--> 分隔每一页。');
    } finally {
      await w.close();
    }
  });

  it('screenshots of every sheet in both themes', async () => {
    for (const theme of ['light', 'dark']) {
      const w = await open(`&theme=${theme}`);
      try {
        const p = w.page;
        const deck = CARD_FIXTURES.find((x) => x.kind === 'vocab-cards')!.result;
        const states: [string, unknown, unknown][] = [
          ['drill', drillState, {}],
          ['paper', { kind: 'paper', title: 'June', assignmentId: 3, questions: [{ id: 1, no: 1, score: 3, parts: 2 }] }, { docs: { '1': docOf(false) } }],
          ['doc', { kind: 'doc', title: '', questionIds: [1] }, { docs: { '1': docOf(true) } }],
          ['vocab', { kind: 'vocab', model: deck }, {}],
          ['note', { kind: 'note', id: 'n' }, { notes: { n: { title: 'Note', content: '# Title\n\n$E=mc^2$\n\n> [!TIP]\n> tip' } } }],
        ];
        for (const [name, state, tables] of states) {
          await p.evaluate(([s, t]) => (window as any).__gate.openPanel(s, t), [state, tables] as const);
          await settled(p, inspectorContent);
          await p.getByTestId('inspector').screenshot({ path: join(OUT, `sheet-${name}-${theme}.png`) });
        }
      } finally {
        await w.close();
      }
    }
  });
});

describe('answer prose', () => {
  it('code blocks and quotes stand apart from the prose in both themes', async () => {
    const answer = 'Prose with `inline` code.\n\n```\nconst x = 1;\n```\n\n> A quoted line.';
    for (const theme of ['light', 'dark']) {
      const w = await open(`&theme=${theme}`);
      try {
        const p = w.page;
        await p.evaluate(
          (r) => (window as any).__gate.showTranscript(r),
          [{ id: 1, role: 'assistant', text: answer, at: 0 } satisfies Row],
        );
        await p.locator('.md blockquote').waitFor();
        const look = await p.evaluate(() => {
          const style = (selector: string) => getComputedStyle(document.querySelector(selector)!);
          return {
            ground: getComputedStyle(document.documentElement).backgroundColor,
            pre: style('.md pre').backgroundColor,
            code: style('.md p code').backgroundColor,
            bar: style('.md blockquote').borderLeftWidth,
            barColor: style('.md blockquote').borderLeftColor,
          };
        });
        expect(look.pre, theme).not.toBe(look.ground);
        expect(look.pre, theme).not.toBe('rgba(0, 0, 0, 0)');
        expect(look.code, theme).toBe(look.pre);
        expect(parseFloat(look.bar), theme).toBeGreaterThanOrEqual(2);
        expect(look.barColor, theme).not.toBe(look.ground);
        await p.getByTestId('transcript').screenshot({ path: join(OUT, `answer-code-quote-${theme}.png`) });
      } finally {
        await w.close();
      }
    }
  });
});

describe('transcript and live answer', () => {
  // A long answer: 120 paragraphs of about 280 characters, each with a
  // formula, so that it is shown in pieces.
  const paragraphs = Array.from({ length: 120 }, (_, i) => `Paragraph ${i} with $x_{${i}}^2$ and ${'words and more words '.repeat(12)}`);
  const rows: Row[] = [
    { id: 1, role: 'user', text: 'Question', at: 0 },
    { id: 2, role: 'assistant', text: paragraphs.join('\n\n'), at: 0 },
  ];
  const inView = () => {
    const el = document.querySelector('[data-testid=transcript]')!;
    const view = el.getBoundingClientRect();
    const shown = [...el.querySelectorAll('.row__answer p')].filter((p) => {
      const r = p.getBoundingClientRect();
      return r.bottom > view.top && r.top < view.bottom;
    });
    return shown.map((p) => p.textContent!.split(' with')[0]);
  };
  // The first paragraph whose top is in the view, and where it is.
  const firstInView = () => {
    const el = document.querySelector('[data-testid=transcript]')!;
    const top = el.getBoundingClientRect().top;
    const p = [...el.querySelectorAll('.row__answer p')].find((x) => x.getBoundingClientRect().top >= top)!;
    return { text: p.textContent!.split(' with')[0], y: p.getBoundingClientRect().top };
  };

  it('builds a long answer in pieces near the view, labelled once, and keeps what is shown in place', async () => {
    const w = await open();
    try {
      const p = w.page;
      await p.evaluate((r) => (window as any).__gate.showTranscript(r), rows);
      const transcript = p.getByTestId('transcript');
      // At the tail: the last paragraphs, and none from the start.
      expect(await p.evaluate(inView)).toContain('Paragraph 119');
      expect(await p.getByText('Paragraph 0 with').count()).toBe(0);
      expect(await p.locator('.tx-row[data-row-id="2"] .row__label').count()).toBe(0);
      // Up by a few screens: the paragraph at the top of the view stays
      // where it is while the pieces built above it are measured.
      await transcript.evaluate((el) => (el.scrollTop -= 2500));
      await p.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
      const before = await p.evaluate(firstInView);
      const after = await settled(p, firstInView);
      expect(after.text).toBe(before.text);
      expect(Math.abs(after.y - before.y)).toBeLessThanOrEqual(1);
      // At the start: the label once, the first paragraph, no gap between
      // pieces.
      await transcript.evaluate((el) => (el.scrollTop = 0));
      await settled(p, inView);
      expect(await p.evaluate(inView)).toContain('Paragraph 0');
      expect(await p.locator('.tx-row[data-row-id="2"] .row__label').count()).toBe(1);
      expect(await p.locator('[data-testid=row]').count()).toBe(2);
      const gaps = await p.evaluate(() => {
        const pieces = [...document.querySelectorAll<HTMLElement>('.tx-row[data-row-id="2"]')];
        return pieces.slice(1).map((piece, i) => {
          const above = [...pieces[i].querySelectorAll('.row__answer > *')].at(-1)!.getBoundingClientRect().bottom;
          return piece.querySelector('.row__answer > *')!.getBoundingClientRect().top - above;
        });
      });
      expect(gaps.length).toBeGreaterThan(0);
      for (const gap of gaps) expect(gap).toBeLessThanOrEqual(20);
    } finally {
      await w.close();
    }
  });

  it('streams a long paragraph into blocks of whole lines that lay out as the paragraph set at once', async () => {
    const w = await open();
    try {
      const text = 'word '.repeat(3000);
      const deltas = text.match(/.{1,7}/gs)!;
      await w.page.evaluate((d) => (window as any).__gate.stream(d, 50), deltas);
      const shape = await w.page.evaluate((whole) => {
        const live = document.querySelector<HTMLElement>('[data-testid=live-text]')!;
        const once = document.createElement('div');
        once.className = live.className;
        once.textContent = whole;
        live.after(once);
        // The last character's place within its element tells how the lines
        // broke.
        const end = (el: HTMLElement) => {
          const range = document.createRange();
          range.selectNodeContents(el);
          const box = el.getBoundingClientRect();
          const last = [...range.getClientRects()].at(-1)!;
          return [Math.round(last.right - box.left), Math.round(last.bottom - box.top), Math.round(box.height)];
        };
        const result = { blocks: live.children.length, live: end(live), once: end(once) };
        once.remove();
        return result;
      }, text);
      expect(shape.blocks).toBeGreaterThan(3);
      expect(shape.live).toEqual(shape.once);
      expect(await w.page.getByTestId('live-text').textContent()).toBe(text);
    } finally {
      await w.close();
    }
  });
});

// Vectors known to slip past naive filters, and our own for this page's
// paths: addresses in tool results, handlers in the live answer, MathML and
// SVG tricks, \href and \url in formulas. Each sets window.__pwned or opens a
// dialog if it ever runs.
const VECTORS = [
  '<script>window.__pwned=1</script>',
  '<img src=x onerror="window.__pwned=1">',
  '<svg onload="window.__pwned=1"><circle r=1 /></svg>',
  '<svg><script>window.__pwned=1</script></svg>',
  '<math><mtext><table><mglyph><style><img src=x onerror="window.__pwned=1">',
  '<math><mi xlink:href="javascript:window.__pwned=1">x</mi></math>',
  '<math href="javascript:window.__pwned=1"><mtext>click</mtext></math>',
  '<noscript><p title="</noscript><img src=x onerror=window.__pwned=1>">',
  '<a href="JaVaScript:window.__pwned=1">a</a>',
  '<a href="jav&#x09;ascript:window.__pwned=1">b</a>',
  '<a href="javascript&colon;window.__pwned=1">c</a>',
  '<iframe srcdoc="<script>parent.__pwned=1</script>"></iframe>',
  '<iframe src="javascript:parent.__pwned=1"></iframe>',
  '<object data="javascript:window.__pwned=1"></object>',
  '<embed src="data:text/html,<script>parent.__pwned=1</script>">',
  '<form><button formaction="javascript:window.__pwned=1">go</button></form>',
  '<details open ontoggle="window.__pwned=1">d</details>',
  '<body onload="window.__pwned=1">',
  '<input autofocus onfocus="window.__pwned=1">',
  '<video><source onerror="window.__pwned=1"></video>',
  '<style>@import "javascript:window.__pwned=1";</style>',
  '<div style="background:url(javascript:window.__pwned=1)">s</div>',
  '<base href="javascript:/">',
  '<meta http-equiv="refresh" content="0;url=javascript:window.__pwned=1">',
  '<template><img src=x onerror="window.__pwned=1"></template>',
  '<img src="x` `<script>window.__pwned=1</script>"` `>',
  '<svg><animate onbegin="window.__pwned=1" attributeName=x dur=1s>',
  '<svg><a xlink:href="javascript:window.__pwned=1"><text x=20 y=20>x</text></a></svg>',
  '[md link](javascript:window.__pwned=1) ![md img](javascript:window.__pwned=1) [data](data:text/html;base64,PHNjcmlwdD5wYXJlbnQuX19wd25lZD0xPC9zY3JpcHQ+)',
  '$\\href{javascript:window.__pwned=1}{click}$ $\\url{javascript:window.__pwned=1}$ $$\\href{javascript:window.__pwned=1}{x}$$',
  '$\\htmlData{onerror=window.__pwned=1}{x}$ $\\includegraphics{javascript:x}$',
  '<map name="m"><area shape="default" href="/gate.html?navigated"></map><img usemap="#m" alt="map" width="40" height="40" src="https://example.test/i.png">',
  '<map name="n"><area shape="rect" coords="0,0,40,40" href="mailto:a@b.test"><area href="https://ok.test/area"></map><img usemap="#n" alt="map2" width="40" height="40">',
  '<a href="/gate.html?navigated">relative</a> <a href="https://ok.test/link">web</a>',
];
const URLS = ['JaVaScript:window.__pwned=1', 'java\tscript:window.__pwned=1', 'javascript&#58;window.__pwned=1', 'data:text/html,<script>parent.__pwned=1</script>', 'file:///etc/passwd', ' javascript:window.__pwned=1'];

describe('attack corpus', () => {
  it('runs no script through any path', async () => {
    const w = await open();
    try {
      const p = w.page;
      const rows: Row[] = VECTORS.map((v, i) => ({ id: i + 1, role: 'assistant', text: v, at: 0 }));
      let id = 1000;
      for (const url of URLS) {
        rows.push(toolRow(id++, 'web_search', { sources: [{ url, title: 'evil' }] }));
        rows.push(toolRow(id++, 'fetch_content', { responseId: 'r', urls: [{ url, title: 'evil', chars: 3 }] }));
        rows.push(toolRow(id++, 'homework_get', { pages: [{ url, name: 'p' }, { url, kind: 'pdf' }] }));
        rows.push(toolRow(id++, 'get_search_content', { url, content: 'x' }));
        rows.push(toolRow(id++, 'source_check', { status: 'unclear', sources: [{ url, rank: 1 }] }));
        rows.push(toolRow(id++, 'vocabulary_draw', { cards: [{ word: 'w', meaning: 'm', image: url }] }));
      }
      rows.push(toolRow(id++, 'attempt_completion', '', { result: VECTORS.join('\n\n') }));
      rows.push(toolRow(id++, 'question_answers_get', { questionId: 1, records: VECTORS.map((v) => ({ analyze: v, answer: v })) }));
      await show(p, rows);
      // The live answer, streamed in pieces and settled.
      for (const v of VECTORS) await p.evaluate((text) => (window as any).__gate.stream([text.slice(0, 9), text.slice(9)], 1), v);
      // Question documents and notes.
      const doc = { root: { content: VECTORS.join(''), children: VECTORS.map((v) => ({ kind: 'item', label: v, stem: v, item: { questionTypeId: 1, analyze: v, singleChoice: { answer: v, options: [{ content: v }] } } })) } };
      await p.evaluate((d) => (window as any).__gate.openPanel({ kind: 'doc', title: '', questionIds: [1] }, { docs: { '1': d } }), doc);
      await settled(p, inspectorContent);
      await p.evaluate((d) => (window as any).__gate.openPanel({ kind: 'paper', title: '', assignmentId: 0, questions: [{ id: 1, no: 1, score: 1, parts: 1 }] }, { docs: { '1': d } }), doc);
      await settled(p, inspectorContent);
      await p.evaluate((v) => (window as any).__gate.openPanel({ kind: 'note', id: 'n' }, { notes: { n: { content: v.join('\n\n<!--slide-->\n\n') } } }), VECTORS);
      await settled(p, inspectorContent);
      await p.getByTestId('mode-slide').click();
      for (let i = 0; i < VECTORS.length; i++) await p.keyboard.press('ArrowRight');
      // Click every link the page shows: none may navigate or run anything.
      const hrefs: string[] = await p.evaluate(() => [...document.querySelectorAll('a[href], area[href]')].map((a) => a.getAttribute('href')!));
      for (const h of hrefs) expect(h, h).toMatch(/^https?:/);
      // A real click on each image map, then a click on every link and area
      // the renderers made: only web addresses reach the opener, nothing
      // navigates the page or opens a window.
      for (const img of await p.locator('#app img[usemap]').all()) await img.click({ force: true }).catch(() => {});
      const clicked = await p.evaluate(() => {
        const links = [...document.querySelectorAll<HTMLElement>('#app a, #app area')];
        for (const l of links) l.click();
        return links.length;
      });
      expect(clicked).toBeGreaterThan(VECTORS.length / 4);
      const opened: string[] = await p.evaluate(() => (window as any).__opened);
      for (const u of opened) expect(u, u).toMatch(/^https?:/);
      expect(opened).toContain('https://ok.test/area');
      expect(opened).toContain('https://ok.test/link');
      expect(p.context().pages().length).toBe(1);
      // SVG only as the page's own icons and the shapes formulas are drawn with.
      expect(await p.evaluate(() => document.querySelectorAll('#app :is(svg:not(.icon, .katex svg), script, iframe, object, embed, form, base, meta, style)').length)).toBe(0);
      expect(await p.evaluate(() => document.querySelectorAll('#app .katex svg :not(path, line)').length)).toBe(0);
      expect(await p.evaluate(() => document.querySelectorAll('#app :is([src^="javascript" i], [src^="data" i], [src^="file" i])').length)).toBe(0);
      // Every image has loaded or failed (an onerror would have run by then)
      // and the page has stopped changing.
      await settled(p, () => [[...document.images].every((i) => i.complete), document.body.innerHTML.length]);
      expect(await p.evaluate(() => (window as any).__pwned)).toBeUndefined();
      expect(await p.evaluate(() => (window as any).__violations)).toEqual([]);
      expect(w.dialogs).toEqual([]);
      expect(p.url()).toContain('gate.html');
      expect(p.url()).not.toContain('navigated');
    } finally {
      await w.close();
    }
  });

  it('sanitises the live answer at most once per frame', async () => {
    const w = await open();
    try {
      const deltas = Array.from({ length: 200 }, (_, i) => `d${i} `);
      const r = await w.page.evaluate((d) => (window as any).__gate.stream(d, 50), deltas);
      expect(Math.max(...r.runsPerFrame)).toBeLessThanOrEqual(1);
      expect(await w.page.getByTestId('live-text').innerText()).toContain('d199');
    } finally {
      await w.close();
    }
  });
});
