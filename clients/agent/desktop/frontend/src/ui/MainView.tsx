// The main view while a user is signed in: the sidebar, the top bar, the
// chat area with the transcript, the side panel and the floating follow-up
// and translation, the composer, and the dialogs above them.
import { batch, createEffect, createMemo, createSignal, lazy, on, onCleanup, onMount, Show, untrack } from 'solid-js';
import type { PageState } from '../boot/page';
import { stackKey } from '../boot/stack';
import { pillOf } from '../boot/page_boot';
import type { CardAction } from '../cards/model';
import { AgentService } from '../host/bindings.gen';
import { errorText } from '../host/transport';
import { T } from '../i18n/lang';
import type { PanelServices } from '../inspector/InspectorPanel';
import { panelFor, type PanelState } from '../inspector/panel_state';
import { KEYS, openListOf, type OpenList, readKey, scale, sidebarOpenOf, writeKey } from './appearance';
import { Composer, type PickedFile } from './Composer';
import { lastPathElement, SELECTION_BAR, SELECTION_LIMIT, selectionBarPlace } from './layout';
import { lastLineIn } from './passage';
import { ModelMenu } from './ModelMenu';
import type { SettingsTab } from './SettingsDialog';
import { Sidebar } from './Sidebar';
import { Transcript } from './Transcript';
import type { TranslateAnchor } from './TranslatePopover';
import { Icon } from './icons';
import { afterPaint } from './after_paint';

export const SIDEBAR_HIDE_MS = 440;

// What the first frame never shows is loaded when it first opens, so that
// the page's script is smaller before the first frame.
const InspectorPanel = lazy(() => import('../inspector/InspectorPanel').then((m) => ({ default: m.InspectorPanel })));
const FollowupWindow = lazy(() => import('./FollowupWindow').then((m) => ({ default: m.FollowupWindow })));
const KnowledgeBase = lazy(() => import('./KnowledgeBase').then((m) => ({ default: m.KnowledgeBase })));
const SettingsDialog = lazy(() => import('./SettingsDialog').then((m) => ({ default: m.SettingsDialog })));
const TranslatePopover = lazy(() => import('./TranslatePopover').then((m) => ({ default: m.TranslatePopover })));
const UpdateDialog = lazy(() => import('./UpdateDialog').then((m) => ({ default: m.UpdateDialog })));

interface SelectionBar {
  left: number;
  top: number;
  text: string;
  // The selection, and the top of its last line when the bar was placed.
  range: Range;
  lineTop: number;
}

