// Pure layout rules of the main view: which rows carry a day separator or a
// time line, which rows of a long list are built, how the notes tree is
// ordered, where the selection bar goes, and the short figures of the
// composer.
import type { Row } from '../store/types';

// A time line is shown again after this much quiet between timed rows.
export const TIME_LINE_GAP_MS = 300_000;

export interface RowMarks {
  newDay: boolean;
  timeLine: boolean;
}

function dayKey(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;
}

// Marks of each row by id. A row without a time shows neither mark and does
// not count as the previous timed row.
export function rowMarks(rows: readonly Row[]): Map<number, RowMarks> {
  const marks = new Map<number, RowMarks>();
  let previous = 0;
  for (const row of rows) {
    if (!(row.at > 0)) continue;
    const newDay = previous === 0 || dayKey(previous) !== dayKey(row.at);
    const timeLine = newDay || row.at - previous >= TIME_LINE_GAP_MS;
    if (newDay || timeLine) marks.set(row.id, { newDay, timeLine });
    previous = row.at;
  }
  return marks;
}

// The slice [start, end) of a list of fixed-height rows to build for a view.
export function fixedWindow(
  scrollTop: number,
  viewHeight: number,
  count: number,
  rowHeight: number,
  overscan: number,
): { start: number; end: number } {
  if (count <= 0) return { start: 0, end: 0 };
  const first = Math.max(0, Math.floor(Math.max(0, scrollTop) / rowHeight));
  const last = Math.ceil((Math.max(0, scrollTop) + Math.max(0, viewHeight)) / rowHeight);
  return { start: Math.max(0, first - overscan), end: Math.min(count, Math.max(last, first + 1) + overscan) };
}

// Offsets of rows of varying heights: offsets[i] is the top of row i and
// offsets[count] the total height.
export function prefixOffsets(heights: readonly number[]): number[] {
  const offsets = new Array<number>(heights.length + 1);
  offsets[0] = 0;
  for (let i = 0; i < heights.length; i++) offsets[i + 1] = offsets[i] + heights[i];
  return offsets;
}

// The first index whose bottom lies below y (binary search over offsets).
export function indexAt(offsets: readonly number[], y: number): number {
  const count = offsets.length - 1;
  let lo = 0;
  let hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1] <= y) lo = mid + 1;
    else hi = mid;
  }
  return Math.min(lo, Math.max(0, count - 1));
}

// A row's height guessed from its text before it is built: the label and
// margins around it, and a line for each line of the text, a line wider than
// the transcript counting as the lines it wraps into and a character of the
// wide scripts counting as two. Blank lines count too, as they stand for the
// gaps between paragraphs.
export const ROW_CHROME_PX = 34;
export const LINE_PX = 22;

export function estimateRowHeight(text: string, lineChars: number): number {
  let lines = 0;
  let columns = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 10) {
      lines += Math.max(1, Math.ceil(columns / lineChars));
      columns = 0;
    } else columns += c >= 0x1100 ? 2 : 1;
  }
  if (columns > 0) lines += Math.ceil(columns / lineChars);
  return ROW_CHROME_PX + Math.max(1, lines) * LINE_PX;
}

// The slice of rows of varying heights to build: those meeting the view
// widened by `margin` pixels above and below.
export function variableWindow(
  offsets: readonly number[],
  scrollTop: number,
  viewHeight: number,
  margin: number,
): { start: number; end: number } {
  const count = offsets.length - 1;
  if (count <= 0) return { start: 0, end: 0 };
  const start = indexAt(offsets, Math.max(0, scrollTop - margin));
  const end = indexAt(offsets, scrollTop + viewHeight + margin) + 1;
  return { start, end: Math.min(count, Math.max(end, start + 1)) };
}

// Natural order: runs of digits compare by value, so "Ch 2" sorts before
// "Ch 10".
export function naturalCompare(a: string, b: string): number {
  const chunk = /(\d+|\D+)/g;
  const x = a.match(chunk) ?? [];
  const y = b.match(chunk) ?? [];
  for (let i = 0; i < Math.min(x.length, y.length); i++) {
    const p = x[i];
    const q = y[i];
    if (p === q) continue;
    const pn = /^\d/.test(p);
    const qn = /^\d/.test(q);
    if (pn && qn) {
      const d = Number(p) - Number(q);
      if (d !== 0) return d;
      return p.length - q.length;
    }
    return p < q ? -1 : 1;
  }
  return x.length - y.length;
}

export interface NoteItem {
  id: string;
  title: string;
  syllabus: string;
  chapter: string;
  updatedAt: string;
}

