// The displayed session's transcript. Only the rows near the view are built:
// each row's height is measured once it is built and estimated from its text
// until then, and the rows above and below the built slice are stood in for
// by spacers. A long answer is built in pieces, each one measured like a
// row, so that showing part of it renders only that part. Older pages keep
// the first visible row in place; the view follows the tail until the user
// scrolls away.
import { batch, createComputed, createEffect, createMemo, createRoot, createSignal, For, getOwner, on, onCleanup, onMount, Show, untrack } from 'solid-js';
import type { PageState } from '../boot/page';
import type { CardAction } from '../cards/model';
import { errorText } from '../host/transport';
import { daySeparator, fullTimestamp, T, timeOfDay } from '../i18n/lang';
import { LiveRun, liveWhileVisible } from '../messages/LiveRun';
import { MessageRow } from '../messages/MessageRow';
import type { AnswerHandler } from '../messages/QuestionBox';
import { markdownPieces } from '../render/markdown_pieces';
import type { Row, SessionState } from '../store/types';
import { HINTS } from './hints';
import { estimateRowHeight, indexAt, prefixOffsets, rowMarks, variableWindow } from './layout';
import { afterPaint } from './after_paint';

// The estimate for a row with no text to go by (a tool's card).
export const ESTIMATED_ROW_PX = 96;
// Characters of a line assumed before the transcript has a width.
const FALLBACK_LINE_CHARS = 80;
// The average width of a character of the transcript's text, in pixels.
const CHAR_PX = 8;
// How far beyond the view rows are built, in pixels; while a session opens,
// until its first frame is painted, only this much.
export const BUILD_MARGIN_PX = 900;
export const OPEN_MARGIN_PX = 200;
export const TAIL_SLACK_PX = 2;
export const OLDER_TRIGGER_PX = 160;

// What the transcript uses of the page: whether the window is visible, the
// registry it records the view in, the controller that reads older pages
// (none without a host) and where a failed read is told.
export type TranscriptHost = Pick<PageState, 'visible' | 'registry' | 'chat' | 'loadError'>;

// What the transcript builds and measures: a row, or one piece of a long
// answer (the first piece carries the row's label, the last its question).
export interface TranscriptItem {
  key: string;
  row: Row;
  piece?: { text: string; first: boolean; last: boolean };
}

// Rows never change once made, so their items are kept with them.
const itemsOfRow = new WeakMap<Row, TranscriptItem[]>();

export function rowItems(row: Row): TranscriptItem[] {
  let items = itemsOfRow.get(row);
  if (items) return items;
  const pieces = row.role === 'assistant' ? markdownPieces(row.text) : [row.text];
  items =
    pieces.length === 1
      ? [{ key: String(row.id), row }]
      : pieces.map((text, i) => ({
          key: i === 0 ? String(row.id) : `${row.id}/${i}`,
          row,
          piece: { text, first: i === 0, last: i === pieces.length - 1 },
        }));
  itemsOfRow.set(row, items);
  return items;
}

export interface TranscriptProps {
  page: TranscriptHost;
  session: () => SessionState | undefined;
  onAnswer: AnswerHandler;
  onAction: (action: CardAction) => void;
  onHint: (phrase: string) => void;
  onScrolled: () => void;
  ref?: (el: HTMLDivElement) => void;
}

