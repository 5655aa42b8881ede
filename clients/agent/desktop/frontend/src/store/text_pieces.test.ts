import { describe, expect, it } from 'vitest';
import { appendPiece, type TextPiece, textSince } from './text_pieces';

const build = (from: TextPiece | null, ...texts: string[]) => texts.reduce(appendPiece, from);

describe('text pieces', () => {
  const ab = build(null, 'a', 'b');
  const abcd = build(ab, 'c', '', 'd');
  // The same text as abcd, built apart: an answer started again.
  const again = build(null, 'ab', 'cd');

  const cases: [string, TextPiece | null, TextPiece | null, string | null][] = [
    ['from nothing', abcd, null, 'abcd'],
    ['from an earlier record of the same answer', abcd, ab, 'cd'],
    ['from itself', abcd, abcd, ''],
    ['nothing from nothing', null, null, ''],
    ['the same text built apart', again, ab, null],
    ['shorter than what was shown', ab, abcd, null],
    ['an answer dropped', null, ab, null],
  ];
  for (const [name, now, then, want] of cases) it(`text since: ${name}`, () => expect(textSince(now, then)).toBe(want));

  it('an empty addition adds no piece', () => {
    expect(appendPiece(ab, '')).toBe(ab);
    expect(abcd?.end).toBe(4);
  });
});
