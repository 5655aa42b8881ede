// A run's answer as the pieces it arrived in, the last piece first: each
// piece points at the one before it, so every record of a run shares what
// came before its own piece. A view that has shown one record finds what a
// later record added by walking back from the later one to the piece it
// showed, without reading the whole answer: the answer is one string built
// by appending, and reading any part of such a string copies all of it
// into one, which on every frame of a long answer costs time in proportion
// to its length.
export interface TextPiece {
  readonly text: string;
  // Characters up to the end of this piece.
  readonly end: number;
  readonly before: TextPiece | null;
}

// The pieces of a run's answer: none without a run, undefined when its
// answer was not built from pieces.
export function piecesOf(run: { pieces?: TextPiece | null } | null): TextPiece | null | undefined {
  return run ? run.pieces : null;
}

// The pieces with more after them; an empty addition adds no piece.
export function appendPiece(last: TextPiece | null, more: string): TextPiece | null {
  if (more === '') return last;
  return { text: more, end: (last?.end ?? 0) + more.length, before: last };
}

// The text that now holds after then, or null when now does not continue
// then (another answer, or one started again). Walks only the pieces added
// since then.
export function textSince(now: TextPiece | null, then: TextPiece | null): string | null {
  const from = then?.end ?? 0;
  const added: string[] = [];
  let p = now;
  while (p && p.end > from) {
    added.push(p.text);
    p = p.before;
  }
  if (p !== then) return null;
  return added.reverse().join('');
}
