import { describe, expect, it } from 'vitest';
import { clampOffset, clampSize, fitSize, languageLabel, otherTarget, popoverPlace } from './floating';

describe('follow-up window geometry', () => {
  it.each([
    { name: 'inside the limit', offset: 100, win: 420, page: 1200, scale: 1, want: 100 },
    { name: 'stops at the right edge', offset: 900, win: 420, page: 1200, scale: 1, want: 382 },
    { name: 'stops at the left edge', offset: -900, win: 420, page: 1200, scale: 1, want: -382 },
    { name: 'a larger scale leaves less room', offset: 900, win: 420, page: 1200, scale: 1.2, want: 282 },
    { name: 'a page narrower than the window keeps 0', offset: 50, win: 420, page: 400, scale: 1, want: 0 },
  ])('$name', ({ offset, win, page, scale, want }) => {
    expect(clampOffset(offset, win, page, scale)).toBeCloseTo(want);
  });

  it.each([
    [100, 320, 1200, 1, 320],
    [2000, 320, 1200, 1, 1176],
    [700, 320, 1200, 1, 700],
    [2000, 320, 1200, 1.2, 976],
  ])('size %d (min %d) in a %d px page at scale %d is %d', (size, min, page, scale, want) => {
    expect(clampSize(size, min, page, scale)).toBeCloseTo(want);
  });

  it.each([
    [520, 800, 1, 520],
    [520, 600, 1.2, 476],
    [520, 200, 1, 176],
    [520, 10, 1, 0],
  ])('size %d is shown in a %d px page at scale %d as %d', (size, page, scale, want) => {
    expect(fitSize(size, page, scale)).toBeCloseTo(want);
  });
});

describe('translation pop-over', () => {
  const area = { width: 900, height: 700 };
  it.each([
    { name: 'under the bar', bar: [300, 100], want: { left: 292, top: 138 } },
    { name: 'above when it does not fit below', bar: [300, 600], want: { left: 292, top: 382 } },
    { name: 'kept inside on the right', bar: [880, 100], want: { left: 532, top: 138 } },
    { name: 'kept inside at the top', bar: [0, 100], want: { left: 8, top: 138 } },
  ])('$name', ({ bar, want }) => {
    expect(popoverPlace(bar[0], bar[1], area)).toEqual(want);
  });

  it.each([
    ['zh', '中', 'en'],
    ['en', 'EN', 'zh'],
    ['other', '?', 'zh'],
  ])('%s reads %s and switches to %s', (code, label, next) => {
    expect(languageLabel(code)).toBe(label);
    expect(otherTarget(code)).toBe(next);
  });
});
