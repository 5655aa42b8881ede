// A long message in pieces that render on their own as the whole message
// renders: the transcript builds, measures and caches each piece like a row,
// so showing part of a long answer typesets and lays out only that part.
// Pieces end between top-level blocks, never inside raw HTML that a later
// block closes nor beside raw HTML; a message that defines link references
// stays whole, as any block may use them. An inline formatting tag a
// paragraph leaves open is the one thing read differently: whole, the
// parser reopens it in the paragraphs that follow; in pieces, only up to
// the piece's end.
import { HtmlCuts } from './html_cuts';
import { markdownBlocks } from './markdown';

// Messages shorter than this stay whole.
export const PIECES_FROM_CHARS = 16_000;
// A piece closes at the first block end at or after this many characters.
export const PIECE_CHARS = 4_000;
// Split messages remembered, oldest dropped first.
export const PIECES_CACHE_SIZE = 64;

export function splitMarkdown(text: string, pieceChars: number): string[] {
  const { source, blocks, definesLinks } = markdownBlocks(text);
  if (definesLinks) return [text];
  const pieces: string[] = [];
  const html = new HtmlCuts();
  let start = 0;
  let pos = 0;
  for (let i = 0; i < blocks.length; i++) {
    const block = blocks[i];
    // Blocks whose source is not read in one piece after another (the lexer
    // rewrote it) leave the message whole.
    if (!source.startsWith(block.raw, pos)) return [text];
    pos += block.raw.length;
    if (block.type === 'html') html.advance(block.raw);
    // Raw HTML may end or start with bare text that would flow into the
    // text beside it, so no piece ends right before or after it.
    const besideHtml = block.type === 'html' || blocks[i + 1]?.type === 'html';
    if (pos - start >= pieceChars && pos < source.length && html.atRest() && !besideHtml) {
      pieces.push(source.slice(start, pos));
      start = pos;
    }
  }
  if (pos !== source.length) return [text];
  pieces.push(source.slice(start));
  return pieces;
}

const cache = new Map<string, string[]>();

// The pieces of a message, the whole message in one piece when it is short.
export function markdownPieces(text: string): string[] {
  if (text.length < PIECES_FROM_CHARS) return [text];
  const hit = cache.get(text);
  if (hit) return hit;
  const pieces = splitMarkdown(text, PIECE_CHARS);
  if (cache.size >= PIECES_CACHE_SIZE) cache.delete(cache.keys().next().value!);
  cache.set(text, pieces);
  return pieces;
}

export function clearPiecesCache(): void {
  cache.clear();
}
