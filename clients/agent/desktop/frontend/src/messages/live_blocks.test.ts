import { describe, expect, it } from 'vitest';
import { LiveBlocks } from './live_blocks';

describe('live answer blocks', () => {
  it('sanitises each settled block once while the answer grows', () => {
    const seen: string[] = [];
    const blocks = new LiveBlocks((html) => (seen.push(html), `<${html}>`));
    let text = '';
    for (const piece of ['one', ' two', '\n\n', 'three', '\n', '\n\nfour', ' five']) {
      text += piece;
      blocks.update(text);
    }
    const last = blocks.update(text);
    expect(last.settled).toEqual(['<one two\n\n>', '<three\n\n\n>']);
    expect(last.tail).toBe('<four five>');
    // The settled second block was handed over once, when text followed it.
    expect(seen.filter((s) => s.startsWith('three'))).toEqual(['three', 'three\n', 'three\n\n\n']);
  });

  it('a trailing blank line stays in the tail until text follows it', () => {
    const blocks = new LiveBlocks((h) => h);
    expect(blocks.update('a\n\n')).toMatchObject({ settled: [], tail: 'a\n\n' });
    expect(blocks.update('a\n\nb')).toMatchObject({ settled: ['a\n\n'], tail: 'b' });
  });

  it('starts again when the text is replaced rather than grown', () => {
    const blocks = new LiveBlocks((h) => h);
    blocks.update('a\n\nb\n\nc');
    const next = blocks.update('x\n\ny');
    expect(next).toMatchObject({ settled: ['x\n\n'], tail: 'y', reset: true });
  });

  it('the work per update stays bounded by the new text', () => {
    let chars = 0;
    const blocks = new LiveBlocks((h) => ((chars += h.length), h));
    let text = '';
    for (let i = 0; i < 2000; i++) {
      text += i % 10 === 9 ? 'end\n\n' : 'word ';
      blocks.update(text);
    }
    // Re-sanitising the whole answer each time would touch about
    // 2000 * 2000 * 5 / 2 characters.
    expect(chars).toBeLessThan(text.length * 10);
  });
});
