// Finds the places in growing HTML text where it can be cut so that the two
// parts, parsed one after the other, build the same tree as the whole: the
// tokenizer is in plain text, no element is open, no formatting element waits
// to be reopened, and no character reference is half read. The next
// character must be ordinary text too, so the second part starts in the body
// with text (a tag or white space at a part's start could land in the head).
//
// The scanner follows the HTML tokenizer far enough to know tags, attribute
// quotes, comments, raw-text elements and the open elements; where the tree
// builder does something it does not model (leaving MathML or SVG for HTML,
// <plaintext>) it stops offering cuts for the rest of the text. Fewer cuts
// only cost time, never correctness.

const VOID = new Set(['area', 'base', 'basefont', 'bgsound', 'br', 'col', 'embed', 'frame', 'hr', 'img', 'input', 'keygen', 'link', 'meta', 'param', 'source', 'track', 'wbr']);
const RAW_TEXT = new Set(['script', 'style', 'textarea', 'title', 'xmp', 'iframe', 'noembed', 'noframes', 'noscript']);
const FORMATTING = new Set(['a', 'b', 'big', 'code', 'em', 'font', 'i', 'nobr', 's', 'small', 'strike', 'strong', 'tt', 'u']);
// Start tags that close an open paragraph.
const CLOSES_P = new Set(['address', 'article', 'aside', 'blockquote', 'center', 'details', 'dialog', 'dir', 'div', 'dl', 'fieldset', 'figcaption', 'figure', 'footer', 'form', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hgroup', 'hr', 'li', 'listing', 'main', 'menu', 'nav', 'ol', 'p', 'pre', 'search', 'section', 'summary', 'table', 'ul', 'dd', 'dt']);
// HTML start tags that end MathML or SVG content.
const BREAKS_FOREIGN = new Set(['b', 'big', 'blockquote', 'body', 'br', 'center', 'code', 'dd', 'div', 'dl', 'dt', 'em', 'embed', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'head', 'hr', 'i', 'img', 'li', 'listing', 'menu', 'meta', 'nobr', 'ol', 'p', 'pre', 'ruby', 's', 'small', 'span', 'strong', 'strike', 'sub', 'sup', 'table', 'tt', 'u', 'ul', 'var', 'font']);

const enum S {
  Data,
  CharRef,
  TagOpen,
  TagName,
  EndTagOpen,
  EndTagName,
  EndTagRest,
  Attrs,
  AttrValueStart,
  AttrValueDq,
  AttrValueSq,
  AttrValueBare,
  Markup,
  Comment,
  Bogus,
  Cdata,
  RawText,
}

const isLetter = (c: string) => (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
const isSpace = (c: string) => c === ' ' || c === '\n' || c === '\t' || c === '\f' || c === '\r';
const isRefChar = (c: string) => c === '#' || isLetter(c) || (c >= '0' && c <= '9');

export class HtmlCuts {
  private state = S.Data;
  private readonly open: string[] = [];
  // Formatting elements closed by another element's end tag: the parser
  // reopens them at the next text until their own end tag comes.
  private readonly pending: string[] = [];
  private foreign = 0;
  private lost = false;
  private name = '';
  private selfClosing = false;
  private rawName = '';
  // Characters of the markup after "<!", or the end of a comment so far.
  private marks = '';
  private commentLength = 0;
  private pos = 0;

  // Line feeds in the white space just read in plain text.
  private feeds = 0;

  // Feeds the text that follows what was fed before, so that a growing text
  // is read once however often it is fed; returns the last cut found in it
  // (or -1) and the cuts that follow a blank line, where a paragraph of the
  // text ends, as offsets in the whole text fed so far.
  advance(more: string): { cut: number; blockCuts: number[] } {
    let cut = -1;
    const blockCuts: number[] = [];
    for (let k = 0; k < more.length; k++) {
      const i = this.pos + k;
      const c = more[k];
      if (i > 0 && this.clean() && !isSpace(c) && c !== '<' && c !== '&') {
        cut = i;
        if (this.feeds >= 2) blockCuts.push(i);
      }
      this.feeds = this.state === S.Data && isSpace(c) ? this.feeds + (c === '\n' ? 1 : 0) : 0;
      this.step(c);
    }
    this.pos += more.length;
    return { cut, blockCuts };
  }

  // Whether the text fed so far leaves no element open and nothing half
  // read, so that text after it starts afresh.
  atRest(): boolean {
    return this.clean();
  }

  private clean(): boolean {
    return this.state === S.Data && this.open.length === 0 && this.pending.length === 0 && !this.lost;
  }

  private step(c: string): void {
    switch (this.state) {
      case S.Data:
        if (c === '<') this.state = S.TagOpen;
        else if (c === '&') this.state = S.CharRef;
        return;
      case S.CharRef:
        if (c === '<') this.state = S.TagOpen;
        else if (!isRefChar(c)) this.state = S.Data;
        return;
      case S.TagOpen:
        if (isLetter(c)) {
          this.name = c.toLowerCase();
          this.selfClosing = false;
          this.state = S.TagName;
        } else if (c === '/') this.state = S.EndTagOpen;
        else if (c === '!') {
          this.marks = '';
          this.state = S.Markup;
        } else if (c === '?') this.state = S.Bogus;
        else this.state = c === '&' ? S.CharRef : c === '<' ? S.TagOpen : S.Data;
        return;
      case S.TagName:
        if (isSpace(c)) this.state = S.Attrs;
        else if (c === '/') {
          this.selfClosing = true;
          this.state = S.Attrs;
        } else if (c === '>') this.startTag();
        else this.name += c.toLowerCase();
        return;
      case S.EndTagOpen:
        if (isLetter(c)) {
          this.name = c.toLowerCase();
          this.state = S.EndTagName;
        } else this.state = c === '>' ? S.Data : S.Bogus;
        return;
      case S.EndTagName:
        if (c === '>') this.endTag();
        else if (isSpace(c) || c === '/') this.state = S.EndTagRest;
        else this.name += c.toLowerCase();
        return;
      case S.EndTagRest:
        // What follows an end tag's name means nothing, quotes included.
        if (c === '>') this.endTag();
        return;
      case S.Attrs:
        if (c === '>') this.startTag();
        else if (c === '=') this.state = S.AttrValueStart;
        else this.selfClosing = c === '/';
        return;
      case S.AttrValueStart:
        if (c === '"') this.state = S.AttrValueDq;
        else if (c === "'") this.state = S.AttrValueSq;
        else if (c === '>') this.startTag();
        else if (!isSpace(c)) this.state = S.AttrValueBare;
        return;
      case S.AttrValueDq:
        if (c === '"') this.state = S.Attrs;
        return;
      case S.AttrValueSq:
        if (c === "'") this.state = S.Attrs;
        return;
      case S.AttrValueBare:
        if (c === '>') this.startTag();
        else if (isSpace(c)) this.state = S.Attrs;
        return;
      case S.Markup:
        this.marks += c;
        if (this.marks === '--') {
          this.marks = '';
          this.commentLength = 0;
          this.state = S.Comment;
        } else if (this.foreign > 0 && this.marks === '[CDATA[') this.state = S.Cdata;
        else if (!'--'.startsWith(this.marks) && !(this.foreign > 0 && '[CDATA['.startsWith(this.marks))) {
          this.state = c === '>' ? S.Data : S.Bogus;
        }
        return;
      case S.Comment:
        // "<!-->" and "<!--->" end at once; otherwise "-->" or "--!>".
        if (c === '>' && (this.commentLength === 0 || (this.commentLength === 1 && this.marks === '-') || this.marks.endsWith('--') || this.marks.endsWith('--!'))) {
          this.state = S.Data;
          return;
        }
        this.marks = (this.marks + c).slice(-3);
        this.commentLength++;
        return;
      case S.Bogus:
        if (c === '>') this.state = S.Data;
        return;
      case S.Cdata:
        this.marks = (this.marks + c).slice(-3);
        if (this.marks === ']]>') this.state = S.Data;
        return;
      case S.RawText:
        // Raw text ends only at its own end tag; the element itself was
        // never counted as open.
        if ((c === '>' || c === '/' || isSpace(c)) && this.marks === `</${this.rawName}`) {
          this.name = '';
          if (c === '>') this.state = S.Data;
          else this.state = S.EndTagRest;
          return;
        }
        this.marks = (this.marks + c.toLowerCase()).slice(-(this.rawName.length + 2));
        return;
    }
  }

  private startTag(): void {
    const name = this.name;
    this.state = S.Data;
    if (this.foreign > 0) {
      if (BREAKS_FOREIGN.has(name)) this.lost = true;
      else if (!this.selfClosing) this.push(name);
      return;
    }
    if (name === 'plaintext') this.lost = true;
    if (CLOSES_P.has(name) && this.open[this.open.length - 1] === 'p') this.open.pop();
    if (name === 'li' && this.open[this.open.length - 1] === 'li') this.open.pop();
    if (VOID.has(name)) return;
    if (RAW_TEXT.has(name)) {
      this.rawName = name;
      this.marks = '';
      this.state = S.RawText;
      return;
    }
    this.push(name);
  }

  private push(name: string): void {
    this.open.push(name);
    if (name === 'math' || name === 'svg') this.foreign++;
  }

  private endTag(): void {
    const name = this.name;
    this.state = S.Data;
    if (name === '') return;
    const at = this.open.lastIndexOf(name);
    if (at < 0) {
      const waiting = this.pending.lastIndexOf(name);
      if (waiting >= 0) this.pending.splice(waiting, 1);
      return;
    }
    for (const closed of this.open.splice(at)) {
      if (closed === 'math' || closed === 'svg') this.foreign--;
      if (closed !== name && FORMATTING.has(closed)) this.pending.push(closed);
    }
  }
}
