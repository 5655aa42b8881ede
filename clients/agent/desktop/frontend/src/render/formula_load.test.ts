// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';

// Each test takes fresh modules, in which the typesetter has not loaded yet
// (the test setup loads it into the modules the other tests share).
const fresh = async () => {
  vi.resetModules();
  const formula = await import('./formula');
  const markdown = await import('./markdown');
  return { formula, markdown };
};

afterEach(() => {
  document.body.innerHTML = '';
});

describe('formulas asked for before the typesetter has loaded', () => {
  it('stand as their source and are typeset in place once it has', async () => {
    const { formula, markdown } = await fresh();
    expect(formula.formulasLoaded()).toBe(false);
    const text = 'Let $a^2$ be\n\n$$\n\\frac{1}{2}\n$$\n\nand $<img src=x onerror=alert(1)>$';
    const el = document.createElement('div');
    el.innerHTML = markdown.renderMarkdown(text);
    document.body.append(el);
    const waiting = [...el.querySelectorAll('[data-formula-wait]')].map((e) => e.textContent);
    expect(waiting).toEqual(['a^2', '\\frac{1}{2}', '<img src=x onerror=alert(1)>']);
    expect(el.querySelectorAll('img, .katex')).toHaveLength(0);

    await formula.loadFormulas();
    expect(el.querySelectorAll('[data-formula-wait]')).toHaveLength(0);
    expect(el.querySelectorAll('.katex')).toHaveLength(3);
    expect(el.querySelectorAll('img')).toHaveLength(0);
    // What was rendered before is not kept with its placeholders.
    expect(markdown.renderMarkdown(text)).not.toContain('data-formula-wait');
  });

  it('are typeset by the queue once it has loaded', async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => frames.push(f));
    try {
      const { formula, markdown } = await fresh();
      const { typesetLater, whenTypeset } = await import('./formula_queue');
      const soon = markdown.renderMarkdownSoon('Let $a^2$ be $b_1$');
      const el = document.createElement('div');
      el.innerHTML = soon.html;
      document.body.append(el);
      typesetLater(el, soon.pending);
      const done = new Promise<void>((resolve) => whenTypeset(resolve));
      // Frames and the tasks queued from them, until the queue is empty: each
      // slice typesets at least one formula once the typesetter is there.
      const step = async () => {
        for (const f of frames.splice(0)) f(performance.now());
        await new Promise((resolve) => setTimeout(resolve, 0));
      };
      await step();
      await formula.loadFormulas();
      for (let i = 0; i < 1000 && el.querySelector('.formula-pending'); i++) await step();
      await done;
      expect(el.querySelectorAll('.katex')).toHaveLength(2);
      expect(el.querySelectorAll('.formula-pending')).toHaveLength(0);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('warming the typesetter while the page is idle', () => {
  it('waits for it to load, then keeps and counts nothing', async () => {
    const { formula } = await fresh();
    formula.warmFormulas();
    expect(formula.formulasLoaded()).toBe(false);
    await formula.loadFormulas();
    const before = { ...formula.formulaStats };
    formula.warmFormulas();
    expect(formula.formulaStats).toEqual(before);
    expect(formula.formulaCacheKeys()).toEqual([]);
  });
});
