// Markdown with formulas to sanitised HTML: GitHub-flavoured, single line
// breaks kept, block and inline formulas scanned by hand, callouts, and
// footnote lines left as text.
import { Marked, type TokenizerAndRendererExtension } from 'marked';
import { BoundedCache } from './bounded_cache';
import {
  clearFormulaCache,
  escapeHtml,
  FORMULA_MAX_LENGTH,
  formulaTypeset,
  onFormulasLoaded,
  renderFormula,
} from './formula';
import { sanitizeHtml } from './sanitize';

interface MathToken {
  type: 'mathBlock' | 'mathInline';
  raw: string;
  text: string;
  display: boolean;
}

// Finds the closing delimiter of a formula opened at src[0..1], scanning from
// the third character and stepping over every backslash with the character
// after it. Returns the index of the closing delimiter, or -1.
function findClose(src: string, close: string, stopAtLineFeed: boolean): number {
  for (let i = 2; i < src.length; i++) {
    if (src.startsWith(close, i)) return i;
    const c = src[i];
    if (c === '\n' && stopAtLineFeed) return -1;
    if (c === '\\') i++;
  }
  return -1;
}

// The content as a formula, or null when it is empty or too long to typeset.
function content(raw: string): string | null {
  const text = raw.trim();
  return text === '' || text.length > FORMULA_MAX_LENGTH ? null : text;
}

// A block formula at the start of src: "$$ … $$" or "\[ … \]", with a line
// break directly after the close belonging to the token.
export function scanBlockFormula(src: string): MathToken | undefined {
  let close: string;
  if (src.startsWith('$$')) close = '$$';
  else if (src.startsWith('\\[')) close = '\\]';
  else return undefined;
  const end = findClose(src, close, false);
  if (end < 0) return undefined;
  const text = content(src.slice(2, end));
  if (text === null) return undefined;
  let stop = end + 2;
  if (src.startsWith('\r\n', stop)) stop += 2;
  else if (src[stop] === '\n') stop += 1;
  return { type: 'mathBlock', raw: src.slice(0, stop), text, display: true };
}

const isSpace = (c: string | undefined) => c !== undefined && /\s/.test(c);

function isBlankLine(src: string, from: number, to: number): boolean {
  for (let i = from; i < to; i++) if (src[i] !== ' ' && src[i] !== '\t' && src[i] !== '\r') return false;
  return true;
}
const isDigit = (c: string | undefined) => c !== undefined && c >= '0' && c <= '9';

// An inline formula at the start of src: "$…$", "\(…\)" or "\[…\]".
export function scanInlineFormula(src: string): MathToken | undefined {
  if (src[0] === '$') {
    if (src[1] === undefined || src[1] === '$' || isSpace(src[1])) return undefined;
    for (let i = 2; i < src.length; i++) {
      const c = src[i];
      if (c === '\n') return undefined;
      if (c === '\\') {
        i++;
        continue;
      }
      if (c === '$') {
        if (isSpace(src[i - 1]) || isDigit(src[i + 1])) return undefined;
        const text = content(src.slice(1, i));
        return text === null ? undefined : { type: 'mathInline', raw: src.slice(0, i + 1), text, display: false };
      }
    }
    return undefined;
  }
  if (src.startsWith('\\(') || src.startsWith('\\[')) {
    const display = src[1] === '[';
    const end = findClose(src, display ? '\\]' : '\\)', !display);
    if (end < 0) return undefined;
    const text = content(src.slice(2, end));
    if (text === null) return undefined;
    return { type: 'mathInline', raw: src.slice(0, end + 2), text, display };
  }
  return undefined;
}

