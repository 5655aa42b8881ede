// The start's first frames, each told as one console line
// "zk-frame <name> <epoch ms>" two animation frames after the moment named,
// when a frame has been painted with what it built: "first" once the page's
// script runs, "screen" once its first screen (the sign-in screen or the
// conversations) is built. The program writes them to its output when asked
// to; the window benchmark reads them there.
export function framePainted(name: 'first' | 'screen'): void {
  requestAnimationFrame(() => requestAnimationFrame(() => console.info(`zk-frame ${name} ${Date.now()}`)));
}
