// The live answer as sanitised HTML inside one element, kept up to date as
// the text grows. Sanitising the whole answer on every update costs time in
// proportion to its length, so a long answer would slow down quadratically:
// instead the text before the last cut (see HtmlCuts) is settled, its nodes
// stay as they are, and each update sanitises only the text from the last
// settled cut onwards, once. Each paragraph (text up to a blank line) has a
// block of its own, so that the layout of an update is that of the last
// paragraph; inside the blocks are the same nodes as the whole text
// sanitised and inserted at once.
import { HtmlCuts } from '../render/html_cuts';

export class StreamedHtml {
  private cuts = new HtmlCuts();
  private source = '';
  private settledEnd = 0;
  private tail: Node[] = [];
  private block: HTMLElement | null = null;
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
    const { cut, blockCuts } = this.cuts.advance(text);
    if (cut <= this.settledEnd) return this.replaceTail(this.sanitize(text.slice(this.settledEnd)));
    // One run of the sanitiser, with a placeholder at every cut taken.
    const at = [...blockCuts.filter((c) => c < cut), cut];
    let marked = '';
    let from = this.settledEnd;
    for (const c of at) {
      marked += text.slice(from, c) + this.mark;
      from = c;
    }
    const parts = this.sanitize(marked + text.slice(from)).split(this.mark);
    if (parts.length !== at.length + 1) {
      // A cut did not survive as expected: keep everything in the tail.
      return this.replaceTail(parts.join(''));
    }
    this.dropTail();
    for (let i = 0; i < at.length; i++) {
      this.current().append(this.parse(parts[i]));
      if (blockCuts.includes(at[i])) this.block = null;
    }
    this.settledEnd = cut;
    this.replaceTail(parts[at.length]);
  }

  private current(): HTMLElement {
    if (!this.block) {
      this.block = this.el.ownerDocument.createElement('div');
      this.block.className = 'live__block';
      this.el.append(this.block);
    }
    return this.block;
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
    this.block = null;
  }

  private dropTail(): void {
    for (const node of this.tail) node.parentNode?.removeChild(node);
    this.tail = [];
  }

  private replaceTail(html: string): void {
    this.dropTail();
    const fragment = this.parse(html);
    this.tail = [...fragment.childNodes];
    this.current().append(fragment);
  }

  // Parsed in the element's own context, as setting its innerHTML would.
  private parse(html: string): DocumentFragment {
    this.range.selectNodeContents(this.current());
    const fragment = this.range.createContextualFragment(html);
    this.range.collapse();
    return fragment;
  }
}
