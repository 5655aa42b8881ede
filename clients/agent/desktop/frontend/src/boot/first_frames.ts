// The start's first frames, each told as one console line
// "zk-frame <name> <painted> <navigation> <moment>" (epoch milliseconds) two
// animation frames after the moment named, when a frame has been painted
// with what it built: "first" once the page's script runs, "screen" once its
// first screen (the sign-in screen or the conversations) is built, "list"
// once the conversations' list is first taken in (or its reading failed). The
// document's navigation start and the moment itself tell where the time
// went. The program writes the lines to its output when asked to; the window
// benchmark reads them there.
export function framePainted(name: 'first' | 'screen' | 'list'): void {
  const moment = performance.timeOrigin + performance.now();
  requestAnimationFrame(() =>
    requestAnimationFrame(() => console.info(`zk-frame ${name} ${Date.now()} ${performance.timeOrigin} ${moment}`)),
  );
}
