// The streaming part of a session. The answer so far is inserted as HTML
// after the sanitiser, at most once per animation frame however many deltas
// arrive in between; until the run settles, text in angle brackets may
// vanish, as the raw text is read as HTML.
import { createEffect, createSignal, onCleanup, Show } from 'solid-js';
import { T } from '../i18n/lang';
import { sanitizeHtml } from '../render/sanitize';
import type { RunRecord } from '../store/types';

// A signal holding sanitize(source()) brought up to date once per frame.
export function frameSanitized(source: () => string, schedule = requestAnimationFrame, cancel = cancelAnimationFrame) {
  const [html, setHtml] = createSignal('');
  let frame = 0;
  let latest = '';
  let shown: string | null = null;
  createEffect(() => {
    latest = source();
    if (frame) return;
    frame = schedule(() => {
      frame = 0;
      if (latest !== shown) {
        shown = latest;
        setHtml(sanitizeHtml(latest));
      }
    });
  });
  onCleanup(() => {
    if (frame) cancel(frame);
  });
  return html;
}

export function LiveRun(props: { run: RunRecord; buffer: string; thinking: string }) {
  const html = frameSanitized(() => props.buffer);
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
      <div class="live__text md" data-testid="live-text" innerHTML={html()} />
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
