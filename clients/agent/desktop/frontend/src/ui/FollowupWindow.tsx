// The follow-up window: a temporary side conversation about a quoted passage,
// floating over the page. It can be moved and resized within the page, runs
// its own turns, and is discarded when closed.
import { createEffect, createMemo, createSignal, For, on, onCleanup, onMount, Show } from 'solid-js';
import type { FollowupWindowState, PageState } from '../boot/page';
import type { CardAction } from '../cards/model';
import { fullTimestamp, T, timeOfDay } from '../i18n/lang';
import { LiveRun, liveWhileVisible } from '../messages/LiveRun';
import { MessageRow } from '../messages/MessageRow';
import { isStreaming } from '../store/types';
import { clampOffset, clampSize, fitSize, FOLLOWUP_MIN, FOLLOWUP_SIZE } from './floating';

export function FollowupWindow(props: {
  page: PageState;
  state: FollowupWindowState;
  scale: number;
  onAction(action: CardAction): void;
}) {
  const page = props.page;
  const id = () => props.state.id;
  const session = () => page.store().get(id())?.state;
  const rows = createMemo(() => session()?.messages ?? []);
  const run = () => session()?.run ?? null;
  const streaming = () => isStreaming(session());
  const [text, setText] = createSignal('');
  const [expanded, setExpanded] = createSignal(false);
  const [offset, setOffset] = createSignal({ x: 0, y: 0 });
  const [size, setSize] = createSignal({ ...FOLLOWUP_SIZE });
  const [moving, setMoving] = createSignal(false);
  let field!: HTMLTextAreaElement;
  let body!: HTMLDivElement;

  // The page's size: a window made smaller shrinks the follow-up window
  // into it.
  const [view, setView] = createSignal({ width: window.innerWidth, height: window.innerHeight });
  onMount(() => {
    field.focus();
    const resized = () => setView({ width: window.innerWidth, height: window.innerHeight });
    window.addEventListener('resize', resized);
    onCleanup(() => window.removeEventListener('resize', resized));
  });
  const shown = () => ({
    width: fitSize(size().width, view().width, props.scale),
    height: fitSize(size().height, view().height, props.scale),
  });

  const live = liveWhileVisible(page.visible[0], run);
  createEffect(
    on([() => rows().length, live.buffer, live.thinking], () => {
      if (page.visible[0]()) body.scrollTop = body.scrollHeight;
    }),
  );

  const send = () => {
    const body = text().trim();
    if (body === '' || streaming() || !page.followup) return;
    setText('');
    page.followup.send(id(), body);
  };

  const answer = async (askId: string, reply: string) => {
    page.registry.apply(id(), { type: 'local/answer', askId, answer: reply });
    if (!page.transport) throw new Error('no backend');
    await page.transport.answer(askId, reply);
  };

  const onAction = (action: CardAction) => {
    if (action.kind === 'say') {
      page.followup?.send(id(), action.text);
      return;
    }
    props.onAction(action);
  };

  // Pointer drags: the movement divided by the page scale, clamped so the
  // window stays inside the page.
  const drag = (e: PointerEvent, apply: (dx: number, dy: number) => void) => {
    e.preventDefault();
    const startX = e.clientX;
    const startY = e.clientY;
    setMoving(true);
    const move = (m: PointerEvent) => apply((m.clientX - startX) / props.scale, (m.clientY - startY) / props.scale);
    const up = () => {
      setMoving(false);
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const startMove = (e: PointerEvent) => {
    if ((e.target as Element).closest('button')) return;
    const from = offset();
    drag(e, (dx, dy) =>
      setOffset({
        x: clampOffset(from.x + dx, shown().width, window.innerWidth, props.scale),
        y: clampOffset(from.y + dy, shown().height, window.innerHeight, props.scale),
      }),
    );
  };

  const startResize = (e: PointerEvent) => {
    e.stopPropagation();
    const from = shown();
    drag(e, (dx, dy) =>
      setSize({
        width: clampSize(from.width + dx, FOLLOWUP_MIN.width, window.innerWidth, props.scale),
        height: clampSize(from.height + dy, FOLLOWUP_MIN.height, window.innerHeight, props.scale),
      }),
    );
  };

  const left = () => (view().width / props.scale - shown().width) / 2 + clampOffset(offset().x, shown().width, view().width, props.scale);
  const top = () => (view().height / props.scale - shown().height) / 2 + clampOffset(offset().y, shown().height, view().height, props.scale);

  return (
    <div
      class="followup"
      classList={{ 'followup--moving': moving() }}
      role="dialog"
      aria-label={T('追问')}
      data-testid="followup"
      data-id={id()}
      style={{ left: `${left()}px`, top: `${top()}px`, width: `${shown().width}px`, height: `${shown().height}px` }}
      onPointerDown={(e) => e.stopPropagation()}
    >
      <header class="followup__head" title={T('拖动可移动窗口')} data-testid="followup-head" onPointerDown={startMove}>
        <span class="followup__title">{T('追问')}</span>
        <span class="chip" title={T('这是一个临时对话：关闭后不会保存，也不会出现在历史里。')}>
          {T('临时 · 不保存')}
        </span>
        <span class="composer__spacer" />
        <Show when={streaming()}>
          <button class="btn btn--small" title={T('停止（当前这一轮）')} data-testid="followup-stop" onClick={() => void page.followup?.stop(id())}>
            {T('停止')}
          </button>
        </Show>
        <button class="btn btn--ghost" title={T('关闭（不保存）')} aria-label={T('关闭')} data-testid="followup-close" onClick={() => page.closeFollowup()}>
          ×
        </button>
      </header>
      <div class="followup__quote" classList={{ 'followup__quote--collapsed': !expanded() }} data-testid="followup-quote">
        {props.state.quote}
      </div>
      <button class="link small followup__toggle" data-testid="followup-expand" onClick={() => setExpanded(!expanded())}>
        {expanded() ? T('收起') : T('展开')}
      </button>
      <div class="followup__body" ref={body} data-testid="followup-body">
        <Show when={rows().length > 0 || run()} fallback={<p class="muted">{T('关于这段，你想问什么？')}</p>}>
          <For each={rows()}>
            {(row) => (
              <MessageRow
                row={row}
                time={row.at > 0 ? timeOfDay(row.at) : undefined}
                timeTitle={row.at > 0 ? fullTimestamp(row.at) : undefined}
                onAnswer={answer}
                onAction={onAction}
              />
            )}
          </For>
          <Show when={run()}>{(r) => <LiveRun run={r()} buffer={live.buffer()} pieces={live.pieces()} thinking={live.thinking()} />}</Show>
        </Show>
      </div>
      <div class="followup__composer">
        <textarea
          rows={2}
          ref={field}
          data-testid="followup-input"
          placeholder={streaming() ? T('回答中… 也可以先写下一句') : T('追问这段内容… Enter 换行，Shift+Enter 发送')}
          value={text()}
          onInput={(e) => setText(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && e.shiftKey) {
              e.preventDefault();
              send();
            }
          }}
        />
        <div class="composer__bar">
          <span class="muted small">{T('关闭即丢弃，不写历史')}</span>
          <span class="composer__spacer" />
          <button class="btn btn--primary" data-testid="followup-send" disabled={text().trim() === '' || streaming()} onClick={send}>
            {T('发送')}
          </button>
        </div>
      </div>
      <button
        class="followup__grip"
        title={T('拖动可调整窗口大小')}
        aria-label={T('拖动可调整窗口大小')}
        data-testid="followup-grip"
        onPointerDown={startResize}
      />
    </div>
  );
}
