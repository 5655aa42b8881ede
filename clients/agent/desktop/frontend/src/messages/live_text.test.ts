// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { sanitizeHtml } from '../render/sanitize';
import { SessionReducer } from '../store/reducer';
import type { TextPiece } from '../store/text_pieces';
import { type Action, emptySession, type SessionState } from '../store/types';
import { catchUp } from './live_text';
import { StreamedHtml } from './streamed_html';

const oneShot = (text: string) => {
  const el = document.createElement('div');
  el.innerHTML = sanitizeHtml(text);
  return el.innerHTML;
};

// A live view fed the run's records as frames would see them: only every
// `every`-th record is shown, as a frame shows the last of the records that
// arrived since the one before.
function follow(actions: Action[], every: number) {
  const el = document.createElement('div');
  const live = new StreamedHtml(el, (h) => ((chars += h.length), sanitizeHtml(h)));
  let chars = 0;
  let shown: TextPiece | null | undefined = null;
  let state: SessionState = emptySession('s');
  const shownHtml = () => [...el.children].map((b) => b.innerHTML).join('');
  actions.forEach((action, i) => {
    state = SessionReducer(state, action);
    if (i % every !== every - 1 && i !== actions.length - 1) return;
    const run = state.run;
    shown = catchUp(live, shown, run ? { text: run.buffer, pieces: run.pieces } : { text: '', pieces: null });
    expect(shownHtml(), `after ${i + 1} actions`).toBe(oneShot(run?.buffer ?? ''));
  });
  return { chars };
}

const tokens = (text: string, size: number): Action[] => (text.match(new RegExp(`[^]{1,${size}}`, 'g')) ?? []).map((chunk) => ({ type: 'run/token', chunk }));
const start: Action = { type: 'run/start', sid: 's', at: 0 };

describe('live view caught up from the run', () => {
  const MIXED = 'Plain words then <b>bold <i>both</i></b> &amp; a &lt;tag&gt;, a\r\nline and a NUL\u0000 here.\n\nNext paragraph - one\n- two with `code`';

  it('equals the answer set at once, however the frames fall', () => {
    for (const [size, every] of [[1, 1], [3, 7], [7, 50], [64, 2]])
      follow([start, ...tokens(MIXED, size)], every);
  });

  it('starts again when the answer is dropped or settled', () => {
    follow(
      [
        start,
        ...tokens('first try <b>x', 4),
        { type: 'run/retry', attempt: 2, message: 'again' },
        ...tokens('second try', 3),
        { type: 'run/tool-start', tool: { id: 't1', name: 'read', input: '{}' }, at: 1 },
        ...tokens('after the tool', 5),
      ],
      2,
    );
  });

  it('reads only the new pieces while the answer grows, the whole text when it starts again', () => {
    const el = document.createElement('div');
    const live = new StreamedHtml(el, sanitizeHtml);
    let state = SessionReducer(emptySession('s'), start);
    let shown: TextPiece | null | undefined = null;
    let reads = 0;
    const frame = (actions: Action[]) => {
      state = actions.reduce(SessionReducer, state);
      const run = state.run!;
      shown = catchUp(live, shown, { get text() { reads++; return run.buffer; }, pieces: run.pieces });
    };
    for (let i = 0; i < 20; i++) frame(tokens(`piece ${i} <i>x</i> `, 3));
    expect(reads).toBe(0);
    frame([{ type: 'run/retry', attempt: 2, message: 'again' }, ...tokens('anew', 2)]);
    expect(reads).toBe(1);
    expect(el.textContent).toBe('anew');
  });
});
