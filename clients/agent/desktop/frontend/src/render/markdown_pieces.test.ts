// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { renderMarkdown } from './markdown';
import { markdownPieces, PIECE_CHARS, PIECES_FROM_CHARS, splitMarkdown } from './markdown_pieces';

// Rendered HTML with the white space between and around tags dropped: a
// piece boundary may leave out a line feed between two blocks.
const flat = (html: string) => html.replace(/\s+/g, ' ').replace(/> /g, '>').replace(/ </g, '<').trim();

// Each case is split into pieces of a few characters, so that every block
// boundary the rules allow becomes one; `together` are pairs of strings
// that must end up in the same piece.
const CASES: { name: string; text: string; together?: [string, string][] }[] = [
  { name: 'paragraphs, headings and formulas', text: '# Title\n\nOne $a^2$ two.\n\n$$\n\\frac{1}{2}\n$$\n\nThree \\(b\\) four.\n' },
  { name: 'a code fence with blank lines', text: 'Before\n\n```ts\nconst a = 1;\n\n\nconst b = 2;\n```\n\nafter', together: [['const a', 'const b']] },
  { name: 'a loose list and a table', text: '- one\n\n- two\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nend' },
  {
    name: 'raw HTML around blocks',
    text: '<details>\n\nhidden **text**\n\n</details>\n\nthen <div>x</div>\n\n<b>\n\nstill bold\n\n</b>\n\nlast',
    together: [
      ['<details>', '</details>'],
      ['<b>', '</b>'],
    ],
  },
  { name: 'text left bare beside raw HTML', text: 'intro\n\n<div>a</div> bare\n\n</div>\nmore bare\n\nend' },
  { name: 'a footnote line after a paragraph a formula ended', text: 'intro\n$$x$$\n\n[^1]: a note\ncontinued\n\nmore' },
  { name: 'a callout and a quote', text: '> [!TIP]\n> tip\n\n> plain quote\n\nafter' },
  { name: 'CR LF line ends', text: 'one\r\n\r\ntwo\r\nthree\r\n\r\n- a\r\n- b\r\n' },
];

describe('long messages in pieces', () => {
  it.each(CASES)('$name: the pieces render as the whole', ({ text, together }) => {
    const pieces = splitMarkdown(text, 8);
    expect(pieces.length).toBeGreaterThan(1);
    expect(pieces.join('')).toBe(text.replace(/\r\n?/g, '\n'));
    expect(flat(pieces.map(renderMarkdown).join(''))).toBe(flat(renderMarkdown(text)));
    for (const [a, b] of together ?? []) expect(pieces.find((p) => p.includes(a))).toContain(b);
  });

  it('keeps a message that defines link references whole', () => {
    const text = 'See [site].\n\n'.repeat(5) + '[site]: https://ok.test\n';
    expect(splitMarkdown(text, 8)).toEqual([text]);
  });

  it('cuts long messages at the first block end past the piece size and leaves short ones whole', () => {
    expect(markdownPieces('short **text**')).toEqual(['short **text**']);
    const paragraph = `${'word '.repeat(30)}\n\n`;
    const text = paragraph.repeat(Math.ceil(PIECES_FROM_CHARS / paragraph.length) + 20);
    const pieces = markdownPieces(text);
    expect(pieces.join('')).toBe(text);
    for (const piece of pieces.slice(0, -1)) {
      expect(piece.length).toBeGreaterThanOrEqual(PIECE_CHARS);
      expect(piece.length).toBeLessThan(PIECE_CHARS + paragraph.length);
    }
  });
});
