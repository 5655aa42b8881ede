// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { sanitizeHtml } from '../render/sanitize';
import { HtmlCuts } from '../render/html_cuts';
import { StreamedHtml } from './streamed_html';

const oneShot = (text: string) => {
  const el = document.createElement('div');
  el.innerHTML = sanitizeHtml(text);
  return el.innerHTML;
};

// Streams text in pieces of `size` characters, updating after each; the
// paragraphs' blocks taken together.
function streamed(text: string, size: number, sanitize = sanitizeHtml) {
  const el = document.createElement('div');
  const live = new StreamedHtml(el, sanitize);
  for (let i = size; i < text.length + size; i += size) live.update(text.slice(0, i));
  return { innerHTML: [...el.children].map((block) => block.innerHTML).join(''), blocks: el.children.length };
}

const CASES: [string, string][] = [
  ['plain words', 'one two three four five six seven eight nine ten'],
  ['a list', '- one\n- two with **bold**\n  - nested\n\n1. first\n2. second\n'],
  ['a code fence opened and closed', 'Before\n\n```ts\nconst a = 1 < 2 && b > c;\n```\n\nafter the fence'],
  ['a table', '| a | b |\n|---|---|\n| 1 | 2 |\n| <b>x</b> | y |\n'],
  ['formulas', 'Let $x_1^2 + \\frac{a}{b}$ and $$\\int_0^1 f(x)\\,dx$$ hold, \\(a<b\\) too.'],
  ['HTML elements', 'Text <b>bold <i>both</i></b> and <a href="https://ok.test/a">link</a> then <br> more <div>block <p>para</div> end.'],
  ['attributes with > and quotes', 'See <span title="a > b \'q\'">x y</span> and <img src="https://x.test/i.png" alt=\'<b>\'> z.'],
  ['comments and doctype', 'a <!-- hidden <b> --> b <!--> c <!---> d <!DOCTYPE html> e <?php x ?> f'],
  ['raw-text elements', 'a <script>if (a < b) x("</div>")</script> b <style>p{}</style> c <textarea><b>t</b></textarea> d'],
  ['formatting reopened', 'x <b><i>one</b> two</i> three <b>four'],
  ['unclosed paragraphs and items', '<p>one <p>two <ul><li>a <li>b</ul> after'],
  ['MathML', 'f <math><mi>x</mi><mo>=</mo><mn>2</mn><mi/></math> g <math><mi>y</mi><p>out</p></math> h'],
  ['character references', 'a &amp; b &lt;c&gt; &copy &#169; &#x3c;d&notit; e'],
  ['scripts and handlers', 'a <img src=x onerror="alert(1)"> b <a href="javascript:alert(1)">c</a> <svg><circle/></svg> d'],
  ['line feeds and carriage returns', 'a\r\nb\rc\n\n\nd\r\n\r\ne'],
  ['unbroken long token', 'x'.repeat(300) + ' y'],
];

describe('streamed live answer', { timeout: 60_000 }, () => {
  for (const [name, text] of CASES)
    it(`equals the one-shot render: ${name}`, () => {
      const want = oneShot(text);
      for (const size of [1, 2, 3, 7, 64]) expect(streamed(text, size).innerHTML, `pieces of ${size}`).toBe(want);
    });

  it('starts again when the text is replaced rather than grown', () => {
    const el = document.createElement('div');
    const live = new StreamedHtml(el, sanitizeHtml);
    live.update('first <b>answer</b> here');
    live.update('second one');
    expect(el.innerHTML).toBe(`<div class="live__block">${oneShot('second one')}</div>`);
  });

  it('gives each paragraph a block, however the deltas fall', () => {
    const text = 'one\n\ntwo <b>x\n\ny</b>\n\n\nthree\n \nfour';
    for (const size of [1, 5, 100]) expect(streamed(text, size).blocks, `pieces of ${size}`).toBe(4);
  });

  it('hands the sanitiser work bounded by the new text', () => {
    // A 5.6 KB answer of one line in 10-character deltas: sanitising the
    // whole text each time would hand over about 1.6 MB; each update here
    // hands over its delta, the few characters back to the last cut and the
    // cut's placeholder.
    let chars = 0;
    const count = (h: string) => ((chars += h.length), sanitizeHtml(h));
    const text = 'word <b>x</b> '.repeat(400);
    const el = streamed(text, 10, count);
    expect(el.innerHTML).toBe(oneShot(text));
    expect(chars).toBeLessThan(text.length * 10);
  });
});

describe('html cuts', () => {
  const cutsOf = (text: string) => {
    const cuts: number[] = [];
    const scanner = new HtmlCuts();
    for (let i = 1; i <= text.length; i++) {
      const c = scanner.advance(text[i - 1]).cut;
      if (c >= 0 && !cuts.includes(c)) cuts.push(c);
    }
    return cuts.map((c) => text.slice(0, c));
  };

  it('offers no cut inside a tag, an open element, a reference or before a tag', () => {
    expect(cutsOf('ab <b>cd</b> ef')).toEqual(['a', 'ab <b>cd</b> ', 'ab <b>cd</b> e']);
    expect(cutsOf('a &amp; b')).toEqual(['a &amp; ']);
    expect(cutsOf('<plaintext>a b c')).toEqual([]);
  });
});
