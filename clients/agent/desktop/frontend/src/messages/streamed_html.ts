// The live answer as sanitised HTML inside one element, kept up to date as
// the text grows. Sanitising the whole answer on every update costs time in
// proportion to its length, so a long answer would slow down quadratically:
// instead the text before the last cut (see HtmlCuts) is settled, its nodes
// stay in the element as they are, and each update sanitises only the text
// from the last settled cut onwards, once. The element ends up with the same
// nodes as the whole text sanitised and inserted at once.
import { HtmlCuts } from './html_cuts';

export class StreamedHtml {
  private cuts = new HtmlCuts();
  private source = '';
  private settledEnd = 0;
  private tail: Node[] = [];
  // Stands for the cut inside the text handed to the sanitiser; random, so
  // an answer cannot forge it.
  private readonly mark = `<span data-live-cut="${Math.random().toString(36).slice(2)}"></span>`;

  // One range for parsing: ranges stay live while referenced, and every
  // live range is updated on each change of the document.
  private readonly range: Range;

  constructor(
    private readonly el: HTMLElement,
    private readonly sanitize: (html: string) => string,
  ) {
    this.range = el.ownerDocument.createRange();
  }

  update(text: string): void {
    if (text === this.source) return;
    if (!this.extends(text)) this.reset();
    this.source = text;
    const cut = this.cuts.advance(text);
    if (cut > this.settledEnd) {
      const html = this.sanitize(text.slice(this.settledEnd, cut) + this.mark + text.slice(cut));
      const at = html.indexOf(this.mark);
      if (at >= 0) {
        this.el.insertBefore(this.parse(html.slice(0, at)), this.tail[0] ?? null);
        this.settledEnd = cut;
        this.replaceTail(html.slice(at + this.mark.length));
        return;
      }
      // The cut did not survive as expected: keep everything in the tail.
      this.replaceTail(html.replace(this.mark, ''));
      return;
    }
    this.replaceTail(this.sanitize(text.slice(this.settledEnd)));
  }

  // Whether text only grew at its end since the last update; the settled
  // part is not compared again, as the text before it does not change
  // while a run streams.
  private extends(text: string): boolean {
    return text.length >= this.source.length && text.startsWith(this.source.slice(this.settledEnd), this.settledEnd);
  }

  private reset(): void {
    this.el.replaceChildren();
    this.cuts = new HtmlCuts();
    this.source = '';
    this.settledEnd = 0;
    this.tail = [];
  }

  private replaceTail(html: string): void {
    for (const node of this.tail) node.parentNode?.removeChild(node);
    const fragment = this.parse(html);
    this.tail = [...fragment.childNodes];
    this.el.append(fragment);
  }

  // Parsed in the element's own context, as setting its innerHTML would.
  private parse(html: string): DocumentFragment {
    this.range.selectNodeContents(this.el);
    const fragment = this.range.createContextualFragment(html);
    this.range.collapse();
    return fragment;
  }
}
