// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { clearFormulaCache, FORMULA_CACHE_SIZE, formulaCacheKeys, formulaError, formulaStats, renderFormula } from './formula';
import { renderMarkdown, scanBlockFormula, scanInlineFormula } from './markdown';
import { openLinksThroughHost, safeHref, sanitizeHtml } from './sanitize';

const formulas = (html: string) => {
  const div = document.createElement('div');
  div.innerHTML = html;
  return [...div.querySelectorAll('annotation, .katex-mathml')].length;
};
const hasFormula = (html: string) => html.includes('class="katex');

describe('formula scanning', () => {
  const long = 'x'.repeat(2001);
  const cases: { name: string; md: string; formula: boolean; text?: string }[] = [
    { name: 'two money amounts', md: 'It costs $5 and $10 today.', formula: false, text: '$5 and $10' },
    { name: 'single letter', md: 'Let $x$ be.', formula: true },
    { name: 'blank after the opening sign', md: 'Let $ x$ be.', formula: false, text: '$ x$' },
    { name: 'blank before the closing sign', md: 'Let $x $ be.', formula: false },
    { name: 'digit after the closing sign', md: 'from $a$5', formula: false },
    { name: 'inline parentheses', md: 'so \\(a\\) holds', formula: true },
    { name: 'parentheses across a line feed', md: 'so \\(a\nb\\) holds', formula: false },
    { name: 'display brackets across a line feed', md: 'see \\[a +\n b\\] here', formula: true },
    { name: 'dollar pair at a line start', md: '$$\na^2\n$$\n', formula: true },
    { name: 'too long', md: `$$${long}$$`, formula: false, text: long },
    { name: 'escaped dollar', md: 'price \\$x$ here', formula: false, text: '$x$' },
    { name: 'line feed inside dollars', md: '$a\nb$', formula: false },
    { name: 'empty content', md: '$$  $$', formula: false },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const html = renderMarkdown(c.md);
      expect(hasFormula(html)).toBe(c.formula);
      if (c.text) expect(html).toContain(c.text);
    });
  }

  it('sets a dollar pair as a block only at a line start', () => {
    expect(renderMarkdown('$$\na^2\n$$\n')).toContain('katex-display');
    expect(renderMarkdown('text $$a^2$$ more')).not.toContain('katex-display');
  });

  it('block scanner takes CR LF after the close into the token and skips escaped closes', () => {
    expect(scanBlockFormula('$$a$$\r\nrest')).toMatchObject({ raw: '$$a$$\r\n', text: 'a' });
    expect(scanBlockFormula('$$a\\$$b$$\n')).toMatchObject({ text: 'a\\$$b' });
    expect(scanBlockFormula('\\[x\\]\n')).toMatchObject({ raw: '\\[x\\]\n', text: 'x' });
    expect(scanBlockFormula('$$open')).toBeUndefined();
  });

  it('inline scanner stops at the first unfit closing sign', () => {
    expect(scanInlineFormula('$a $b$')).toBeUndefined();
    expect(scanInlineFormula('$a\\$b$')).toMatchObject({ text: 'a\\$b' });
    expect(scanInlineFormula('\\[a\nb\\]')).toMatchObject({ display: true, text: 'a\nb' });
  });
});

describe('formula cache', () => {
  beforeEach(() => clearFormulaCache());

  it('keeps display and inline apart', () => {
    renderFormula('x', true);
    renderFormula('x', false);
    expect(formulaCacheKeys()).toEqual(['D\u0000x', 'I\u0000x']);
  });

  it('evicts the first entry on the 257th even right after a hit', () => {
    for (let i = 0; i < FORMULA_CACHE_SIZE; i++) renderFormula(`a_{${i}}`, false);
    const before = formulaStats.typeset;
    renderFormula('a_{0}', false);
    expect(formulaStats.typeset).toBe(before);
    renderFormula('b', false);
    expect(formulaCacheKeys()).toHaveLength(FORMULA_CACHE_SIZE);
    expect(formulaCacheKeys()).not.toContain('I\u0000a_{0}');
    expect(formulaCacheKeys()).toContain('I\u0000a_{1}');
  });

  it('ends a self-expanding macro in an error, not a hang', () => {
    const html = renderFormula('\\def\\a{\\a\\a}\\a', false);
    expect(html).toContain('katex-error');
  });

  it('makes no live link from \\href or \\url', () => {
    const html = renderMarkdown('$\\href{javascript:alert(1)}{x}$ and $\\url{https://x.test}$');
    expect(html).not.toMatch(/<a /);
    expect(html).not.toMatch(/href=/);
  });

  it('renders chemistry', () => {
    expect(renderFormula('\\ce{H2O}', false)).toContain('katex');
  });

  it('escapes the error element', () => {
    expect(formulaError('<b>"x"&', 'bad <i>"')).toBe(
      '<code class="katex-error" title="bad &lt;i&gt;&quot;">&lt;b&gt;&quot;x&quot;&amp;</code>',
    );
  });
});