export function Transcript(props: TranscriptProps) {
  const page = props.page;
  let el!: HTMLDivElement;
  const sessionId = createMemo(() => props.session()?.meta.id ?? null);
  const rows = createMemo(() => props.session()?.messages ?? [], [], { equals: (a, b) => a === b });
  const run = createMemo(() => props.session()?.run ?? null);
  const headLoaded = () => props.session()?.loaded.head ?? true;
  const items = createMemo(() => rows().flatMap(rowItems));
  const marks = createMemo(() => rowMarks(rows()));

  // Measured and estimated heights by item key, for the displayed session.
  // Estimates assume the width the transcript had when the session was
  // shown, so that they do not change under the view while it is shown.
  let heights = new Map<string, number>();
  let estimates = new Map<string, number>();
  let lineChars = FALLBACK_LINE_CHARS;
  const estimate = (item: TranscriptItem) => {
    let h = estimates.get(item.key);
    if (h === undefined) {
      const text = item.piece ? item.piece.text : item.row.role === 'tool' ? '' : item.row.text;
      h = text ? estimateRowHeight(text, lineChars) : ESTIMATED_ROW_PX;
      estimates.set(item.key, h);
    }
    return h;
  };
  // Set while a session just shown is to open at its tail, before the view
  // has been scrolled there: the rows built first are the last ones.
  const [opening, setOpening] = createSignal(false);
  const [measured, bump] = createSignal(0, { equals: false });
  const [scrollTop, setScrollTop] = createSignal(0);
  const [viewHeight, setViewHeight] = createSignal(window.innerHeight);
  const [following, setFollowing] = createSignal(true);
  const [atTail, setAtTail] = createSignal(true);
  const [loadingOlder, setLoadingOlder] = createSignal(false);
  const [margin, setMargin] = createSignal(BUILD_MARGIN_PX);
  // Set from a session's switch until the first frame showing its rows is
  // painted: the rows built meanwhile show every formula as its source, and
  // the formulas follow that frame (typesetting them costs the web view
  // more than the rest of the rows).
  let formulasAfterPaint = false;

  const offsets = createMemo(() => {
    measured();
    return prefixOffsets(items().map((item) => heights.get(item.key) ?? estimate(item)));
  });
  const range = createMemo(
    () => {
      const all = offsets();
      const top = opening() ? Math.max(0, all[all.length - 1] - viewHeight()) : scrollTop();
      return variableWindow(all, top, viewHeight(), margin());
    },
    undefined,
    { equals: (a, b) => a.start === b.start && a.end === b.end },
  );
  const built = createMemo(() => items().slice(range().start, range().end));

  const live = liveWhileVisible(page.visible[0], run);

  let ownScroll = false;
  let lastTop = 0;
  // Scrolls made here (following, anchoring) are told apart from the
  // user's: they neither stop following nor remove the selection bar.
  const setTop = (top: number) => {
    const before = el.scrollTop;
    el.scrollTop = top;
    if (el.scrollTop !== before) ownScroll = true;
    lastTop = el.scrollTop;
    setScrollTop(el.scrollTop);
  };
  const toEnd = () => setTop(el.scrollHeight);
  const isAtTail = () => el.scrollHeight - el.scrollTop - el.clientHeight <= TAIL_SLACK_PX;

  const follow = () => {
    if (following() && page.visible[0]()) toEnd();
  };

  let recordFrame = 0;
  const record = () => {
    if (recordFrame) return;
    recordFrame = requestAnimationFrame(() => {
      recordFrame = 0;
      const id = sessionId();
      if (id) page.registry.apply(id, { type: 'local/scroll', scrollTop: el.scrollTop, atTail: isAtTail() });
    });
  };

  const onScroll = () => {
    const top = el.scrollTop;
    const tail = isAtTail();
    batch(() => {
      setScrollTop(top);
      setAtTail(tail);
      if (tail) setFollowing(true);
      else if (!ownScroll && top < lastTop - 1) setFollowing(false);
    });
    if (!ownScroll) props.onScrolled();
    ownScroll = false;
    lastTop = top;
    record();
    if (top <= OLDER_TRIGGER_PX && !headLoaded() && rows().length > 0) void loadOlder();
  };

  const onWheel = (e: WheelEvent) => {
    if (e.deltaY < 0) setFollowing(false);
  };

  // Older messages: the first visible row keeps its place on screen, and the
  // next page follows while the content does not fill the view.
  const loadOlder = async (): Promise<void> => {
    const id = sessionId();
    if (!id || !page.chat || loadingOlder() || headLoaded()) return;
    setLoadingOlder(true);
    const before = offsets();
    const first = indexAt(before, el.scrollTop);
    const anchor = items()[first]?.key;
    const delta = el.scrollTop - (before[first] ?? 0);
    try {
      await page.chat.loadOlder(id);
    } catch (e) {
      page.loadError[1]('读取会话失败：' + errorText(e));
      setLoadingOlder(false);
      return;
    }
    if (sessionId() !== id) return void setLoadingOlder(false);
    const index = items().findIndex((item) => item.key === anchor);
    if (index >= 0) setTop(offsets()[index] + delta);
    setLoadingOlder(false);
    fillView();
  };

  const fillView = () => {
    if (el.scrollHeight <= el.clientHeight && !headLoaded() && rows().length > 0) void loadOlder();
  };

  // Built rows report their height; a change above the view moves the
  // scroll position by the same amount so that what is shown stays put.
  const observer = new ResizeObserver((entries) => {
    let shift = 0;
    let changed = false;
    const before = offsets();
    const list = items();
    for (const entry of entries) {
      const node = entry.target as HTMLElement;
      // Rows of a hidden box belong to a session shown before.
      if (!node.isConnected || node.parentElement !== shown?.el) continue;
      const key = node.dataset.key!;
      // The border box in the row's own pixels, fractions kept: rounded
      // heights would add up to a drift over many rows.
      const h = entry.borderBoxSize?.[0]?.blockSize ?? node.offsetHeight;
      const old = heights.get(key) ?? estimates.get(key) ?? ESTIMATED_ROW_PX;
      if (h === old && heights.has(key)) continue;
      heights.set(key, h);
      changed = true;
      const index = Number(node.dataset.index);
      if (list[index]?.key === key && before[index + 1] <= el.scrollTop) shift += h - old;
    }
    if (!changed) return;
    bump(0);
    if (following() && page.visible[0]()) toEnd();
    else if (shift !== 0) setTop(el.scrollTop + shift);
  });
  onCleanup(() => observer.disconnect());

  onMount(() => {
    props.ref?.(el);
    const resize = new ResizeObserver(() => {
      setViewHeight(el.clientHeight);
      follow();
    });
    resize.observe(el);
    onCleanup(() => resize.disconnect());
  });

  // The built rows of one shown session sit in a box of their own. When
  // another session is shown, the box is hidden and kept as it is, its rows
  // and their listeners with it: taking thousands of nodes out of the
  // document costs the web view more than building the new rows, so that
  // is done once the new session's rows are painted, and only then are the
  // rows disposed.
  const owner = getOwner();
  // The shown box first, then those hidden until they go.
  const [boxes, setBoxes] = createSignal<HTMLElement[]>([]);
  let shown: { el: HTMLElement; dispose: () => void } | null = null;
  const retired: (() => void)[] = [];
  const disposeRetired = () => {
    if (retired.length === 0) return;
    setBoxes(shown ? [shown.el] : []);
    for (const dispose of retired.splice(0)) dispose();
  };
  onCleanup(() => {
    for (const dispose of retired.splice(0)) dispose();
    shown?.dispose();
  });
  const rowsBox = (id: string | null) =>
    createRoot((dispose) => {
      // While this box is shown its rows follow the transcript; after, they
      // stay as they were until they are disposed.
      const mine = <T,>(value: () => T) => createMemo<T | undefined>((held) => (sessionId() === id ? value() : held));
      const list = mine(built);
      const start = mine(() => range().start);
      const heldMarks = mine(marks);
      const markOf = (row: Row) => heldMarks()?.get(row.id) ?? { newDay: false, timeLine: false };
      const el = (
        <div class="tx-rows">
          <For each={list()}>
            {(item) => {
              const index = () => (start() ?? 0) + (list() ?? []).indexOf(item);
              const row = item.row;
              const marked = () => !item.piece || item.piece.first;
              return (
                <div
                  class="tx-row"
                  data-row-id={row.id}
                  data-key={item.key}
                  data-index={index()}
                  ref={(node) => {
                    observer.observe(node);
                    onCleanup(() => observer.unobserve(node));
                  }}
                >
                  <MessageRow
                    row={row}
                    piece={item.piece}
                    day={marked() && markOf(row).newDay ? daySeparator(row.at) : undefined}
                    time={marked() && markOf(row).timeLine ? timeOfDay(row.at) : undefined}
                    timeTitle={marked() && markOf(row).timeLine ? fullTimestamp(row.at) : undefined}
                    formulasAfterPaint={formulasAfterPaint}
                    onAnswer={props.onAnswer}
                    onAction={props.onAction}
                  />
                </div>
              );
            }}
          </For>
        </div>
      ) as HTMLElement;
      return { el, dispose };
    }, owner);
  const showBox = (id: string | null) => {
    const old = shown;
    if (old) {
      // Hidden without a change to its nodes: its contents are no longer
      // laid out, painted or read out, and it takes no room.
      old.el.style.height = '0';
      old.el.style.overflow = 'hidden';
      old.el.setAttribute('aria-hidden', 'true');
      retired.push(old.dispose);
    }
    shown = untrack(() => rowsBox(id));
    setBoxes([shown.el, ...untrack(boxes)]);
    // A new conversation has no rows to wait for.
    if (id === null) afterPaint(disposeRetired);
  };

  // Switching sessions: the heights start afresh and the view returns to
  // where it was left. This runs before the rows are built, so the first
  // rows built are the ones at that place. A session shown for the first
  // time has no rows until its newest page is read: it stays opening until
  // they come, so that the rows built then are the last ones too.
  let placing: { id: string | null; tail: boolean; scrollTop: number } | null = null;
  const place = () => {
    const p = placing;
    if (!p || sessionId() !== p.id) return;
    if (rows().length === 0 && !run()) {
      // Nothing to place yet; the emptied view's own scroll is not the user's.
      if (p.tail) toEnd();
      else lastTop = el.scrollTop;
      return;
    }
    if (p.tail) toEnd();
    else setTop(p.scrollTop);
    placing = null;
    setOpening(false);
    fillView();
    // The rest of the margin is built once the view is painted and the
    // frame after it has begun.
    afterPaint(() => {
      if (sessionId() === p.id) {
        formulasAfterPaint = true;
        setMargin(BUILD_MARGIN_PX);
      }
      setTimeout(disposeRetired);
    });
  };
  createComputed(
    on(sessionId, (id) => {
      heights = new Map();
      estimates = new Map();
      if (el?.clientWidth) lineChars = Math.max(20, Math.floor(el.clientWidth / CHAR_PX));
      bump(0);
      const view = untrack(() => props.session()?.view);
      const tail = !view || view.atTail;
      setFollowing(tail);
      setOpening(tail);
      setMargin(OPEN_MARGIN_PX);
      formulasAfterPaint = true;
      if (!tail) setScrollTop(view.scrollTop);
      placing = { id, tail, scrollTop: view?.scrollTop ?? 0 };
      showBox(id);
      queueMicrotask(place);
    }),
  );

  // A new row or more live text scrolls to the end while following; a new
  // user row (a send) resumes following.
  createEffect(
    on(
      () => {
        const list = rows();
        return list.length ? list[list.length - 1] : null;
      },
      (last, previous) => {
        if (last && last !== previous && last.role === 'user' && last.id !== previous?.id) setFollowing(true);
        follow();
      },
    ),
  );
  createEffect(on([live.buffer, live.thinking, () => run() !== null], () => follow()));
  createEffect(on(() => page.visible[0](), (v) => v && follow()));
  createEffect(on(rows, () => queueMicrotask(placing ? place : fillView), { defer: true }));

  const empty = () => rows().length === 0 && !run();

  return (
    <div class="transcript" ref={el} data-testid="transcript" onScroll={onScroll} onWheel={onWheel}>
      <Show when={empty()}>
        <div class="empty" data-testid="empty">
          <div class="brand brand--big">ZN</div>
          <div class="empty__title">ZENDRO Agent</div>
          <p class="muted">{T('问点什么 —— 计划、练习、复习都可以。')}</p>
          <div class="chips">
            <For each={HINTS.slice(0, 4)}>
              {(hint) => (
                <button class="chip chip--button" title={T('点击填入输入框')} onClick={() => props.onHint(hint.phrase)}>
                  {T(hint.shown)}
                </button>
              )}
            </For>
          </div>
        </div>
      </Show>
      <Show when={rows().length > 0 && !headLoaded()}>
        <button class="btn btn--ghost older" data-testid="load-older" disabled={loadingOlder()} onClick={() => void loadOlder()}>
          {loadingOlder() ? T('正在加载更早的消息…') : T('↑ 加载更早的消息')}
        </button>
      </Show>
      <div style={{ height: `${offsets()[range().start] ?? 0}px` }} data-testid="spacer-top" />
      {boxes()}
      <div
        style={{ height: `${(offsets()[items().length] ?? 0) - (offsets()[range().end] ?? 0)}px` }}
        data-testid="spacer-bottom"
      />
      <Show when={run()}>{(r) => <LiveRun run={r()} buffer={live.buffer()} pieces={live.pieces()} thinking={live.thinking()} />}</Show>
      <Show when={!atTail() && rows().length > 0}>
        <button class="to-latest btn" title={T('回到最新')} data-testid="to-latest" onClick={() => (setFollowing(true), toEnd())}>
          ↓ {T('最新')}
        </button>
      </Show>
    </div>
  );
}
