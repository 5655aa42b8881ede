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

// Text without these characters parses as one text node of the same
// characters: nothing in it can start a tag, a comment or a character
// reference, and the parser neither drops NUL nor turns carriage returns
// into line feeds. Such text is shown as a text node, which the sanitiser
// has nothing to take from, so neither it nor the parser needs to run.
const MARKUP = /[<&\0\r]/;

export class StreamedHtml {
  private cuts = new HtmlCuts();
  // Characters of the text shown, and those after the last settled cut.
  private length = 0;
  private settledEnd = 0;
  private unsettled = '';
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

  // Shows text, which usually extends the text shown: then only what was
  // added is taken, else the view starts again. Reading the text at all
  // costs time in proportion to its length when it was built by appending
  // (see append).
  update(text: string): void {
    if (text.length < this.length || !text.startsWith(this.unsettled, this.settledEnd)) this.reset();
    this.append(text.slice(this.length));
  }

  // Shows more at the end of the text shown; only the text from the last
  // settled cut is read.
  append(more: string): void {
    if (more === '') return;
    const from = this.settledEnd;
    const text = this.unsettled + more;
    this.length += more.length;
    const { cut, blockCuts } = this.cuts.advance(more);
    const plain = !MARKUP.test(text);
    if (cut <= from) {
      this.unsettled = text;
      return this.replaceTail(plain ? text : this.sanitize(text), plain);
    }
    const at = [...blockCuts.filter((c) => c < cut), cut];
    const rest = text.slice(cut - from);
    let parts: string[];
    if (plain) {
      parts = at.map((c, i) => text.slice((i ? at[i - 1] : from) - from, c - from));
      parts.push(rest);
    } else {
      // One run of the sanitiser, with a placeholder at every cut taken.
      let marked = '';
      let last = from;
      for (const c of at) {
        marked += text.slice(last - from, c - from) + this.mark;
        last = c;
      }
      parts = this.sanitize(marked + rest).split(this.mark);
      if (parts.length !== at.length + 1) {
        // A cut did not survive as expected: keep everything in the tail.
        this.unsettled = text;
        return this.replaceTail(parts.join(''), false);
      }
    }
    this.settledEnd = cut;
    this.unsettled = rest;
    this.dropTail();
    let settled = from;
    for (let i = 0; i < at.length; i++) {
      this.current().append(this.nodes(parts[i], plain));
      this.blockChars += at[i] - settled;
      settled = at[i];
      if (blockCuts.includes(at[i])) {
        this.block = null;
        this.blockChars = 0;
      }
    }
    if (this.block && this.blockChars >= LINE_BLOCK_CHARS) {
      // Tried again only after as many characters more when there is no
      // complete line to move.
      this.moveLines(this.block);
      this.blockChars = 0;
    }
    this.replaceTail(parts[at.length], plain);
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

  private reset(): void {
    this.el.replaceChildren();
    this.cuts = new HtmlCuts();
    this.length = 0;
    this.settledEnd = 0;
    this.unsettled = '';
    this.tail = [];
    this.block = null;
    this.blockChars = 0;
  }

  private dropTail(): void {
    for (const node of this.tail) node.parentNode?.removeChild(node);
    this.tail = [];
  }

  private replaceTail(html: string, plain: boolean): void {
    this.dropTail();
    const nodes = this.nodes(html, plain);
    this.tail = nodes instanceof Text ? [nodes] : [...nodes.childNodes];
    this.current().append(nodes);
  }

  // The nodes of sanitised HTML, or of plain text as it is.
  private nodes(html: string, plain: boolean): DocumentFragment | Text {
    return plain ? this.el.ownerDocument.createTextNode(html) : this.parse(html);
  }

  // Parsed in the element's own context, as setting its innerHTML would.
  private parse(html: string): DocumentFragment {
    this.range.selectNodeContents(this.current());
    const fragment = this.range.createContextualFragment(html);
    this.range.collapse();
    return fragment;
  }
}