describe('markdown', () => {
  it('writes callouts for any letter case and leaves other quotes alone', () => {
    const html = renderMarkdown('> [!WARNING]\n> Mind the gap');
    expect(html).toContain('class="callout callout--warning"');
    expect(html).not.toContain('[!WARNING]');
    expect(html).not.toMatch(/<div class="callout[^>]*>\s*<p><br>/);
    expect(renderMarkdown('> [!tip] short')).toContain('callout--tip');
    const plain = renderMarkdown('> just a quote');
    expect(plain).toContain('<blockquote>');
    expect(plain).not.toContain('callout');
    expect(renderMarkdown('> [!DANGER] no')).toContain('<blockquote>');
  });

  it('keeps footnote lines as text and other reference definitions working', () => {
    const html = renderMarkdown('See [^1] and [site].\n\n[^1]: https://evil.test\n\n[site]: https://ok.test');
    expect(html).toMatch(/<p>\[\^1\]: /);
    expect(html).not.toMatch(/<a href="https:\/\/evil.test\/?"[^>]*>1<|\[\^1\]<\/a>/);
    expect(html).toContain('href="https://ok.test/"');
  });

  it('turns single line breaks into breaks and renders tables', () => {
    expect(renderMarkdown('a\nb')).toContain('<br>');
    expect(renderMarkdown('|a|b|\n|-|-|\n|1|2|')).toContain('<table>');
  });

  it('keeps a formula error without losing the rest', () => {
    const html = renderMarkdown('before $\\frac{$ after **bold**');
    expect(html).toContain('<strong>bold</strong>');
  });

  it('removes scripts and event attributes', () => {
    const html = renderMarkdown('<script>alert(1)</script><img src="https://x.test/a.png" onerror="alert(1)"> <svg><circle/></svg>');
    expect(html).not.toMatch(/script|onerror|svg/i);
    expect(html).toContain('<img src="https://x.test/a.png">');
  });
});

describe('addresses', () => {
  const cases: [string, string | null][] = [
    ['https://ok.test/a', 'https://ok.test/a'],
    ['HTTP://OK.test', 'http://ok.test/'],
    ['JaVaScript:alert(1)', null],
    ['java\tscript:alert(1)', null],
    ['jav&#x09;ascript:alert(1)', null],
    ['javascript&colon;alert(1)', null],
    ['data:text/html,<script>alert(1)</script>', null],
    ['file:///etc/passwd', null],
    ['/relative', null],
    ['', null],
  ];
  for (const [raw, want] of cases) it(JSON.stringify(raw), () => expect(safeHref(raw)).toBe(want));

  it('holds markdown links and images to the same rule', () => {
    const html = renderMarkdown('[a](JaVaScript:alert(1)) [b](https://ok.test) ![c](data:image/png;base64,AA) [d](file:///x)');
    expect(html).not.toMatch(/javascript|data:|file:/i);
    expect(html).toContain('<a href="https://ok.test/" rel="noopener noreferrer" target="_blank">b</a>');
  });

  it('sanitizes raw html links the same way', () => {
    const html = sanitizeHtml('<a href="jav&#x09;ascript:alert(1)">x</a><math><mi xlink:href="javascript:alert(1)">y</mi></math>');
    expect(html).not.toMatch(/javascript/i);
  });

  it('holds image-map areas to the link rule', () => {
    const div = document.createElement('div');
    div.innerHTML = sanitizeHtml(
      '<map name="m"><area shape="default" href="/index.html?x"><area href="mailto:a@b.test"><area href="https://ok.test/a"></map><img usemap="#m" src="https://example.test/i.png">',
    );
    const areas = [...div.querySelectorAll('area')];
    expect(areas.map((a) => a.getAttribute('href'))).toEqual([null, null, 'https://ok.test/a']);
    expect(areas[2].getAttribute('target')).toBe('_blank');
    expect(areas[2].getAttribute('rel')).toBe('noopener noreferrer');
  });

  it('opens link and area clicks through the host, never in the view', () => {
    document.body.innerHTML =
      '<a id="a" href="https://ok.test/a"><span id="in">x</span></a><map name="m"><area id="area" href="https://ok.test/b"><area id="rel" href="/index.html?x"><area id="mail" href="mailto:a@b.test"></map>';
    const opened: string[] = [];
    const off = openLinksThroughHost(document, (url) => opened.push(url));
    try {
      const cancelled = ['in', 'area', 'rel', 'mail'].map((id) => {
        const click = new MouseEvent('click', { bubbles: true, cancelable: true });
        document.getElementById(id)!.dispatchEvent(click);
        return click.defaultPrevented;
      });
      expect(cancelled).toEqual([true, true, true, true]);
      expect(opened).toEqual(['https://ok.test/a', 'https://ok.test/b']);
    } finally {
      off();
      document.body.innerHTML = '';
    }
  });
});

it('counts formulas in katex output', () => {
  expect(formulas(renderMarkdown('$a$ and $b$'))).toBeGreaterThan(0);
});
