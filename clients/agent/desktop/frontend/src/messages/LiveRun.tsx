// The streaming part of a session. The answer so far is inserted as HTML
// after the sanitiser, at most once per animation frame however many deltas
// arrive in between; until the run settles, text in angle brackets may
// vanish, as the raw text is read as HTML. Blocks that ended at a blank line
// are sanitised once; only the growing tail is redone.
import { createEffect, createSignal, Index, onCleanup, Show } from 'solid-js';
import { T } from '../i18n/lang';
import { sanitizeHtml } from '../render/sanitize';
import type { RunRecord } from '../store/types';
import { LiveBlocks } from './live_blocks';

export interface LiveHtml {
  settled: () => readonly string[];
  tail: () => string;
}

// Signals holding the sanitised blocks of source(), brought up to date once
// per frame.
export function frameSanitized(
  source: () => string,
  schedule: (cb: () => void) => number = requestAnimationFrame,
  cancel: (id: number) => void = cancelAnimationFrame,
): LiveHtml {
  const [settled, setSettled] = createSignal<readonly string[]>([], { equals: false });
  const [tail, setTail] = createSignal('');
  const blocks = new LiveBlocks(sanitizeHtml);
  let frame = 0;
  let latest = '';
  let shown: string | null = null;
  let settledCount = -1;
  createEffect(() => {
    latest = source();
    if (frame) return;
    frame = schedule(() => {
      frame = 0;
      if (latest === shown) return;
      shown = latest;
      const next = blocks.update(latest);
      if (next.reset || next.settled.length !== settledCount) {
        settledCount = next.settled.length;
        setSettled(next.settled);
      }
      setTail(next.tail);
    });
  });
  onCleanup(() => {
    if (frame) cancel(frame);
  });
  return { settled, tail };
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
      <div class="live__text md" data-testid="live-text">
        <Index each={html.settled()}>{(block) => <div class="live__block" innerHTML={block()} />}</Index>
        <div class="live__block" innerHTML={html.tail()} />
      </div>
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
