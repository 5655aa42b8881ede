import { describe, expect, it } from 'vitest';
import type { Row } from '../store/types';
import {
  contextPercent,
  estimateRowHeight,
  fixedWindow,
  LINE_PX,
  gaugeLevel,
  indexAt,
  lastPathElement,
  naturalCompare,
  notesTree,
  prefixOffsets,
  ROW_CHROME_PX,
  rowMarks,
  selectionBarPlace,
  shortWindow,
  variableWindow,
} from './layout';

const at = (y: number, mo: number, d: number, h: number, mi: number) => new Date(y, mo - 1, d, h, mi).getTime();
const row = (id: number, time: number): Row => ({ id, role: 'user', text: `r${id}`, at: time });

describe('day separators and time lines', () => {
  const cases: { name: string; times: number[]; want: [boolean, boolean][] }[] = [
    { name: 'the first timed row starts a day', times: [at(2026, 12, 14, 9, 0)], want: [[true, true]] },
    {
      name: 'under five minutes shows no time line; five minutes does',
      times: [at(2026, 12, 14, 9, 0), at(2026, 12, 14, 9, 4), at(2026, 12, 14, 9, 9)],
      want: [
        [true, true],
        [false, false],
        [false, true],
      ],
    },
    {
      name: 'a new calendar day after midnight, even a minute later',
      times: [at(2026, 12, 13, 23, 59), at(2026, 12, 14, 0, 0)],
      want: [
        [true, true],
        [true, true],
      ],
    },
    {
      name: 'rows without a time show nothing and do not count as previous',
      times: [at(2026, 12, 14, 9, 0), 0, at(2026, 12, 14, 9, 3), 0],
      want: [
        [true, true],
        [false, false],
        [false, false],
        [false, false],
      ],
    },
    {
      name: 'an earlier year is a new day',
      times: [at(2025, 12, 14, 9, 0), at(2026, 12, 14, 9, 0)],
      want: [
        [true, true],
        [true, true],
      ],
    },
  ];
  it.each(cases)('$name', ({ times, want }) => {
    const rows = times.map((t, i) => row(i + 1, t));
    const marks = rowMarks(rows);
    expect(rows.map((r) => [marks.get(r.id)?.newDay ?? false, marks.get(r.id)?.timeLine ?? false])).toEqual(want);
  });
});

describe('virtual windows', () => {
  it.each([
    { top: 0, height: 320, count: 2000, want: { start: 0, end: 16 } },
    { top: 3200, height: 320, count: 2000, want: { start: 94, end: 116 } },
    { top: 64000, height: 320, count: 2000, want: { start: 1994, end: 2000 } },
    { top: 0, height: 320, count: 3, want: { start: 0, end: 3 } },
    { top: 0, height: 320, count: 0, want: { start: 0, end: 0 } },
  ])('fixed rows at $top over $count rows', ({ top, height, count, want }) => {
    expect(fixedWindow(top, height, count, 32, 6)).toEqual(want);
  });

  it('rows of varying heights: the slice meets the view widened by the margin', () => {
    const offsets = prefixOffsets([100, 50, 200, 10, 10, 300]);
    expect(offsets).toEqual([0, 100, 150, 350, 360, 370, 670]);
    expect(indexAt(offsets, 0)).toBe(0);
    expect(indexAt(offsets, 100)).toBe(1);
    expect(indexAt(offsets, 9999)).toBe(5);
    expect(variableWindow(offsets, 150, 100, 0)).toEqual({ start: 2, end: 3 });
    expect(variableWindow(offsets, 150, 100, 60)).toEqual({ start: 0, end: 3 });
    expect(variableWindow(offsets, 360, 5, 0)).toEqual({ start: 4, end: 5 });
    expect(variableWindow([0], 0, 100, 0)).toEqual({ start: 0, end: 0 });
  });
});

