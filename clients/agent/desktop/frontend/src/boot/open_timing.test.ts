// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type OpenFigures, openAnswered, openApplied, openClicked, rowInView } from './open_timing';

// Frames run only when the test says so.
let frames: FrameRequestCallback[] = [];
const frame = () => {
  const due = frames;
  frames = [];
  for (const f of due) f(performance.now());
};
const paint = (n: number) => {
  for (let i = 0; i < n; i++) frame();
};

beforeEach(() => {
  frames = [];
  vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => frames.push(f));
});
afterEach(() => vi.unstubAllGlobals());

describe('open timing', () => {
  it('reports once, after the frame painted with the last message in view', () => {
    const told: OpenFigures[] = [];
    let shown = false;
    openClicked('s1');
    openAnswered('s1');
    openApplied('s1', () => shown, (f) => told.push(f));
    paint(4);
    expect(told).toEqual([]);
    shown = true;
    paint(10);
    expect(told).toHaveLength(1);
    expect(told[0]).toMatchObject({ session: 's1', frames: 3 });
    expect(told[0].total).toBeGreaterThanOrEqual(told[0].applied);
    expect(told[0].applied).toBeGreaterThanOrEqual(told[0].host);
  });

  it('the paint is timed before the view is read, which may lay the page out', () => {
    let clock = 1000;
    vi.spyOn(performance, 'now').mockImplementation(() => clock);
    const told: OpenFigures[] = [];
    openClicked('s1');
    clock += 10;
    openApplied('s1', () => ((clock += 500), true), (f) => told.push(f));
    clock += 20;
    paint(2);
    vi.restoreAllMocks();
    expect(told).toHaveLength(1);
    expect(told[0]).toMatchObject({ applied: 10, total: 30 });
  });

  it('a click on another conversation ends the open before it', () => {
    const told: string[] = [];
    openClicked('s1');
    openApplied('s1', () => true, (f) => told.push(f.session));
    openClicked('s2');
    openAnswered('s1');
    openApplied('s2', () => true, (f) => told.push(f.session));
    paint(4);
    expect(told).toEqual(['s2']);
  });

  it('gives up on a view that never shows the last message', () => {
    const told: OpenFigures[] = [];
    openClicked('s1');
    openApplied('s1', () => false, (f) => told.push(f));
    paint(200);
    expect(frames).toEqual([]);
    expect(told).toEqual([]);
  });
});

describe('rowInView', () => {
  const cases = [
    { name: 'inside the view', top: 100, height: 50, want: true },
    { name: 'cut by the view bottom', top: 380, height: 50, want: true },
    { name: 'below the view', top: 400, height: 50, want: false },
    { name: 'above the view', top: -60, height: 50, want: false },
    { name: 'not laid out', top: 100, height: 0, want: false },
  ];
  it.each(cases)('$name', ({ top, height, want }) => {
    document.body.innerHTML =
      '<div data-testid="transcript"><div class="tx-row" data-row-id="7"></div></div>';
    const rect = (t: number, h: number) => ({ top: t, bottom: t + h, height: h }) as DOMRect;
    const view = document.querySelector<HTMLElement>('[data-testid=transcript]')!;
    const row = document.querySelector<HTMLElement>('.tx-row')!;
    view.getBoundingClientRect = () => rect(0, 400);
    row.getBoundingClientRect = () => rect(top, height);
    expect(rowInView(7)).toBe(want);
    expect(rowInView(8)).toBe(false);
  });
});
