// Formulas: KaTeX with chemistry, run on untrusted input with tight limits so
// a hostile formula cannot blow up, and a first-in-first-out cache because a
// message re-renders whenever its session changes. The cache holds a long
// answer's formulas whole (one smaller than the formulas a render walks
// through in order gets no hits at all); bytes bound its memory.
//
// The typesetter is nearly half the page's script: it is a module of its own,
// loaded after the first frame (loadFormulas), so that the page's first paint
// does not wait for it. A formula asked for before it is there stands as its
// source in a placeholder, typeset in place once it has loaded.
import type Katex from 'katex';
import { sanitizeFormulaHtml } from './sanitize';
import { BoundedCache } from './bounded_cache';

export const FORMULA_CACHE_SIZE = 1024;
export const FORMULA_CACHE_BYTES = 8 * 1024 * 1024;
export const FORMULA_MAX_LENGTH = 2000;

const cache = new BoundedCache(FORMULA_CACHE_SIZE, FORMULA_CACHE_BYTES);

let katex: typeof Katex | null = null;
let loading: Promise<void> | null = null;
const loadedHooks: (() => void)[] = [];

// Loads the typesetter (once) and then typesets the placeholders that stand
// in the page for formulas asked for before.
export function loadFormulas(): Promise<void> {
  loading ??= Promise.all([import('katex'), import('katex/contrib/mhchem')]).then(([module]) => {
    katex = module.default;
    for (const hook of loadedHooks) hook();
    if (typeof document === 'undefined') return;
    for (const holder of document.querySelectorAll<HTMLElement>('[data-formula-wait]')) {
      holder.outerHTML = renderFormula(holder.textContent ?? '', holder.dataset.formulaWait === 'display');
    }
  });
  return loading;
}

export function formulasLoaded(): boolean {
  return katex !== null;
}

// Runs `hook` when the typesetter has loaded: HTML kept from before holds
// placeholders.
export function onFormulasLoaded(hook: () => void): void {
  loadedHooks.push(hook);
}

// Formulas typeset and the milliseconds they took.
export const formulaStats = { typeset: 0, ms: 0 };

export function clearFormulaCache(): void {
  cache.clear();
}

export function formulaCacheKeys(): string[] {
  return cache.keys();
}

export function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

export function formulaError(source: string, message: string): string {
  return `<code class="katex-error" title="${escapeHtml(message)}">${escapeHtml(source)}</code>`;
}

function typeset(typesetter: typeof Katex, source: string, display: boolean): string {
  formulaStats.typeset++;
  const started = performance.now();
  try {
    const html = typesetter.renderToString(source, {
      displayMode: display,
      throwOnError: false,
      strict: 'ignore',
      trust: false,
      maxSize: 20,
      maxExpand: 1000,
      output: 'htmlAndMathml',
    });
    return sanitizeFormulaHtml(html);
  } catch (e) {
    return formulaError(source, e instanceof Error ? e.message : String(e));
  } finally {
    formulaStats.ms += performance.now() - started;
  }
}

// Formulas of the kinds answers hold, typeset once while the page is idle
// after start-up: the typesetter's first formulas cost many times a later
// one, its code still compiling, and would otherwise be those of the first
// conversation opened, right after its paint.
const WARM_FORMULAS: [string, boolean][] = [
  ["f(x) = 3x^2 + 5x + 1, f'(x) = 6x + 5", false],
  ['\\int_0^{2} f(x)\\,dx', false],
  ['\\lim_{n \\to \\infty} \\left(1 + \\frac{1}{n}\\right)^n = e^{1}', true],
  ['a_{n+1} = a_n + \\sqrt{b}', false],
];

// Typesets the sample without keeping or counting it; nothing before the
// typesetter has loaded.
export function warmFormulas(): void {
  if (!katex) return;
  const { typeset: count, ms } = formulaStats;
  for (const [source, display] of WARM_FORMULAS) typeset(katex, source, display);
  Object.assign(formulaStats, { typeset: count, ms });
}

const keyOf = (source: string, display: boolean) => (display ? 'D' : 'I') + '\u0000' + source;

// Whether the formula is typeset already, so that rendering it costs nothing.
export function formulaTypeset(source: string, display: boolean): boolean {
  return cache.get(keyOf(source, display)) !== undefined;
}

// One formula to sanitised HTML. A hit does not refresh an entry: the oldest one added
// leaves first.
export function renderFormula(source: string, display: boolean): string {
  if (!katex) {
    void loadFormulas();
    // A span either way: a block inside a paragraph would end the paragraph.
    const kind = display ? 'formula-pending formula-pending--display' : 'formula-pending';
    return `<span class="${kind}" data-formula-wait="${display ? 'display' : 'inline'}">${escapeHtml(source)}</span>`;
  }
  const key = keyOf(source, display);
  const hit = cache.get(key);
  if (hit !== undefined) return hit;
  const html = typeset(katex, source, display);
  cache.set(key, html);
  return html;
}
