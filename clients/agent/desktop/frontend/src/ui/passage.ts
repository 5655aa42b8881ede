// Where a selected passage shows in the chat area.

export interface LineBox {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

// The last line box of the range in the area's own pixels, or null when the
// range shows nothing: empty, or its row is no longer built. Client
// rectangles are in the zoomed space; the area's own size says by how much.
export function lastLineIn(range: Range, area: HTMLElement): LineBox | null {
  if (range.collapsed) return null;
  const rects = [...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0);
  if (rects.length === 0) return null;
  const last = rects[rects.length - 1];
  const box = area.getBoundingClientRect();
  const k = box.width > 0 ? area.offsetWidth / box.width : 1;
  return {
    left: (last.left - box.left) * k,
    top: (last.top - box.top) * k,
    right: (last.right - box.left) * k,
    bottom: (last.bottom - box.top) * k,
  };
}
