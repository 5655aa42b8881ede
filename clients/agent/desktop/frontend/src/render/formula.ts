// Formulas: KaTeX with chemistry, run on untrusted input with tight limits so
// a hostile formula cannot blow up, and a first-in-first-out cache because a
// message re-renders whenever its session changes. The cache holds a long
// answer's formulas whole (one smaller than the formulas a render walks
// through in order gets no hits at all); bytes bound its memory.
import katex from 'katex';
import 'katex/contrib/mhchem';
import { sanitizeFormulaHtml } from './sanitize';
import { BoundedCache } from './bounded_cache';

export const FORMULA_CACHE_SIZE = 1024;
export const FORMULA_CACHE_BYTES = 8 * 1024 * 1024;
export const FORMULA_MAX_LENGTH = 2000;

const cache = new BoundedCache(FORMULA_CACHE_SIZE, FORMULA_CACHE_BYTES);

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

function typeset(source: string, display: boolean): string {
  formulaStats.typeset++;
  const started = performance.now();
  try {
    const html = katex.renderToString(source, {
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

const keyOf = (source: string, display: boolean) => (display ? 'D' : 'I') + '\u0000' + source;

// Whether the formula is typeset already, so that rendering it costs nothing.
export function formulaTypeset(source: string, display: boolean): boolean {
  return cache.get(keyOf(source, display)) !== undefined;
}

// One formula to sanitised HTML. A hit does not refresh an entry: the oldest one added
// leaves first.
export function renderFormula(source: string, display: boolean): string {
  const key = keyOf(source, display);
  const hit = cache.get(key);
  if (hit !== undefined) return hit;
  const html = typeset(source, display);
  cache.set(key, html);
  return html;
}