const mathBlock: TokenizerAndRendererExtension = {
  name: 'mathBlock',
  level: 'block',
  // Where a block formula could interrupt the paragraph being read: at the
  // start of src or of one of its lines. A blank line ends the paragraph
  // anyway, so the scan stops there rather than searching the rest of the
  // message again for every paragraph.
  start(src) {
    for (let line = 0; ; ) {
      if (src.startsWith('$$', line) || src.startsWith('\\[', line)) return line;
      const end = src.indexOf('\n', line);
      if (end < 0) return undefined;
      if (line > 0 && isBlankLine(src, line, end)) return undefined;
      line = end + 1;
    }
  },
  tokenizer(src) {
    return scanBlockFormula(src);
  },
  renderer(token) {
    return `<div class="math-block">${formulaSlot(token.text, true)}</div>\n`;
  },
};

const mathInline: TokenizerAndRendererExtension = {
  name: 'mathInline',
  level: 'inline',
  start(src) {
    const m = /\$|\\[([]/.exec(src);
    return m ? m.index : undefined;
  },
  tokenizer(src) {
    return scanInlineFormula(src);
  },
  renderer(token) {
    return formulaSlot(token.text, (token as unknown as MathToken).display);
  },
};

// A footnote line ("[^…") is never a link reference definition: it is taken
// as a paragraph of its own here, before the definition rule sees it. Its
// token is not a paragraph token, so the lexer never joins the next line to
// it: whether it would otherwise depends on what the lexer read before, and
// a message must read the same in pieces as whole.
const footnoteLine: TokenizerAndRendererExtension = {
  name: 'footnoteLine',
  level: 'block',
  tokenizer(src) {
    const m = /^ {0,3}\[\^[^\n]*/.exec(src);
    if (!m) return undefined;
    const text = m[0].trimStart();
    return { type: 'footnoteLine', raw: m[0], text, tokens: this.lexer.inline(text) };
  },
  renderer(token) {
    return `<p>${this.parser.parseInline(token.tokens ?? [])}</p>\n`;
  },
};

export const CALLOUT = /^\[!(note|tip|important|warning|caution)\][ \t]*(?:\r?\n)*/i;

const md = new Marked({ gfm: true, breaks: true });
md.use({
  extensions: [footnoteLine, mathBlock, mathInline],
  renderer: {
    blockquote(token) {
      const first = token.tokens[0];
      const m = first?.type === 'paragraph' ? CALLOUT.exec(token.text) : null;
      if (!m) return false;
      const kind = m[1].toLowerCase();
      const body = md.parser(md.lexer(token.text.slice(m[0].length)));
      return `<div class="callout callout--${kind}">\n${body}</div>\n`;
    },
  },
});

// Renders done and the milliseconds they took.
export const markdownStats = { parses: 0, ms: 0 };

// The top-level blocks of a message as the renderer reads them, without
// reading their inline content: the text with its line breaks made plain,
// each block's type and source, and whether the message defines link
// references (which blocks anywhere in it may use).
export interface MarkdownBlocks {
  source: string;
  blocks: { type: string; raw: string }[];
  definesLinks: boolean;
}

export function markdownBlocks(text: string): MarkdownBlocks {
  const source = text.replace(/\r\n?/g, '\n');
  const lexer = new md.Lexer(md.defaults);
  const blocks = lexer.blockTokens(source, []);
  return { source, blocks, definesLinks: Object.keys(lexer.tokens.links).length > 0 };
}

// Formulas are sanitised on their own, keeping the SVG they are drawn with,
// and stand as empty slots while the message around them is sanitised, which
// strips all SVG. A slot is named by a fresh random mark per message, so text
// in the message cannot forge one.
interface Slots {
  mark: string;
  formulas: string[];
  // Set when formulas are left for later: those not typeset yet, or with
  // `allLater` every one.
  pending: PendingFormula[] | null;
  allLater: boolean;
}
let slots: Slots | null = null;

// A formula a message is shown without at first: its placeholder carries
// `data-formula-pending` with the formula's index in the message's list.
export interface PendingFormula {
  source: string;
  display: boolean;
}

function formulaSlot(source: string, display: boolean): string {
  let html: string;
  const pending = slots?.pending;
  if (pending && (slots?.allLater || !formulaTypeset(source, display))) {
    // A span either way: a block inside a paragraph would end the paragraph.
    const kind = display ? 'formula-pending formula-pending--display' : 'formula-pending';
    html = `<span class="${kind}" data-formula-pending="${pending.length}">${escapeHtml(source)}</span>`;
    pending.push({ source, display });
  } else html = renderFormula(source, display);
  if (!slots) return html;
  slots.formulas.push(html);
  return `<span data-formula-slot="${slots.mark}-${slots.formulas.length - 1}"></span>`;
}

function randomMark(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(12));
  return [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
}

// A message re-renders whenever its view is built again (its session shown
// again, the row scrolled back into the built range): the finished HTML is
// kept, bounded in bytes, so that a second render only inserts it.
export const MARKDOWN_CACHE_SIZE = 4096;
export const MARKDOWN_CACHE_BYTES = 32 * 1024 * 1024;
const rendered = new BoundedCache(MARKDOWN_CACHE_SIZE, MARKDOWN_CACHE_BYTES);

export function clearRenderCaches(): void {
  rendered.clear();
  clearFormulaCache();
}
// What was rendered before the typesetter loaded holds placeholders.
onFormulasLoaded(clearRenderCaches);

// Markdown to HTML that is safe to insert into the page.
export function renderMarkdown(text: string): string {
  return rendered.get(text) ?? render(text, 'none').html;
}

// What every typeset formula's HTML holds (an error's too).
const TYPESET_MARK = 'class="katex';

// The same, except that the formulas not typeset before stand as their
// source in placeholders, listed in `pending`: the message shows at once
// and its formulas follow (see formula_queue). Only a whole render is kept.
// With `allLater` every formula stands as its source, typeset before or
// not: a typeset formula is dozens of elements, and a long answer's take
// the web view far longer to lay out and paint than its text does.
export function renderMarkdownSoon(text: string, allLater = false): { html: string; pending: PendingFormula[] } {
  const hit = rendered.get(text);
  if (hit !== undefined && !(allLater && hit.includes(TYPESET_MARK))) return { html: hit, pending: [] };
  return render(text, allLater ? 'all' : 'new');
}

// A sample with what answers hold (headings, formulas, a list, a table,
// code, a quote): the first render of a page compiles the parser's and the
// sanitiser's code, which costs more than the render itself. Rendered once
// while the page is idle after start-up, the first conversation opened does
// not wait for that; it is neither kept nor counted.
const WARM_SAMPLE =
  '## 标题\n\n### 第1部分\n\n设 $f(x) = x^2$，则 $f\'(x) = 2x$。\n\n$$\n\\frac{1}{n}\n$$\n\n' +
  '- **要点**：说明\n- 二\n\n| 概念 | 要点 |\n|---|---|\n| a | b |\n\n```python\nx = 1\n```\n\n> 引用';

export function warmMarkdown(): void {
  const { parses, ms } = markdownStats;
  render(WARM_SAMPLE, 'new');
  Object.assign(markdownStats, { parses, ms });
}

// Which formulas a render leaves for later: none, those not typeset
// before, or all.
type Later = 'none' | 'new' | 'all';

function render(text: string, later: Later): { html: string; pending: PendingFormula[] } {
  markdownStats.parses++;
  const started = performance.now();
  const own: Slots = { mark: randomMark(), formulas: [], pending: later === 'none' ? null : [], allLater: later === 'all' };
  slots = own;
  let html: string;
  try {
    html = sanitizeHtml(md.parse(text, { async: false }) as string);
  } finally {
    slots = null;
  }
  if (own.formulas.length > 0) {
    const slot = new RegExp(`<span data-formula-slot="${own.mark}-(\\d+)"></span>`, 'g');
    html = html.replace(slot, (_, i: string) => own.formulas[Number(i)] ?? '');
  }
  const pending = own.pending ?? [];
  if (pending.length === 0) rendered.set(text, html);
  markdownStats.ms += performance.now() - started;
  return { html, pending };
}
