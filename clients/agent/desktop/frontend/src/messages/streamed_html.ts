// The live answer as sanitised HTML inside one element, kept up to date as
// the text grows. Sanitising the whole answer on every update costs time in
// proportion to its length, so a long answer would slow down quadratically:
// instead the text before the last cut (see HtmlCuts) is settled, its nodes
// stay as they are, and each update sanitises only the text from the last
// settled cut onwards, once. Each paragraph (text up to a blank line) has a
// block of its own, and a long paragraph's complete lines move to a block of
// their own as it grows, so that the layout of an update is that of the last
// few lines; inside the blocks are the same nodes as the whole text
// sanitised and inserted at once.
import { HtmlCuts } from '../render/html_cuts';
import { lastLineStart } from './line_start';

// Characters settled into the last block after which its complete lines are
// moved to a block of their own: a paragraph's layout costs time in
// proportion to its length, and the last block is laid out on every update.
export const LINE_BLOCK_CHARS = 2000;

export class StreamedHtml {
  private cuts = new HtmlCuts();
  private source = '';
  private settledEnd = 0;
  private tail: Node[] = [];
  private block: HTMLElement | null = null;
  // Characters settled into the last block since it started or its lines
  // last moved.
  private blockChars = 0;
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
    let settled = this.settledEnd;
    for (let i = 0; i < at.length; i++) {
      this.current().append(this.parse(parts[i]));
      this.blockChars += at[i] - settled;
      settled = at[i];
      if (blockCuts.includes(at[i])) {
        this.block = null;
        this.blockChars = 0;
      }
    }
    this.settledEnd = cut;
    if (this.block && this.blockChars >= LINE_BLOCK_CHARS) {
      // Tried again only after as many characters more when there is no
      // complete line to move.
      this.moveLines(this.block);
      this.blockChars = 0;
    }
    this.replaceTail(parts[at.length]);
  }

  // Moves the complete lines of the last block (before the tail is added
  // back) into a block of their own before it.
  private moveLines(block: HTMLElement): void {
    const start = lastLineStart(block, this.range);
    if (!start) return;
    let first: ChildNode | null = start.node;
    if (start.offset > 0) first = (start.node as Text).splitText(start.offset);
    const lines = this.el.ownerDocument.createElement('div');
    lines.className = 'live__block';
    while (block.firstChild && block.firstChild !== first) lines.append(block.firstChild);
    block.before(lines);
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
    this.blockChars = 0;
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
