// The live answer grows at its end. Its text is cut at blank lines into
// blocks; a block followed by a blank line no longer changes, so it is
// sanitised once and kept, and only the growing tail is sanitised again on
// each frame. Sanitising the whole answer every frame costs time in
// proportion to its length, so a long answer would slow down quadratically.
export class LiveBlocks {
  private source = '';
  private settledEnd = 0;
  private readonly blocks: string[] = [];

  constructor(private readonly sanitize: (html: string) => string) {}

  // Brings the blocks up to `text`; returns the settled blocks' HTML (the
  // same array, grown in place, while the text only grows) and the tail's.
  update(text: string): { settled: readonly string[]; tail: string; reset: boolean } {
    let reset = false;
    if (!text.startsWith(this.source.slice(0, this.settledEnd))) {
      this.blocks.length = 0;
      this.settledEnd = 0;
      reset = true;
    }
    this.source = text;
    for (;;) {
      const cut = text.indexOf('\n\n', this.settledEnd);
      if (cut < 0) break;
      let end = cut + 2;
      while (text[end] === '\n') end++;
      // The last blank line may still grow into more text of the same run
      // of line feeds; a block counts as settled once text follows it.
      if (end >= text.length) break;
      this.blocks.push(this.sanitize(text.slice(this.settledEnd, end)));
      this.settledEnd = end;
    }
    return { settled: this.blocks, tail: this.sanitize(text.slice(this.settledEnd)), reset };
  }
}