describe('row height estimates', () => {
  it.each([
    { name: 'one short line', text: 'hello', lines: 1 },
    { name: 'nothing still takes a line', text: '', lines: 1 },
    { name: 'a line per line feed, blank lines included', text: 'a\n\nb\n', lines: 3 },
    { name: 'a long line wraps', text: 'x'.repeat(25), lines: 3 },
    { name: 'a line of exactly the width fits it', text: 'x'.repeat(10), lines: 1 },
    { name: 'wide characters count twice', text: '汉'.repeat(6), lines: 2 },
    { name: 'a line feed after a full line adds no line', text: `${'x'.repeat(10)}\nb`, lines: 2 },
  ])('$name', ({ text, lines }) => {
    expect(estimateRowHeight(text, 10)).toBe(ROW_CHROME_PX + lines * LINE_PX);
  });
});

describe('notes tree', () => {
  it('orders syllabuses and chapters naturally and notes newest first', () => {
    const tree = notesTree(
      [
        { id: 'a', title: 'A', syllabusName: 'Maths', chapterName: 'Ch 10', updatedAt: '2026-12-01T00:00:00Z' },
        { id: 'b', title: 'B', syllabusName: 'Maths', chapterName: 'Ch 2', updatedAt: '2026-12-01T00:00:00Z' },
        { id: 'c', title: 'C', syllabusName: 'Maths', chapterName: 'Ch 2', updatedAt: '2026-12-03T00:00:00Z' },
        { id: 'd', title: 'D', syllabusId: 7, chapterId: 3 },
        { id: 'e', title: 'E' },
        { title: 'no id' },
      ],
      '未分类',
      '未分章',
    );
    expect(tree.map((s) => [s.name, s.items.map((c) => [c.name, c.items.map((n) => n.id)])])).toEqual([
      ['#7', [['#3', ['d']]]],
      ['Maths', [['Ch 2', ['c', 'b']], ['Ch 10', ['a']]]],
      ['未分类', [['未分章', ['e']]]],
    ]);
  });

  it.each([
    ['Ch 2', 'Ch 10', -1],
    ['Ch 10', 'Ch 9', 1],
    ['a', 'a', 0],
    ['2', '02', -1],
  ])('%s against %s', (a, b, sign) => {
    expect(Math.sign(naturalCompare(a, b))).toBe(sign);
  });
});

describe('selection bar placement', () => {
  const area = { width: 800, height: 600 };
  const line = (left: number, top: number, right: number) => ({ left, top, right, bottom: top + 20 });
  it.each([
    { name: 'to the right, centred on the line', box: line(100, 200, 300), want: { left: 314, top: 195, side: 'right' } },
    { name: 'below the right end when the right is too narrow', box: line(100, 200, 700), want: { left: 558, top: 226, side: 'below' } },
    { name: 'above when below does not fit', box: line(100, 560, 700), want: { left: 558, top: 524, side: 'above' } },
    { name: 'kept 8 px inside the area', box: line(0, 2, 40), want: { left: 8, top: 28, side: 'below' } },
  ])('$name', ({ box, want }) => {
    expect(selectionBarPlace(box, area)).toEqual(want);
  });
});

describe('composer figures', () => {
  it.each([
    [0, 0, 0],
    [50, 0, 0],
    [500, 1000, 50],
    [2000, 1000, 100],
    [-5, 1000, 0],
    [695, 1000, 70],
  ])('%d of %d is %d%%', (used, max, pct) => {
    expect(contextPercent(used, max)).toBe(pct);
  });

  it.each([
    [69, 'plain'],
    [70, 'warn'],
    [90, 'hot'],
  ] as const)('gauge at %d is %s', (pct, level) => {
    expect(gaugeLevel(pct)).toBe(level);
  });

  it.each([
    [1_000_000, '1M'],
    [1_500_000, '2M'],
    [128_000, '128k'],
    [1_000, '1k'],
    [999, '999'],
    [0, ''],
  ])('window %d reads %s', (n, text) => {
    expect(shortWindow(n)).toBe(text);
  });

  it.each([
    ['/home/amy/paper.pdf', 'paper.pdf'],
    ['C:\\docs\\a.docx', 'a.docx'],
    ['/home/amy/dir/', 'dir'],
    ['plain.txt', 'plain.txt'],
  ])('%s is named %s', (path, name) => {
    expect(lastPathElement(path)).toBe(name);
  });
});