export interface NoteGroup<T> {
  name: string;
  items: T[];
}

const text = (v: unknown) => (typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');

function groupName(name: unknown, id: unknown, fallback: string): string {
  const n = text(name).trim();
  if (n !== '') return n;
  const i = text(id).trim();
  if (i !== '' && i !== '0') return '#' + i;
  return fallback;
}

function timeOf(v: string): number {
  const t = Date.parse(v);
  return Number.isFinite(t) ? t : 0;
}

// The notes as a tree of syllabuses and chapters in natural order, the notes
// of a chapter newest first. `unfiled` and `noChapter` name the groups of
// notes without a syllabus or a chapter.
export function notesTree(
  raw: readonly unknown[],
  unfiled: string,
  noChapter: string,
): NoteGroup<NoteGroup<NoteItem>>[] {
  const syllabuses = new Map<string, Map<string, NoteItem[]>>();
  for (const r of raw) {
    if (!r || typeof r !== 'object') continue;
    const o = r as Record<string, unknown>;
    const id = text(o.id);
    if (id === '') continue;
    const item: NoteItem = {
      id,
      title: text(o.title),
      syllabus: groupName(o.syllabusName, o.syllabusId, unfiled),
      chapter: groupName(o.chapterName, o.chapterId, noChapter),
      updatedAt: text(o.updatedAt),
    };
    let chapters = syllabuses.get(item.syllabus);
    if (!chapters) syllabuses.set(item.syllabus, (chapters = new Map()));
    let list = chapters.get(item.chapter);
    if (!list) chapters.set(item.chapter, (list = []));
    list.push(item);
  }
  return [...syllabuses.entries()]
    .sort(([a], [b]) => naturalCompare(a, b))
    .map(([name, chapters]) => ({
      name,
      items: [...chapters.entries()]
        .sort(([a], [b]) => naturalCompare(a, b))
        .map(([chapter, items]) => ({
          name: chapter,
          items: [...items].sort((p, q) => timeOf(q.updatedAt) - timeOf(p.updatedAt)),
        })),
    }));
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export const SELECTION_BAR = { width: 142, height: 30 };
export const EDGE_MARGIN = 8;

// v within [lo, hi]; lo wins when the range is empty.
export const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), Math.max(lo, hi));

// Where the selection bar goes, in the chat area's coordinates: 14 px to the
// right of the selection's last line box and centred on it; else 6 px below
// its right end; else above it; always 8 px inside the area.
export function selectionBarPlace(
  line: Box,
  area: { width: number; height: number },
  bar = SELECTION_BAR,
): { left: number; top: number; side: 'right' | 'below' | 'above' } {
  const maxLeft = area.width - bar.width - EDGE_MARGIN;
  const maxTop = area.height - bar.height - EDGE_MARGIN;
  const mid = (line.top + line.bottom) / 2;
  const right = { left: line.right + 14, top: mid - bar.height / 2 };
  if (right.left <= maxLeft && right.top >= EDGE_MARGIN && right.top <= maxTop) {
    return { ...right, side: 'right' };
  }
  const belowTop = line.bottom + 6;
  const left = clamp(line.right - bar.width, EDGE_MARGIN, maxLeft);
  if (belowTop <= maxTop) return { left, top: Math.max(EDGE_MARGIN, belowTop), side: 'below' };
  return { left, top: clamp(line.top - 6 - bar.height, EDGE_MARGIN, maxTop), side: 'above' };
}

export const SELECTION_LIMIT = 6_000;

// The context gauge: used over maximum as a whole percentage, 0 to 100.
export function contextPercent(used: number, max: number): number {
  if (!(max > 0) || !Number.isFinite(used)) return 0;
  return clamp(Math.round((used / max) * 100), 0, 100);
}

export function gaugeLevel(pct: number): 'plain' | 'warn' | 'hot' {
  return pct >= 90 ? 'hot' : pct >= 70 ? 'warn' : 'plain';
}

// A context window in short form: "1M", "128k", "512", or "" for 0.
export function shortWindow(n: number): string {
  if (!Number.isFinite(n) || n <= 0) return '';
  if (n >= 1_000_000) return `${Math.round(n / 1_000_000)}M`;
  if (n >= 1_000) return `${Math.round(n / 1_000)}k`;
  return String(n);
}

// The last element of a path after "/" or "\", trailing separators removed.
export function lastPathElement(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, '');
  const i = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  return i >= 0 ? trimmed.slice(i + 1) : trimmed;
}
