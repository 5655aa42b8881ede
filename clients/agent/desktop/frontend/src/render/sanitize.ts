import 'katex/dist/katex.min.css';
// Every piece of HTML that enters the page passes through here first: HTML
// and MathML are allowed, SVG and scripts are not.
import DOMPurify from 'dompurify';

export function sanitizeHtml(html: string): string {
  return DOMPurify.sanitize(html, { USE_PROFILES: { html: true, mathMl: true } }) as string;
}
