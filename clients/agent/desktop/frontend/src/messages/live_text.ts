// The live answer as the live view receives it: the whole text and, when
// the text was built from them, its pieces (see TextPiece). With pieces the
// view reads only what arrived since it last caught up; without, it reads
// the whole text, which costs time in proportion to its length.
import { type TextPiece, textSince } from '../store/text_pieces';
import type { StreamedHtml } from './streamed_html';

export interface LiveText {
  text: string;
  pieces?: TextPiece | null;
}

// Brings live, which shows the text of the pieces shown (undefined when it
// was not shown from pieces), up to date with next; returns the pieces it
// shows now.
export function catchUp(live: StreamedHtml, shown: TextPiece | null | undefined, next: LiveText): TextPiece | null | undefined {
  const more = next.pieces === undefined || shown === undefined ? null : textSince(next.pieces, shown);
  if (more === null) live.update(next.text);
  else live.append(more);
  return next.pieces;
}
