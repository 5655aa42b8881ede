import 'katex/dist/katex.min.css';
import './render.css';
// Every piece of HTML that enters the page passes through here first: HTML
// and MathML are allowed, SVG and scripts are not, except that the formula
// typesetter's output may keep the few SVG shapes it draws radicals, stretchy
// arrows and braces with (sanitizeFormulaHtml). Links and images keep an
// address only when it is a web address; a link never navigates the web view
// itself, it opens in the system browser (see openLinksThroughHost).
import DOMPurify from 'dompurify';

// The address when its scheme is http or https, else null. Parsing with URL
// drops tabs and line feeds and lower-cases the scheme, so "JaVa\tScript:"
// is seen for what it is; relative addresses are refused.
export function safeHref(raw: unknown): string | null {
  if (typeof raw !== 'string') return null;
  try {
    const url = new URL(raw.trim());
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
  } catch {
    return null;
  }
}

// An image address: a web address, or one on the page's own scheme (the
// desktop window serves the page from its own scheme).
export function safeImageSrc(raw: unknown): string | null {
  const web = safeHref(raw);
  if (web) return web;
  if (typeof raw !== 'string' || typeof location === 'undefined') return null;
  const own = location.protocol;
  if (own === 'http:' || own === 'https:' || own === 'about:' || own === 'data:' || own === 'blob:') return null;
  try {
    const url = new URL(raw.trim());
    return url.protocol === own ? url.href : null;
  } catch {
    return null;
  }
}

export const LINK_REL = 'noopener noreferrer';

let hooked = false;
function hook(): void {
  if (hooked) return;
  hooked = true;
  DOMPurify.addHook('afterSanitizeAttributes', (node) => {
    const el = node as Element;
    // An image map's AREA is a link like A: same address rule, same opener.
    if ((el.nodeName === 'A' || el.nodeName === 'AREA') && el.hasAttribute('href')) {
      const href = safeHref(el.getAttribute('href'));
      if (href) {
        el.setAttribute('href', href);
        el.setAttribute('rel', LINK_REL);
        el.setAttribute('target', '_blank');
      } else {
        el.removeAttribute('href');
        el.removeAttribute('target');
      }
    }
    if (el.nodeName === 'IMG' && el.hasAttribute('src')) {
      const src = safeImageSrc(el.getAttribute('src'));
      if (src) el.setAttribute('src', src);
      else el.removeAttribute('src');
    }
    // MathML links and actions are not wanted inside formulas.
    if (el.namespaceURI === 'http://www.w3.org/1998/Math/MathML') {
      el.removeAttribute('href');
      el.removeAttribute('xlink:href');
    }
    if (el.namespaceURI === SVG_NS) {
      for (const name of el.getAttributeNames()) if (!FORMULA_SVG_ATTRS.has(name)) el.removeAttribute(name);
    }
  });
  DOMPurify.addHook('uponSanitizeElement', (node) => {
    const el = node as Element;
    if (el.namespaceURI === SVG_NS && !FORMULA_SVG_TAGS.has(el.localName)) el.remove();
  });
}

const SVG_NS = 'http://www.w3.org/2000/svg';
// Exactly what the typesetter writes: its shapes and their geometry.
const FORMULA_SVG_TAGS = new Set(['svg', 'path', 'line']);
const FORMULA_SVG_ATTRS = new Set([
  'd',
  'viewBox',
  'width',
  'height',
  'preserveAspectRatio',
  'x1',
  'y1',
  'x2',
  'y2',
  'stroke-width',
  'style',
  'xmlns',
]);

export const sanitizerStats = { runs: 0, chars: 0 };

const FORBID_TAGS = ['style', 'form', 'input', 'button', 'textarea', 'select'];

export function sanitizeHtml(html: string): string {
  hook();
  sanitizerStats.runs++;
  sanitizerStats.chars += html.length;
  return DOMPurify.sanitize(html, {
    USE_PROFILES: { html: true, mathMl: true },
    ADD_ATTR: ['target'],
    FORBID_TAGS,
  }) as string;
}

// The typesetter's output for one formula. Its SVG is allowed here and only
// here; the rest of a message never keeps SVG.
export function sanitizeFormulaHtml(html: string): string {
  hook();
  sanitizerStats.runs++;
  return DOMPurify.sanitize(html, {
    USE_PROFILES: { html: true, mathMl: true },
    ADD_TAGS: [...FORMULA_SVG_TAGS],
    ADD_ATTR: [...FORMULA_SVG_ATTRS].map((a) => a.toLowerCase()),
    FORBID_TAGS,
  }) as string;
}

// Clicks on links anywhere in the page open the address through the host's
// system-browser opener; the web view itself never navigates away.
export function openLinksThroughHost(doc: Document, open: (url: string) => unknown): () => void {
  const onClick = (e: MouseEvent) => {
    const target = e.target as Element | null;
    const a = target?.closest?.('a, area');
    if (!a) return;
    const raw = a.getAttribute('href');
    if (raw === null || raw.startsWith('#')) return;
    e.preventDefault();
    const href = safeHref(raw);
    if (href) void open(href);
  };
  doc.addEventListener('click', onClick);
  return () => doc.removeEventListener('click', onClick);
}
