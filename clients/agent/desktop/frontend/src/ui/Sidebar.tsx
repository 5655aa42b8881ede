// The sidebar: new conversation, the pinned study-coach conversation, the
// history as a virtual list of 32 px rows, the notes tree, and the links to
// the knowledge base and the settings.
import { createMemo, createSignal, For, onCleanup, onMount, Show } from 'solid-js';
import type { PageState } from '../boot/page';
import { pillOf } from '../boot/page_boot';
import type { SessionListItem } from '../host/transport';
import { T } from '../i18n/lang';
import { isStreaming, waitingAsk } from '../store/types';
import type { OpenList } from './appearance';
import { fixedWindow, notesTree } from './layout';
import { Icon } from './icons';

export const HISTORY_ROW_PX = 32;
export const HISTORY_OVERSCAN = 6;

export function StateMarker(props: { page: PageState; id: string }) {
  const state = () => props.page.store().get(props.id)?.state;
  return (
    <Show
      when={waitingAsk(state())}
      fallback={
        <Show when={isStreaming(state())}>
          <span class="marker marker--running" title={T('正在运行')} data-testid="marker-running" />
        </Show>
      }
    >
      <span class="marker" title={T('正在等你回答')} data-testid="marker-waiting">
        <Icon name="question" />
      </span>
    </Show>
  );
}

function HistoryList(props: { page: PageState; rows: SessionListItem[] }) {
  let el!: HTMLDivElement;
  const [scrollTop, setScrollTop] = createSignal(0);
  // The list takes the sidebar's free height; until it is measured, the
  // window's height less the sidebar's other parts.
  const [height, setHeight] = createSignal(Math.max(160, window.innerHeight - 220));
  onMount(() => {
    const observer = new ResizeObserver(() => {
      if (el.clientHeight > 0) setHeight(el.clientHeight);
    });
    observer.observe(el);
    onCleanup(() => observer.disconnect());
  });
  const range = createMemo(() =>
    fixedWindow(scrollTop(), height(), props.rows.length, HISTORY_ROW_PX, HISTORY_OVERSCAN),
  );
  const shown = createMemo(() => props.rows.slice(range().start, range().end));
  const active = () => props.page.store().active();
  return (
    <div
      class="history"
      ref={el}
      data-testid="session-list"
      onScroll={() => setScrollTop(el.scrollTop)}
    >
      <div style={{ height: `${props.rows.length * HISTORY_ROW_PX}px`, position: 'relative' }}>
        <For each={shown()}>
          {(s) => {
            const index = () => range().start + shown().indexOf(s);
            return (
              <button
                class="history__row"
                classList={{ active: active() === s.id }}
                style={{ top: `${index() * HISTORY_ROW_PX}px` }}
                data-session-id={s.id}
                onClick={() => void props.page.selectSession(s.id)}
              >
                <Icon name="chat" />
                <span class="history__title">{s.title || s.id}</span>
                <StateMarker page={props.page} id={s.id} />
              </button>
            );
          }}
        </For>
      </div>
    </div>
  );
}

export interface SidebarProps {
  page: PageState;
  coachId: string;
  // Null until the notes are first listed.
  notes: unknown[] | null;
  openList: OpenList;
  onOpenList(list: OpenList): void;
  openNoteId: string | null;
  onOpenNote(id: string): void;
  onNew(): void;
  onKnowledge(): void;
  onSettings(): void;
  onHide(): void;
  version: string;
  hiding: boolean;
}

