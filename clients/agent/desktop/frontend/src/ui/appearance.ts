// Theme, font scale and the main view's remembered choices, kept in the web
// view's local storage. Storage that fails is ignored: the choice then lasts
// for the page's life only.
import { createSignal } from 'solid-js';

export type Theme = 'light' | 'dark';
export type FontSize = 'sm' | 'md' | 'lg' | 'xl';
export type OpenList = 'history' | 'notes';

export const FONT_SCALES: Record<FontSize, number> = { sm: 0.9, md: 1, lg: 1.1, xl: 1.2 };
export const FONT_SIZES: FontSize[] = ['sm', 'md', 'lg', 'xl'];

export const KEYS = {
  theme: 'zendro-theme',
  fontSize: 'zendro-font-size',
  sidebar: 'zendro-sidebar',
  openList: 'zendro.sidebar.openList',
} as const;

export type Store = Pick<Storage, 'getItem' | 'setItem'>;

function storage(): Store | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readKey(key: string, store: Store | null = storage()): string | null {
  try {
    return store?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeKey(key: string, value: string, store: Store | null = storage()): void {
  try {
    store?.setItem(key, value);
  } catch {
    // Kept for this page's life only.
  }
}

export const themeOf = (v: string | null): Theme => (v === 'dark' ? 'dark' : 'light');
export const fontSizeOf = (v: string | null): FontSize =>
  v === 'sm' || v === 'lg' || v === 'xl' ? v : 'md';
export const sidebarOpenOf = (v: string | null): boolean => v !== '0';
export const openListOf = (v: string | null): OpenList => (v === 'notes' ? 'notes' : 'history');

const [theme, setThemeSignal] = createSignal<Theme>('light');
const [fontSize, setFontSizeSignal] = createSignal<FontSize>('md');
export { theme, fontSize };

export const scale = () => FONT_SCALES[fontSize()];

export function applyTheme(value: Theme, doc: Document = document): void {
  setThemeSignal(value);
  doc.documentElement.dataset.theme = value;
}

export function applyFontSize(value: FontSize, doc: Document = document): void {
  setFontSizeSignal(value);
  const root = doc.documentElement;
  const s = FONT_SCALES[value];
  root.dataset.fs = value;
  root.style.setProperty('--fs', String(s));
  root.style.setProperty('zoom', String(s));
  fitter?.schedule();
}

export function setTheme(value: Theme): void {
  applyTheme(value);
  writeKey(KEYS.theme, value);
}

export function setFontSize(value: FontSize): void {
  applyFontSize(value);
  writeKey(KEYS.fontSize, value);
}

// The application's box is the window divided by the scale. Zoom rounds, so
// after every change the box as rendered is compared with the window and
// corrected when it is more than half a pixel off.
export interface FitTarget {
  box: HTMLElement;
  root: HTMLElement;
  window: { innerWidth: number; innerHeight: number };
}

export function fitOnce(t: FitTarget, s: number): boolean {
  const { box, root } = t;
  box.style.width = `${t.window.innerWidth / s}px`;
  box.style.height = `${t.window.innerHeight / s}px`;
  const rect = box.getBoundingClientRect();
  let fitted = false;
  if (rect.width > 0 && Math.abs(rect.width - t.window.innerWidth) > 0.5) {
    const current = parseFloat(box.style.width);
    box.style.width = `${Math.round(((current * t.window.innerWidth) / rect.width) * 100) / 100}px`;
    fitted = true;
  }
  if (rect.height > 0 && Math.abs(rect.height - t.window.innerHeight) > 0.5) {
    const current = parseFloat(box.style.height);
    box.style.height = `${Math.round(((current * t.window.innerHeight) / rect.height) * 100) / 100}px`;
    fitted = true;
  }
  if (fitted) root.dataset.fit = '1';
  else delete root.dataset.fit;
  return fitted;
}

let fitter: { schedule(): void } | null = null;

// Installs the fit: after scale changes, window resizes, changes of the
// body's children and once fonts are loaded; at load once per frame until
// the main view or the sign-in screen exists (at most 120 frames).
export function installFit(doc: Document = document): () => void {
  const box = doc.getElementById('app');
  const win = doc.defaultView;
  if (!box || !win) return () => undefined;
  const target: FitTarget = { box, root: doc.documentElement, window: win };
  let frame = 0;
  const run = () => {
    frame = 0;
    fitOnce(target, scale());
  };
  fitter = {
    schedule() {
      if (!frame) frame = win.requestAnimationFrame(run);
    },
  };
  run();
  const onResize = () => fitter?.schedule();
  win.addEventListener('resize', onResize);
  const observer = new MutationObserver(onResize);
  observer.observe(doc.body, { childList: true });
  void doc.fonts?.ready.then(onResize);
  let frames = 0;
  const early = () => {
    run();
    if (doc.querySelector('[data-testid=main], [data-testid=signin]') || ++frames >= 120) return;
    win.requestAnimationFrame(early);
  };
  win.requestAnimationFrame(early);
  return () => {
    win.removeEventListener('resize', onResize);
    observer.disconnect();
    fitter = null;
  };
}

// Applies the stored theme and font size at load.
export function applyStoredAppearance(doc: Document = document): void {
  applyTheme(themeOf(readKey(KEYS.theme)), doc);
  applyFontSize(fontSizeOf(readKey(KEYS.fontSize)), doc);
}
