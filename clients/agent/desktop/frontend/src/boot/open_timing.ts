// How long opening a conversation takes, from the click to the frame that
// shows its last message, and where the time went: the host's answer, the
// state update with the rows it builds (Markdown among them), the frames
// up to the one painted with the last message in the view, and then the
// formulas typeset after it. Each open is told
// as one console line, "zk-open {json}", which the program writes to its
// output when asked to (the year-of-use benchmark reads it there, without
// walking the window's accessibility tree).
import { formulaStats } from '../render/formula';
import { whenTypeset } from '../render/formula_queue';
import { markdownStats } from '../render/markdown';

export interface OpenFigures {
  session: string;
  // Milliseconds from the click: the displayed session switched (the one
  // shown before taken down), the host's answer in, its rows built.
  switched: number;
  host: number;
  applied: number;
  total: number;
  // Markdown rendered during the open, and how long it took.
  markdown: number;
  markdownMs: number;
  // Formulas typeset during the open (a part of the Markdown), and their time.
  formulas: number;
  formulasMs: number;
  // Frames until the last message was painted in the view.
  frames: number;
  // Milliseconds from the click until the formulas of the rows built are
  // typeset, which follows the paint.
  typeset: number;
}

// A frame is waited for at most this many times: a view that never shows
// its last message (the user scrolled away, the window is hidden) ends the
// measurement without a figure.
const MAX_FRAMES = 30;

interface Open {
  session: string;
  clicked: number;
  switched: number;
  host: number;
  applied: number;
  markdown: number;
  markdownMs: number;
  formulas: number;
  formulasMs: number;
}

let current: Open | null = null;

const now = () => performance.now();

export function openClicked(session: string): void {
  current = {
    session,
    clicked: now(),
    switched: 0,
    host: 0,
    applied: 0,
    markdown: markdownStats.parses,
    markdownMs: markdownStats.ms,
    formulas: formulaStats.typeset,
    formulasMs: formulaStats.ms,
  };
}

export function openSwitched(session: string): void {
  if (current?.session === session) current.switched = now() - current.clicked;
}

export function openAnswered(session: string): void {
  if (current?.session === session) current.host = now() - current.clicked;
}

// The rows are in the state and built; `lastShown` tells whether the last
// message is in the view, and is asked after each frame painted from here on.
export function openApplied(
  session: string,
  lastShown: () => boolean,
  report: (f: OpenFigures) => void = tell,
): void {
  const open = current;
  if (open?.session !== session) return;
  open.applied = now() - open.clicked;
  let frames = 0;
  // The second callback runs after the frame the first one began was painted.
  // Its time is taken before the view is read: the read lays out whatever
  // changed since that frame (formulas typeset after it), which is no part
  // of the paint.
  const afterPaint = () =>
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        if (current !== open) return;
        const painted = now();
        frames++;
        if (!lastShown()) {
          if (frames < MAX_FRAMES) afterPaint();
          else current = null;
          return;
        }
        current = null;
        const figures: Omit<OpenFigures, 'typeset'> = {
          session,
          switched: round(open.switched),
          host: round(open.host),
          applied: round(open.applied),
          total: round(painted - open.clicked),
          markdown: markdownStats.parses - open.markdown,
          markdownMs: round(markdownStats.ms - open.markdownMs),
          formulas: formulaStats.typeset - open.formulas,
          formulasMs: round(formulaStats.ms - open.formulasMs),
          frames,
        };
        whenTypeset(() => report({ ...figures, typeset: round(now() - open.clicked) }));
      }),
    );
  afterPaint();
}

const round = (ms: number) => Math.round(ms * 10) / 10;

function tell(f: OpenFigures): void {
  console.info('zk-open ' + JSON.stringify(f));
}

// Whether the element of the row `rowId` is built in the transcript and
// meets its view.
export function rowInView(rowId: number, doc: Document = document): boolean {
  const view = doc.querySelector('[data-testid="transcript"]');
  const row = view?.querySelector(`.tx-row[data-row-id="${rowId}"]`);
  if (!view || !row) return false;
  const v = view.getBoundingClientRect();
  const r = row.getBoundingClientRect();
  return r.bottom > v.top && r.top < v.bottom && r.height > 0;
}
