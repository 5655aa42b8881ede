// Runs `fn` once the frame holding what is built now has been painted: two
// frame starts later, in a task of its own. A page that is not shown paints
// no frames, so `fn` waits until it is shown.
export function afterPaint(fn: () => void): void {
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(fn)));
}
