// Where the last line of a block's text starts, told from the layout: the
// live answer moves the complete lines before it into a block of their own,
// which breaks into the same lines on its own, so that growing the last line
// lays out only that line onwards and a long paragraph streams in linear
// time.

// A child of the block and an offset in it: a text node split at the offset
// or, at offset 0, the place before the child.
export interface LineStart {
  node: ChildNode;
  offset: number;
}

const isSpace = (c: number) => c === 32 || c === 9 || c === 10 || c === 12 || c === 13;

function nextNonSpace(text: string, from: number): number {
  for (let i = from; i < text.length; i++) if (!isSpace(text.charCodeAt(i))) return i;
  return -1;
}

// The start of the last line of block, or null when there is no complete
// line before it or the line starts inside an element (or there is no
// layout to go by). The range is the caller's, used for measuring and left
// collapsed: every range a page holds is updated on each change of the
// document, so a fresh one per call would slow every later change until it
// is collected.
export function lastLineStart(block: Element, range: Range): LineStart | null {
  if (typeof range.getClientRects !== 'function') return null;
  try {
    return find(block, range);
  } finally {
    range.collapse();
  }
}

function find(block: Element, range: Range): LineStart | null {
  const boxes = (node: ChildNode): DOMRectList | DOMRect[] => {
    if (node.nodeType === Node.TEXT_NODE) {
      range.selectNodeContents(node);
      return range.getClientRects();
    }
    return node.nodeType === Node.ELEMENT_NODE ? (node as Element).getClientRects() : [];
  };
  const children = [...block.childNodes];
  let last: DOMRect | undefined;
  for (let i = children.length - 1; i >= 0 && !last; i--) {
    const b = boxes(children[i]);
    last = b.length > 0 ? b[b.length - 1] : undefined;
  }
  if (!last || last.height === 0) return null;
  const lineTop = last.top;
  // A box is on the last line when its middle is below that line's top:
  // boxes of earlier lines end above it.
  const onLast = (r: DOMRect) => (r.top + r.bottom) / 2 > lineTop;
  const charBox = (node: Text, i: number) => {
    range.setStart(node, i);
    range.setEnd(node, i + 1);
    return range.getClientRects()[0];
  };

  let start: LineStart | null = null;
  for (let i = children.length - 1; i >= 0; i--) {
    const child = children[i];
    if (child.nodeType === Node.TEXT_NODE) {
      const text = child as Text;
      const data = text.data;
      const first = nextNonSpace(data, 0);
      if (first < 0) continue;
      // The first character on the last line; characters of one text node
      // run down the lines in order.
      const onLastFrom = (at: number) => {
        const p = nextNonSpace(data, at);
        if (p < 0) return true;
        const box = charBox(text, p);
        return !box || onLast(box);
      };
      let lo = first;
      let hi = data.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (onLastFrom(mid)) hi = mid;
        else lo = mid + 1;
      }
      const at = nextNonSpace(data, lo);
      if (lo === first) {
        start = { node: text, offset: first };
        continue;
      }
      if (at < 0) return start;
      // A pair of surrogates stays together.
      const c = data.charCodeAt(at);
      return { node: text, offset: c >= 0xdc00 && c <= 0xdfff ? at - 1 : at };
    }
    const b = boxes(child);
    if (b.length === 0) continue;
    if (onLast(b[0])) {
      start = { node: child, offset: 0 };
      continue;
    }
    // Starting on an earlier line: the last line starts inside the element
    // unless the element ends before it.
    return onLast(b[b.length - 1]) ? null : start;
  }
  return null;
}