export function MainView(props: { page: PageState }) {
  const page = props.page;
  const [text, setText] = createSignal('');
  const [files, setFiles] = createSignal<PickedFile[]>([]);
  const [sending, setSending] = createSignal(false);
  const [sidebarOpen, setSidebarOpen] = createSignal(sidebarOpenOf(readKey(KEYS.sidebar)));
  const [hiding, setHiding] = createSignal(false);
  const [entering, setEntering] = createSignal(false);
  const [openList, setOpenListSignal] = createSignal<OpenList>(openListOf(readKey(KEYS.openList)));
  const [coachId, setCoachId] = createSignal('');
  // Null until the notes are first listed.
  const [notes, setNotes] = createSignal<unknown[] | null>(null);
  const [version, setVersion] = createSignal('dev-build');
  const [panel, setPanel] = createSignal<PanelState | null>(null);
  const [fullWidth, setFullWidth] = createSignal(false);
  const [settingsTab, setSettingsTab] = createSignal<SettingsTab>('general');
  const [bar, setBar] = createSignal<SelectionBar | null>(null);
  const [translation, setTranslation] = createSignal<TranslateAnchor | null>(null);
  let area!: HTMLDivElement;
  let transcriptEl: HTMLDivElement | undefined;
  let composerEl: HTMLTextAreaElement | undefined;

  const displayed = () => page.displayed();
  const streaming = () => page.displayedStreaming();

  // The stopping flag ends with the run.
  createEffect(() => {
    if (!streaming()) page.stopping[1](false);
  });

  // A send the host refused comes back to the composer, ahead of anything
  // typed since.
  createEffect(() => {
    const refused = page.refusedSend[0]();
    if (!refused) return;
    untrack(() => {
      const typed = text();
      batch(() => {
        setText(typed.trim() === '' ? refused.text : refused.text + '\n' + typed);
        setFiles([...refused.files.map((p) => ({ path: p, name: lastPathElement(p) })), ...files()]);
      });
    });
  });

  const setOpenList = (list: OpenList) => {
    setOpenListSignal(list);
    writeKey(KEYS.openList, list);
  };

  const loadNotes = async () => {
    try {
      const list = await AgentService.ListNotes();
      setNotes(Array.isArray(list) ? list : []);
    } catch {
      setNotes([]);
    }
  };
  // The notes store opens with the agent's stack: the tree says it reads
  // until then, and reads after each start of the stack. Read after the
  // first frame: a year of notes is a long answer, and the first screen
  // shows no more of it than a count.
  createEffect(
    on(
      () => stackKey(page.stack),
      (key) => {
        if (!page.transport) return;
        if (key === false) setNotes(null);
        else afterPaint(() => void loadNotes());
      },
    ),
  );

  let alive = true;
  onMount(() => {
    // Escape is seen here before the dialogs and menus close themselves.
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') page.onEscape();
    };
    document.addEventListener('keydown', onKey, true);
    // What the first frame does not show waits until it is painted and the
    // platform took the sign-in.
    const afterCheck = (run: () => void) => {
      createEffect(
        on(
          () => page.accountChecked[0](),
          (checked, was) => {
            if (checked && !was) afterPaint(run);
          },
        ),
      );
    };
    afterCheck(() => {
      if (!alive) return;
      page.updates.start();
      void AgentService.GetVersionInfo()
        .then((v) => setVersion(typeof v?.version === 'string' && v.version !== '' ? v.version : 'dev-build'))
        .catch(() => setVersion('dev-build'));
      if (page.transport) void page.transport.feedSessionId().then(setCoachId);
      // Fetched now, so that each opens at once the first time too.
      for (const screen of [SettingsDialog, KnowledgeBase, InspectorPanel, FollowupWindow, TranslatePopover, UpdateDialog]) {
        void screen.preload();
      }
    });
    if (page.transport) {
      const off = page.transport.on('note:changed', (data) => {
        void loadNotes();
        if ((data as { action?: unknown } | null)?.action === 'create') setOpenList('notes');
      });
      onCleanup(off);
    }
    const onSelection = () => requestAnimationFrame(updateBar);
    document.addEventListener('selectionchange', onSelection);
    // A drag in the transcript is a selection being made: the bar waits for
    // the button's release. Shown sooner, it would lie right beside the
    // pointer, and a drag that runs on into it would select everything
    // between the passage and the bar.
    const onDown = (e: PointerEvent) => {
      if (e.button !== 0 || !transcriptEl?.contains(e.target as Node)) return;
      dragging = true;
      setBar(null);
    };
    const onUp = () => {
      if (!dragging) return;
      dragging = false;
      requestAnimationFrame(updateBar);
    };
    document.addEventListener('pointerdown', onDown, true);
    document.addEventListener('pointerup', onUp, true);
    document.addEventListener('pointercancel', onUp, true);
    window.addEventListener('blur', onUp);
    onCleanup(() => {
      alive = false;
      document.removeEventListener('keydown', onKey, true);
      document.removeEventListener('selectionchange', onSelection);
      document.removeEventListener('pointerdown', onDown, true);
      document.removeEventListener('pointerup', onUp, true);
      document.removeEventListener('pointercancel', onUp, true);
      window.removeEventListener('blur', onUp);
      page.updates.stop();
      page.closeFollowup();
    });
  });

  // The selection bar follows a selection inside the transcript, once it is
  // made.
  let dragging = false;
  const updateBar = () => {
    const sel = document.getSelection();
    if (dragging || !sel || sel.rangeCount === 0 || sel.isCollapsed || !transcriptEl) return setBar(null);
    const chosen = sel.toString().trim();
    if (chosen === '' || !transcriptEl.contains(sel.anchorNode) || !transcriptEl.contains(sel.focusNode)) {
      return setBar(null);
    }
    const range = sel.getRangeAt(0);
    const line = lastLineIn(range, area);
    if (!line) return setBar(null);
    const place = selectionBarPlace(line, { width: area.offsetWidth, height: area.offsetHeight }, SELECTION_BAR);
    setBar({ left: place.left, top: place.top, text: chosen.slice(0, SELECTION_LIMIT), range: range.cloneRange(), lineTop: line.top });
  };

  const send = () => {
    if (!page.chat || sending()) return;
    const body = text();
    const picked = files();
    if (body.trim() === '' && picked.length === 0) return;
    batch(() => {
      setText('');
      setFiles([]);
      setSending(true);
      page.refusedSend[1](null);
    });
    const target = page.registry.active();
    try {
      const id = page.chat.send(
        target,
        body,
        picked.map((f) => f.path),
      );
      if (id) page.registry.setActive(id);
      void page.reloadList();
    } catch (e) {
      batch(() => {
        setText(body);
        setFiles(picked);
      });
      if (target) page.registry.apply(target, { type: 'run/error', message: errorText(e) });
    } finally {
      setSending(false);
    }
  };

  const attach = async () => {
    if (!page.transport) return;
    try {
      const paths = await page.transport.pickFiles();
      if (paths.length) setFiles([...files(), ...paths.map((p) => ({ path: p, name: lastPathElement(p) }))]);
    } catch (e) {
      console.error('file dialog failed:', errorText(e));
    }
  };

  const fillComposer = (phrase: string) => {
    setText(phrase);
    composerEl?.focus();
  };

  const answer = async (askId: string, reply: string) => {
    if (!page.chat) throw new Error('no backend');
    await page.chat.answer(askId, reply);
  };

  const say = async (body: string) => {
    if (!page.chat) throw new Error('no backend');
    page.chat.send(page.registry.active(), body, []);
    void page.reloadList();
  };

  const startTask = async (goalId: number, taskId: number) => {
    if (!page.transport) return;
    await page.selectSessionFromTask(await page.transport.startTask(goalId, taskId));
  };

  // Card actions in the transcript. "say" goes through the composer, even
  // while the displayed session streams.
  const onAction = (action: CardAction) => {
    switch (action.kind) {
      case 'say':
        setText(action.text);
        send();
        return;
      case 'start-task':
        void startTask(action.goalId, action.taskId).catch((e) => console.error('start task failed:', errorText(e)));
        return;
      case 'nudge':
        if (!page.transport) return;
        void page.transport
          .respondNudge(action.nudgeId, action.action)
          .then(() => (action.action === 'accepted' && action.taskId > 0 ? startTask(action.goalId, action.taskId) : undefined))
          .catch((e) => console.error('study reminder failed:', errorText(e)));
        return;
      default: {
        const next = panelFor(action);
        if (next) setPanel(next);
      }
    }
  };

  const services: PanelServices = {
    docs: {
      async get(id) {
        const doc = await AgentService.GetQuestionDoc(id);
        return typeof doc === 'string' && doc.trim() !== '' ? JSON.parse(doc) : null;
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

  const closePanel = () => {
    setPanel(null);
    setFullWidth(false);
  };

  const hideSidebar = () => {
    setHiding(true);
    writeKey(KEYS.sidebar, '0');
    setTimeout(() => {
      batch(() => {
        setSidebarOpen(false);
        setHiding(false);
      });
    }, SIDEBAR_HIDE_MS);
  };
  const showSidebar = () => {
    batch(() => {
      setEntering(true);
      setSidebarOpen(true);
    });
    writeKey(KEYS.sidebar, '1');
    requestAnimationFrame(() => requestAnimationFrame(() => setEntering(false)));
  };

  const openSettings = (tab: SettingsTab) => {
    setSettingsTab(tab);
    page.settingsOpen[1](true);
  };

  const newConversation = () => {
    page.newConversation();
    batch(() => {
      setText('');
      setFiles([]);
      setBar(null);
    });
  };

  const title = () => {
    const s = displayed();
    if (!s) return '';
    if (s.meta.title) return s.meta.title;
    const firstUser = s.messages.find((r) => r.role === 'user');
    return firstUser ? firstUser.text.slice(0, 40) : s.meta.id;
  };
  const pill = () => pillOf(page.boot.phase());
  const openNoteId = createMemo(() => {
    const p = panel();
    return p && p.kind === 'note' ? p.id : null;
  });

  // Switching sessions removes the selection bar.
  createMemo((prev: string | null) => {
    const id = page.store().active();
    if (id !== prev) setBar(null);
    return id;
  }, null);

  const openTranslation = (b: SelectionBar) => {
    setTranslation({
      text: b.text,
      barLeft: b.left,
      barTop: b.top,
      range: b.range,
      lineTop: b.lineTop,
    });
    setBar(null);
  };

  return (
    <div
      class="main"
      classList={{ 'main--no-sidebar': !sidebarOpen() }}
      data-testid="main"
    >
      <Show when={sidebarOpen()}>
        <Sidebar
          page={page}
          coachId={coachId()}
          notes={notes()}
          openList={openList()}
          onOpenList={setOpenList}
          openNoteId={openNoteId()}
          onOpenNote={(id) => setPanel({ kind: 'note', id })}
          onNew={newConversation}
          onKnowledge={() => page.knowledgeOpen[1](true)}
          onSettings={() => openSettings('general')}
          onHide={hideSidebar}
          version={version()}
          hiding={hiding() || entering()}
        />
      </Show>
      <section class="column">
        <header class="topbar">
          <Show when={!sidebarOpen()}>
            <button class="btn btn--ghost" title={T('显示侧栏')} data-testid="show-sidebar" onClick={showSidebar}>
              ⟩
            </button>
          </Show>
          {/* Read out when it changes: the start-up outcome and any load error. */}
          <span class={`pill pill--${pill().style}`} role="status" data-testid="pill">
            {T(pill().text)}
          </span>
          <Show when={title()}>
            <span class="pill pill--title" data-testid="title">
              {title()}
            </span>
          </Show>
          <span class="topbar__note muted small" role="status" data-testid="note">
            {page.loadError[0]() || page.boot.note()}
          </span>
        </header>
        <Show
          when={page.transport}
          fallback={
            <div class="notice" data-testid="no-backend-main">
              <p>{T('没有后端：这个页面没有运行在桌面端里。')}</p>
            </div>
          }
        >
          <div
            class="chat-area"
            classList={{ 'chat-area--panel': !!panel() && !fullWidth(), 'chat-area--full': !!panel() && fullWidth() }}
            ref={area}
          >
            <Transcript
              page={page}
              session={displayed}
              onAnswer={answer}
              onAction={onAction}
              onHint={fillComposer}
              onScrolled={() => setBar(null)}
              ref={(el) => (transcriptEl = el)}
            />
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
            <Show when={bar()}>
              {(b) => (
                <div
                  class="selection-bar"
                  data-testid="selection-bar"
                  style={{ left: `${b().left}px`, top: `${b().top}px` }}
                  onMouseDown={(e) => e.preventDefault()}
                >
                  <Show when={page.followup}>
                    <button
                      class="btn btn--small"
                      data-testid="selection-followup"
                      onClick={() => {
                        const quote = b().text;
                        setBar(null);
                        void page.openFollowup(quote);
                      }}
                    >
                      <Icon name="spark" /> {T('追问')}
                    </button>
                  </Show>
                  <button class="btn btn--small" data-testid="selection-translate" onClick={() => openTranslation(b())}>
                    {T('译')}
                  </button>
                </div>
              )}
            </Show>
            <Show when={translation()}>
              {(t) => (
                <TranslatePopover
                  page={page}
                  anchor={t()}
                  area={() => area}
                  transcript={() => transcriptEl}
                  onClose={() => setTranslation(null)}
                />
              )}
            </Show>
          </div>
          <Composer
            page={page}
            text={text()}
            setText={setText}
            files={files()}
            removeFile={(i) => setFiles(files().filter((_, j) => j !== i))}
            onAttach={() => void attach()}
            onSend={send}
            sending={sending()}
            streaming={streaming()}
            notice={page.refusedSend[0]() ? T('消息没有发出：{msg}', { msg: page.refusedSend[0]()!.message }) : ''}
            hasRows={(displayed()?.messages.length ?? 0) > 0}
            usage={displayed()?.usage ?? { usedTokens: 0, maxTokens: 0 }}
            modelMenu={<ModelMenu page={page} onMoreSettings={() => openSettings('chat')} />}
            ref={(el) => (composerEl = el)}
          />
        </Show>
      </section>
      <Show when={page.followupWindow[0]()}>
        {(w) => <FollowupWindow page={page} state={w()} scale={scale()} onAction={onAction} />}
      </Show>
      <Show when={page.knowledgeOpen[0]()}>
        <KnowledgeBase page={page} onClose={() => page.knowledgeOpen[1](false)} />
      </Show>
      <Show when={page.settingsOpen[0]()}>
        <SettingsDialog page={page} tab={settingsTab()} onTab={setSettingsTab} onClose={() => page.settingsOpen[1](false)} />
      </Show>
      <Show when={page.updateOffer[0]()}>{(offer) => <UpdateDialog page={page} offer={offer()} />}</Show>
    </div>
  );
}
