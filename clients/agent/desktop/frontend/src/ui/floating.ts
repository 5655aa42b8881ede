// Geometry of the floating follow-up window and the translation pop-over.
import { clamp, EDGE_MARGIN as EDGE } from './layout';

export const FOLLOWUP_SIZE = { width: 420, height: 520 };
export const FOLLOWUP_MIN = { width: 320, height: 260 };
export const POPOVER = { width: 360, height: 210 };

// The window's offset from the centre stays within the page: at most
// (page / scale - window) / 2 - 8 either way, and 0 when the page is
// narrower than the window.
export function clampOffset(offset: number, windowSize: number, pageSize: number, scale: number): number {
  const limit = Math.max(0, (pageSize / scale - windowSize) / 2 - EDGE);
  return clamp(offset, -limit, limit);
}

// A size between the minimum and the page (in scaled pixels) less 24 px.
export function clampSize(size: number, minimum: number, pageSize: number, scale: number): number {
  return clamp(size, minimum, pageSize / scale - 24);
}

// The size shown: the chosen size, shrunk to the page (in scaled pixels)
// less 24 px while the page is smaller, below the minimum if it must, so
// that the head with its close button stays inside.
export function fitSize(size: number, pageSize: number, scale: number): number {
  return Math.max(0, Math.min(size, pageSize / scale - 24));
}

// The pop-over under the selection bar, or above it when it does not fit
// below; kept 8 px inside the chat area.
export function popoverPlace(barLeft: number, barTop: number, area: { width: number; height: number }): { left: number; top: number } {
  let top = barTop + 30 + EDGE;
  if (top + POPOVER.height > area.height - EDGE) top = barTop - POPOVER.height - EDGE;
  return {
    left: clamp(barLeft - EDGE, EDGE, area.width - POPOVER.width - EDGE),
    top: clamp(top, EDGE, area.height - POPOVER.height - EDGE),
  };
}

export const languageLabel = (code: string) => (code === 'zh' ? '中' : code === 'en' ? 'EN' : '?');

// After a translation into Chinese the other way is English, and the other
// way round.
export const otherTarget = (target: string): 'zh' | 'en' => (target === 'zh' ? 'en' : 'zh');
