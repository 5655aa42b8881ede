// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { clearFormulaCache, FORMULA_CACHE_SIZE, formulaCacheKeys, formulaError, formulaStats, renderFormula } from './formula';
import { renderMarkdown, scanBlockFormula, scanInlineFormula } from './markdown';
import { openLinksThroughHost, safeHref, sanitizeFormulaHtml, sanitizeHtml } from './sanitize';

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

  it('ends a paragraph at a block formula on its next line, however far into the message', () => {
    for (const md of ['text\n$$a^2$$\nafter', 'one\n\ntwo\nthree\n\\[b\\]\n', 'x\n\n'.repeat(50) + 'last\n$$c$$'])
      expect(renderMarkdown(md), md).toMatch(/<\/p>\s*<div class="math-block"><span class="katex-display">/);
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

  // Each formula is sanitised once as it enters the cache, which takes a while
  // in the test's DOM.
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

describe('formulas drawn with SVG', () => {
  const shapes = (html: string) => {
    const div = document.createElement('div');
    div.innerHTML = html;
    return [...div.querySelectorAll('.katex-html svg')].map((svg) => [...svg.children].map((c) => c.localName).join());
  };
  const cases: [string, string][] = [
    ['$x = \\frac{-b \\pm \\sqrt{b^2-4ac}}{2a}$', 'path'],
    ['$\\sqrt[3]{x}$', 'path'],
    ['$\\overrightarrow{AB}$', 'path'],
    ['$\\widehat{xyz}$', 'path'],
    ['$\\underbrace{a+b}_{n}$', 'path'],
    ['$$A \\xrightarrow{k} B$$', 'path'],
    ['$\\cancel{x}$', 'line'],
  ];
  it.each(cases)('%s keeps its %s', (md, shape) => {
    const drawn = shapes(renderMarkdown(md));
    expect(drawn.length).toBeGreaterThan(0);
    expect(drawn.join()).toContain(shape);
  });

  it('keeps the geometry of a radical', () => {
    const div = document.createElement('div');
    div.innerHTML = renderMarkdown('$\\sqrt{2}$');
    const svg = div.querySelector('svg')!;
    expect(svg.getAttribute('viewBox')).toMatch(/^0 0 \d+ \d+$/);
    expect(svg.getAttribute('preserveAspectRatio')).toBeTruthy();
    expect(svg.querySelector('path')!.getAttribute('d')!.length).toBeGreaterThan(20);
  });
});

describe('SVG outside formulas', () => {
  const payloads = [
    '<svg onload="alert(1)"><path d="M0 0"/></svg>',
    '<svg><use href="#x"/><use xlink:href="data:image/svg+xml,x"/></svg>',
    '<svg><foreignObject><iframe src="javascript:alert(1)"></iframe></foreignObject></svg>',
    '<svg><animate attributeName="href" to="javascript:alert(1)"/><set attributeName="onclick" to="alert(1)"/></svg>',
    '<svg><script>alert(1)</script></svg>',
    '<svg><a href="javascript:alert(1)"><line x1="0" y1="0" x2="1" y2="1"/></a></svg>',
    '<math><annotation-xml encoding="text/html"><svg><path d="M0 0"/></svg></annotation-xml></math>',
  ];
  const next = (md: string) => [
    md,
    `${md} $\\sqrt{x}$`,
    `$\\sqrt{x}$${md}`,
    `<span class="katex">${md}</span>`,
    `<span data-formula-slot="0-0"></span>${md} $x$`,
  ];
  const forbidden = /onload|onclick|<use|href|foreignobject|iframe|animate|<set|script|javascript/i;
  it.each(payloads.flatMap(next))('%s', (md) => {
    const html = renderMarkdown(md);
    expect(html).not.toMatch(forbidden);
    const div = document.createElement('div');
    div.innerHTML = html;
    for (const svg of div.querySelectorAll('svg')) expect(svg.closest('.katex')).not.toBeNull();
    expect(div.querySelectorAll('svg').length).toBe(md.includes('\\sqrt') ? 1 : 0);
  });

  it('math input cannot bring links, classes or raw HTML', () => {
    const html = renderMarkdown(
      '$\\href{javascript:alert(1)}{x}$ $\\htmlClass{evil}{y}$ $\\htmlData{onload=alert(1)}{z}$ $\\text{<svg onload=alert(1)>}$',
    );
    const div = document.createElement('div');
    div.innerHTML = html;
    expect(div.querySelectorAll('a, svg, [href], [onload], .evil')).toHaveLength(0);
  });

  it('the formula sanitiser itself keeps only the shapes and their geometry', () => {
    const html = sanitizeFormulaHtml(
      '<span class="katex"><svg width="1em" viewBox="0 0 1 1" onload="alert(1)" fill="url(#x)"><path d="M0 0" href="#a"/><use href="#a"/>' +
        '<a href="javascript:alert(1)">x</a><foreignObject><b>y</b></foreignObject><animate/><set/><script>1</script>' +
        '<line x1="0" y1="0" x2="1" y2="1" stroke-width="2" style="stroke:red" onclick="alert(1)"/></svg></span>',
    );
    const div = document.createElement('div');
    div.innerHTML = html;
    const svg = div.querySelector('svg')!;
    expect([...svg.querySelectorAll('*')].map((e) => e.localName)).toEqual(['path', 'line']);
    expect(svg.getAttributeNames().sort()).toEqual(['viewBox', 'width']);
    expect(svg.querySelector('line')!.getAttributeNames()).toEqual(['x1', 'y1', 'x2', 'y2', 'stroke-width', 'style']);
    expect(html).not.toMatch(/javascript|onload|onclick|href|script/i);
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