export function Sidebar(props: SidebarProps) {
  const page = props.page;
  const sessions = () => page.sessions[0]();
  const coach = createMemo(() => (props.coachId ? sessions().find((s) => s.id === props.coachId) : undefined));
  const history = createMemo(() => sessions().filter((s) => s.id !== props.coachId || !coach()));
  const tree = createMemo(() => notesTree(props.notes ?? [], T('未分类'), T('未分章')));
  const noteCount = () => tree().reduce((n, s) => n + s.items.reduce((m, c) => m + c.items.length, 0), 0);
  const phase = () => (page.transport ? T(pillOf(page.boot.phase()).text) : T('没有后端'));
  return (
    <aside class="sidebar" classList={{ 'sidebar--hiding': props.hiding }} data-testid="sidebar">
      <div class="sidebar__head">
        <span class="brand">ZN</span>
        <div class="sidebar__names">
          <span class="sidebar__title">ZENDRO Agent</span>
          <span class="sidebar__phase muted small" data-testid="phase">
            {phase()}
          </span>
        </div>
        <button class="btn btn--ghost btn--small" title={T('隐藏侧栏')} data-testid="hide-sidebar" onClick={() => props.onHide()}>
          ⟨
        </button>
      </div>
      <button class="sidebar__new btn" data-testid="new-conversation" disabled={!page.transport} onClick={() => props.onNew()}>
        {T('＋ 新建对话')}
      </button>
      <Show when={coach()}>
        {(c) => (
          <div class="coach" data-testid="coach">
            <div class="sidebar__heading">{T('学习助手')}</div>
            <button
              class="history__row history__row--static"
              classList={{ active: page.store().active() === c().id }}
              data-coach-id={c().id}
              onClick={() => void page.selectSession(c().id)}
            >
              <Icon name="bell" />
              <span class="history__title">{c().title || T('学习助手')}</span>
              <StateMarker page={page} id={c().id} />
            </button>
          </div>
        )}
      </Show>
      <button
        class="sidebar__toggle"
        data-testid="toggle-history"
        aria-expanded={props.openList === 'history'}
        onClick={() => props.onOpenList('history')}
      >
        <span>{props.openList === 'history' ? '▾' : '▸'}</span> {T('历史')} <span class="muted small">{history().length}</span>
      </button>
      <Show when={props.openList === 'history'}>
        <Show
          when={history().length > 0 || coach()}
          fallback={
            <div class="muted small sidebar__empty" data-testid="history-empty">
              {page.listed[0]() ? T('还没有对话') : T('读取中…')}
            </div>
          }
        >
          <HistoryList page={page} rows={history()} />
        </Show>
      </Show>
      <button
        class="sidebar__toggle"
        data-testid="toggle-notes"
        aria-expanded={props.openList === 'notes'}
        onClick={() => props.onOpenList('notes')}
      >
        <span>{props.openList === 'notes' ? '▾' : '▸'}</span> {T('笔记')} <span class="muted small">{props.notes ? noteCount() : ''}</span>
      </button>
      <Show when={props.openList === 'notes'}>
        <div class="notes" data-testid="notes-tree">
          <Show
            when={noteCount() > 0}
            fallback={
              <div class="muted small sidebar__empty">
                {props.notes ? T('还没有笔记。让 Agent 把一章内容整理成笔记试试。') : T('读取中…')}
              </div>
            }
          >
            <For each={tree()}>
              {(syllabus) => (
                <div class="notes__syllabus">
                  <div class="notes__name" data-testid="notes-syllabus">
                    {syllabus.name}
                  </div>
                  <For each={syllabus.items}>
                    {(chapter) => (
                      <div class="notes__chapter">
                        <div class="notes__name muted small" data-testid="notes-chapter">
                          {chapter.name}
                        </div>
                        <For each={chapter.items}>
                          {(note) => (
                            <button
                              class="history__row history__row--static"
                              classList={{ active: props.openNoteId === note.id }}
                              data-note-id={note.id}
                              onClick={() => props.onOpenNote(note.id)}
                            >
                              <Icon name="note" />
                              <span class="history__title">{note.title}</span>
                            </button>
                          )}
                        </For>
                      </div>
                    )}
                  </For>
                </div>
              )}
            </For>
          </Show>
        </div>
      </Show>
      <div class="sidebar__foot">
        <button class="btn btn--ghost" data-testid="open-knowledge" onClick={() => props.onKnowledge()}>
          <Icon name="books" /> {T('知识库')}
        </button>
        <button class="btn btn--ghost" data-testid="open-settings" onClick={() => props.onSettings()}>
          <Icon name="gear" /> {T('设置')}
        </button>
        <span class="muted small" data-testid="version">
          {props.version}
        </span>
      </div>
    </aside>
  );
}
