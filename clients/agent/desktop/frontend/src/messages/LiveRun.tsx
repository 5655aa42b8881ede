// The streaming part of a session. The answer so far is inserted as HTML
// after the sanitiser, at most once per animation frame however many deltas
// arrive in between; until the run settles, text in angle brackets may
// vanish, as the raw text is read as HTML. Only the text after the last
// settled cut is sanitised again on each frame (see StreamedHtml), and only
// the pieces that arrived since the last frame are read (see TextPiece).
import { type Accessor, createEffect, createMemo, onCleanup, Show } from 'solid-js';
import { T } from '../i18n/lang';
import { sanitizeHtml } from '../render/sanitize';
import { piecesOf, type TextPiece } from '../store/text_pieces';
import type { RunRecord } from '../store/types';
import { catchUp, type LiveText } from './live_text';
import { StreamedHtml } from './streamed_html';

// Keeps el showing source() as sanitised HTML, brought up to date once per
// frame.
export function frameStreamed(
  el: HTMLElement,
  source: () => LiveText,
  schedule: (cb: () => void) => number = requestAnimationFrame,
  cancel: (id: number) => void = cancelAnimationFrame,
): void {
  const live = new StreamedHtml(el, sanitizeHtml);
  let frame = 0;
  let latest: LiveText = { text: '' };
  // The pieces of the text shown, undefined when it was not shown from
  // pieces; the empty text shown at first is made of none.
  let shown: TextPiece | null | undefined = null;
  createEffect(() => {
    latest = source();
    if (frame) return;
    frame = schedule(() => {
      frame = 0;
      shown = catchUp(live, shown, latest);
    });
  });
  onCleanup(() => {
    if (frame) cancel(frame);
  });
}

// The live run's answer, its pieces and its thinking as a live view shows
// them: kept as they were while the window is hidden, and caught up as soon
// as it is visible again.
export function liveWhileVisible(visible: Accessor<boolean>, run: Accessor<RunRecord | null>) {
  const held = <V,>(read: () => V, initial: V) => createMemo<V>((prev) => (visible() ? read() : prev), initial);
  return {
    buffer: held(() => run()?.buffer ?? '', ''),
    pieces: held<TextPiece | null | undefined>(() => piecesOf(run()), null),
    thinking: held(() => run()?.thinking ?? '', ''),
  };
}

export function LiveRun(props: { run: RunRecord; buffer: string; pieces?: TextPiece | null; thinking: string }) {
  return (
    <div class="live" data-testid="live">
      <Show when={props.thinking}>
        <details class="row__thinking">
          <summary>{T('思考过程')}</summary>
          <pre data-testid="live-thinking">{props.thinking}</pre>
        </details>
      </Show>
      <Show when={props.run.phase === 'streaming' && props.buffer === ''}>
        <div class="muted">{T('处理中…')}</div>
      </Show>
      <div class="live__text md" data-testid="live-text" ref={(el) => frameStreamed(el, () => ({ text: props.buffer, pieces: props.pieces }))} />
      <Show when={props.run.phase === 'failed'}>
        <div class="live__error" data-testid="live-error">
          {T('这一轮失败了：')}
          {props.run.error}
        </div>
      </Show>
      <Show when={props.run.retry}>
        {(retry) => <div class="live__retry">{T('连接中断，正在自动重试（第 {n} 次）…', { n: retry().attempt })}</div>}
      </Show>
    </div>
  );
}
