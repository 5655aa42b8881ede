// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderFormula } from './formula';
import { pendingFormulaJobs, typesetLater, whenTypeset } from './formula_queue';
import { clearRenderCaches, renderMarkdown, renderMarkdownSoon } from './markdown';

// Frames and tasks run only when the test says so.
let frames: FrameRequestCallback[] = [];
const runAll = () => {
  for (let i = 0; i < 1000 && (frames.length > 0 || vi.getTimerCount() > 0); i++) {
    const due = frames;
    frames = [];
    for (const f of due) f(performance.now());
    vi.runOnlyPendingTimers();
  }
};

beforeEach(() => {
  clearRenderCaches();
  frames = [];
  vi.useFakeTimers({ toFake: ['setTimeout'] });
  vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => frames.push(f));
});
afterEach(() => {
  runAll();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  document.body.innerHTML = '';
});

const mount = (html: string) => {
  const el = document.createElement('div');
  el.innerHTML = html;
  document.body.append(el);
  return el;
};

describe('a message shown before its formulas', () => {
  const cases = [
    { name: 'no formulas', text: 'Plain **bold** text', pending: [] as string[] },
    { name: 'inline and display', text: 'Let $a^2$ be\n\n$$\n\\frac{1}{2}\n$$\n', pending: ['a^2', '\\frac{1}{2}'] },
    { name: 'display inside a paragraph', text: 'So \\[x+1\\] and on', pending: ['x+1'] },
    { name: 'markup in a formula stays text', text: 'x $<img src=x onerror=alert(1)>$ y', pending: ['<img src=x onerror=alert(1)>'] },
  ];
  it.each(cases)('$name', ({ text, pending }) => {
    const soon = renderMarkdownSoon(text);
    expect(soon.pending.map((p) => p.source)).toEqual(pending);
    const el = mount(soon.html);
    expect(el.querySelectorAll('.formula-pending')).toHaveLength(pending.length);
    expect(el.querySelectorAll('img, .katex')).toHaveLength(0);
    expect(el.textContent).toContain(pending[0] ?? 'Plain');
    // Typeset later, the element ends as the message rendered whole.
    typesetLater(el, soon.pending);
    runAll();
    expect(el.innerHTML).toBe(renderMarkdown(text));
    expect(el.querySelectorAll('img')).toHaveLength(0);
  });

  it('formulas typeset before are in at once, and the whole render is kept', () => {
    renderFormula('a^2', false);
    const soon = renderMarkdownSoon('Let $a^2$ be');
    expect(soon.pending).toEqual([]);
    expect(soon.html).toContain('katex');
    expect(renderMarkdownSoon('Let $a^2$ be').html).toBe(soon.html);
  });
});

describe('a message shown with every formula later', () => {
  // Typeset before: the formula alone, or the whole message rendered.
  const cases = [
    { name: 'nothing typeset before', text: 'Let $a^2$ be $b$', before: () => {}, pending: ['a^2', 'b'] },
    { name: 'its formulas typeset before', text: 'Let $a^2$ be $b$', before: () => renderFormula('a^2', false), pending: ['a^2', 'b'] },
    { name: 'the whole message rendered before', text: 'Let $a^2$ be $b$', before: () => renderMarkdown('Let $a^2$ be $b$'), pending: ['a^2', 'b'] },
    { name: 'a message without formulas rendered before', text: 'Plain **bold**', before: () => renderMarkdown('Plain **bold**'), pending: [] },
  ];
  it.each(cases)('$name', ({ text, before, pending }) => {
    before();
    const soon = renderMarkdownSoon(text, true);
    expect(soon.pending.map((p) => p.source)).toEqual(pending);
    const el = mount(soon.html);
    expect(el.querySelectorAll('.katex')).toHaveLength(0);
    typesetLater(el, soon.pending);
    runAll();
    expect(el.innerHTML).toBe(renderMarkdown(text));
  });
});

describe('the formula queue', () => {
  const pendingOf = (n: number) => renderMarkdownSoon(Array.from({ length: n }, (_, i) => `$q_{${i}}$`).join(' '));

  it('waits for a painted frame, then fills every placeholder and tells who waits', () => {
    const soon = pendingOf(30);
    const el = mount(soon.html);
    const done = vi.fn();
    typesetLater(el, soon.pending);
    whenTypeset(done);
    vi.runOnlyPendingTimers();
    expect(el.querySelectorAll('.formula-pending')).toHaveLength(30);
    runAll();
    expect(el.querySelectorAll('.formula-pending')).toHaveLength(0);
    expect(el.querySelectorAll('.katex')).toHaveLength(30);
    expect(done).toHaveBeenCalledTimes(1);
  });

  it('drops the formulas of a row taken away or dropped, and still tells who waits', () => {
    const a = pendingOf(3);
    const b = pendingOf(4);
    const gone = mount(a.html);
    const dropped = mount(b.html);
    typesetLater(gone, a.pending);
    const drop = typesetLater(dropped, b.pending);
    const done = vi.fn();
    whenTypeset(done);
    gone.remove();
    drop();
    runAll();
    expect(pendingFormulaJobs()).toBe(0);
    expect(dropped.querySelectorAll('.formula-pending')).toHaveLength(4);
    expect(done).toHaveBeenCalledTimes(1);
  });
});
