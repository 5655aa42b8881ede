// The main view while a user is signed in: the session list, the top bar with
// the start-up pill, the displayed conversation with its live run, the
// composer, and the update prompt.
import { createEffect, createMemo, createSignal, For, onCleanup, onMount, Show } from 'solid-js';
import type { PageState } from '../boot/page';
import { pillOf } from '../boot/page_boot';
import { errorText } from '../host/transport';
import { T } from '../i18n/lang';
import type { CardAction } from '../cards/model';
import { AgentService } from '../host/bindings.gen';
import { InspectorPanel, panelFor, type PanelServices, type PanelState } from '../inspector/InspectorPanel';
import { LiveRun } from '../messages/LiveRun';
import { MessageRow } from '../messages/MessageRow';
import { daySeparator, fullTimestamp, timeOfDay } from '../i18n/lang';
import type { Row } from '../store/types';

const dayKey = (ms: number) => new Date(ms).toDateString();

// Whether the row at i is the first of its day among rows with a time.
function startsDay(rows: readonly Row[], i: number): boolean {
  const at = rows[i].at;
  if (at <= 0) return false;
  for (let j = i - 1; j >= 0; j--) if (rows[j].at > 0) return dayKey(rows[j].at) !== dayKey(at);
  return true;
}

export function MainView(props: { page: PageState; onAction?: (action: CardAction) => void }) {
  const page = props.page;
  const [text, setText] = createSignal('');
  const [sending, setSending] = createSignal(false);
  const displayed = () => page.displayed();
  const streaming = () => page.displayedStreaming();
  const run = () => displayed()?.run ?? null;

  // While the window is hidden the live texts keep what they last showed and
  // catch up as soon as it is visible again.
  const liveBuffer = createMemo<string>((prev) => (page.visible[0]() ? (run()?.buffer ?? '') : prev), '');
  const liveThinking = createMemo<string>((prev) => (page.visible[0]() ? (run()?.thinking ?? '') : prev), '');

  createEffect(() => {
    if (!streaming()) page.stopping[1](false);
  });

  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'Escape') page.onEscape();
  };
  onMount(() => {
    document.addEventListener('keydown', onKey);
    page.updates.start();
  });
  onCleanup(() => {
    document.removeEventListener('keydown', onKey);
    page.updates.stop();
  });

  const title = () => {
    const s = displayed();
    if (!s) return '';
    if (s.meta.title) return s.meta.title;
    const firstUser = s.messages.find((r) => r.role === 'user');
    return firstUser ? firstUser.text.slice(0, 40) : s.meta.id;
  };

  const send = () => {
    if (!page.chat || sending()) return;
    const body = text();
    if (body.trim() === '') return;
    setText('');
    setSending(true);
    const target = page.registry.active();
    try {
      const id = page.chat.send(target, body, []);
      if (id) page.registry.setActive(id);
      void page.reloadList();
    } catch (e) {
      setText(body);
      if (target) page.registry.apply(target, { type: 'run/error', message: errorText(e) });
    } finally {
      setSending(false);
    }
  };

  const pill = () => pillOf(page.boot.phase());

  const answer = async (askId: string, text: string) => {
    if (!page.chat) throw new Error('no backend');
    await page.chat.answer(askId, text);
  };
  const [panel, setPanel] = createSignal<PanelState | null>(null);
  const [fullWidth, setFullWidth] = createSignal(false);
  const closePanel = () => {
    setPanel(null);
    setFullWidth(false);
  };
  const say = async (body: string) => {
    if (!page.chat) throw new Error('no backend');
    page.chat.send(page.registry.active(), body, []);
    void page.reloadList();
  };
  const services: PanelServices = {
    docs: {
      async get(id) {
        const text = await AgentService.GetQuestionDoc(id);
        return typeof text === 'string' && text.trim() !== '' ? JSON.parse(text) : null;
      },
    },
    notes: {
      get: (id) => AgentService.GetNote(id),
      open: (id) => AgentService.SetCurrentNote(id),
      onChanged: (listener) =>
        page.transport
          ? page.transport.on('note:changed', (data) => {
              const d = (data ?? {}) as { id?: unknown; noteId?: unknown; action?: unknown };
              listener({ id: String(d.id ?? d.noteId ?? ''), action: String(d.action ?? '') });
            })
          : () => undefined,
    },
    say,
  };
  // Card actions: a message in the displayed session, or a side panel. Task
  // starts and reminder answers belong to the screens.
  const onAction = (action: CardAction) => {
    if (action.kind === 'say') {
      void say(action.text).catch(() => undefined);
      return;
    }
    const next = panelFor(action);
    if (next) setPanel(next);
  };

  return (
    <div class="main" classList={{ 'main--panel': !!panel(), 'main--panel-full': fullWidth() }} data-testid="main">
      <aside class="sidebar">
        <div class="sidebar__head">
          <span class="brand">ZN</span>
          <span class="sidebar__title">ZENDRO Agent</span>
          <span class="sidebar__phase" data-testid="phase">
            {page.boot.phase()}
          </span>
        </div>
        <button class="sidebar__new" data-testid="new-conversation" onClick={() => page.newConversation()}>
          {T('＋ 新建对话')}
        </button>
        <div class="sidebar__heading">{T('历史')}</div>
        <ul class="sidebar__list" data-testid="session-list">
          <Show when={page.sessions[0]().length > 0} fallback={<li class="muted">{T('读取中…')}</li>}>
            <For each={page.sessions[0]()}>
              {(s) => (
                <li>
                  <button
                    data-session-id={s.id}
                    classList={{ active: page.store().active() === s.id }}
                    onClick={() => void page.selectSession(s.id)}
                  >
                    {s.title || s.id}
                  </button>
                </li>
              )}
            </For>
          </Show>
        </ul>
        <button class="sidebar__signout" data-testid="sign-out" onClick={() => void page.signOut()}>
          {T('退出登录')}
        </button>
      </aside>
      <section class="chat">
        <header class="topbar">
          <span class={`pill pill--${pill().style}`} data-testid="pill">
            {T(pill().text)}
          </span>
          <Show when={title()}>
            <span class="pill pill--title" data-testid="title">
              {title()}
            </span>
          </Show>
          <span class="topbar__note" data-testid="note">
            {page.loadError[0]() || page.boot.note()}
          </span>
        </header>
        <div class="transcript" data-testid="transcript">
          <For each={displayed()?.messages ?? []}>
            {(row, i) => (
              <MessageRow
                row={row}
                day={startsDay(displayed()!.messages, i()) ? daySeparator(row.at) : undefined}
                time={row.at > 0 ? timeOfDay(row.at) : undefined}
                timeTitle={row.at > 0 ? fullTimestamp(row.at) : undefined}
                onAnswer={answer}
                onAction={props.onAction ?? onAction}
              />
            )}
          </For>
          <Show when={run()}>{(r) => <LiveRun run={r()} buffer={liveBuffer()} thinking={liveThinking()} />}</Show>
        </div>
        <footer class="composer">
          <textarea
            rows={2}
            data-testid="composer"
            placeholder={T('输入消息… Enter 换行，Shift+Enter 发送')}
            value={text()}
            onInput={(e) => setText(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && e.shiftKey) {
                e.preventDefault();
                if (!streaming()) send();
              }
            }}
          />
          <Show
            when={streaming()}
            fallback={
              <button data-testid="send" disabled={sending() || text().trim() === ''} onClick={send}>
                {T('发送')}
              </button>
            }
          >
            <button
              data-testid="stop"
              disabled={page.stopping[0]()}
              title={T('停止（中断当前任务）· 也可以按 Esc')}
              onClick={() => void page.stop()}
            >
              {page.stopping[0]() ? T('停止中…') : T('停止（中断当前任务）')}
            </button>
          </Show>
        </footer>
      </section>
      <Show when={panel()}>
        {(state) => (
          <InspectorPanel
            state={state()}
            services={services}
            fullWidth={fullWidth()}
            onToggleFullWidth={() => setFullWidth(!fullWidth())}
            onClose={closePanel}
          />
        )}
      </Show>
      <Show when={page.updateOffer[0]()}>
        {(offer) => (
          <div class="dialog" role="dialog" data-testid="update-dialog">
            <p>{T('发现新版本 {version}', { version: offer().latestVersion })}</p>
            <button data-testid="update-later" onClick={() => page.updates.later(offer().latestVersion)}>
              {T('稍后')}
            </button>
            <button data-testid="update-skip" onClick={() => page.updates.skip(offer().latestVersion)}>
              {T('跳过这个版本')}
            </button>
          </div>
        )}
      </Show>
    </div>
  );
}
