// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { BoundedCache } from './bounded_cache';
import { formulaStats, renderFormula } from './formula';
import { clearRenderCaches, markdownStats, renderMarkdown } from './markdown';

describe('render caches', { timeout: 60_000 }, () => {
  beforeEach(() => clearRenderCaches());

  it('typesets 500 distinct formulas once over two passes', () => {
    const before = formulaStats.typeset;
    for (let pass = 0; pass < 2; pass++) for (let i = 0; i < 500; i++) renderFormula(`y_{${i}}`, false);
    expect(formulaStats.typeset - before).toBe(500);
  });

  it('parses a message once while it stays cached', () => {
    const text = 'Once $z$ **only**';
    const first = renderMarkdown(text);
    const parses = markdownStats.parses;
    expect(renderMarkdown(text)).toBe(first);
    expect(markdownStats.parses).toBe(parses);
  });

  it('leaves the oldest entries first when entries or bytes run out', () => {
    const byCount = new BoundedCache(2, 1000);
    for (const k of ['a', 'b', 'c']) byCount.set(k, 'v');
    expect(byCount.keys()).toEqual(['b', 'c']);
    // Two bytes per UTF-16 unit of key and value.
    const byBytes = new BoundedCache(100, 20);
    byBytes.set('a', 'xxxx');
    byBytes.set('b', 'xxxx');
    byBytes.set('c', 'xxxx');
    expect(byBytes.keys()).toEqual(['b', 'c']);
    byBytes.set('big', 'x'.repeat(20));
    expect(byBytes.keys()).toEqual(['b', 'c']);
  });
});
