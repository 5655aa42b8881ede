// The side panel beside the transcript: an answer sheet, a paper, a preview
// of question documents, a vocabulary deck or a note. Sheets never submit to
// the platform: they send the answers to the agent as a chat message.
import { createEffect, createMemo, createResource, createSignal, For, type JSX, on, onCleanup, Show } from 'solid-js';
import { CardDeck } from '../cards/CardDeck';
import { Chip } from '../cards/CardParts';
import { formatAnswer } from '../cards/QuestionCards';
import { errorText } from '../host/transport';
import { language, T } from '../i18n/lang';
import { renderMarkdown } from '../render/markdown';
import { sanitizeHtml } from '../render/sanitize';
import { Icon, type IconName } from '../ui/icons';
import {
  answered,
  type AnswerItem,
  type Answers,
  clearDraft,
  drillItems,
  drillSubmission,
  letter,
  loadDraft,
  paperItems,
  paperSubmission,
  type QuestionDoc,
  readQuestionDoc,
  revealRequest,
  saveDraft,
  sheetId,
  slidesOf,
  timeSpentSeconds,
  toggleMulti,
} from './sheets';

export { panelFor, type PanelState } from './panel_state';
import type { PanelState } from './panel_state';

export interface QuestionDocSource {
  // The parsed document; null when blank, failing or unparsable.
  get(questionId: number): Promise<unknown>;
}

export interface NotesAdapter {
  get(id: string): Promise<unknown>;
  open(id: string): Promise<void>;
  // "note:changed" events: returns the unsubscribe function.
  onChanged?(listener: (change: { id: string; action: string }) => void): () => void;
}

export interface PanelServices {
  docs: QuestionDocSource;
  notes: NotesAdapter;
  // Sends a text in the displayed session (and reloads the session list).
  say(text: string): Promise<void>;
  storage?: Pick<Storage, 'getItem' | 'setItem'>;
  now?: () => number;
}

export interface PanelProps {
  state: PanelState;
  services: PanelServices;
  fullWidth: boolean;
  onToggleFullWidth(): void;
  onClose(): void;
}

function Frame(props: {
  title: string;
  icon?: IconName;
  chips?: JSX.Element;
  sub?: JSX.Element;
  foot?: JSX.Element;
  children: JSX.Element;
  panel: PanelProps;
  bodyRef?: (el: HTMLDivElement) => void;
}) {
  return (
    <aside class="inspector" classList={{ 'inspector--full': props.panel.fullWidth }} data-testid="inspector">
      <header class="inspector__head">
        <span class="inspector__title" data-testid="inspector-title">
          <Show when={props.icon}>{(name) => <Icon name={name()} />}</Show> {props.title}
        </span>
        <span class="chips">{props.chips}</span>
        <button
          class="btn btn--ghost btn--small"
          data-testid="inspector-full"
          title={props.panel.fullWidth ? T('还原为分栏') : T('全屏显示这一栏')}
          onClick={() => props.panel.onToggleFullWidth()}
        >
          {props.panel.fullWidth ? T('还原') : T('全屏')}
        </button>
        <button class="btn btn--ghost btn--small" data-testid="inspector-close" aria-label={T('关闭')} onClick={() => props.panel.onClose()}>
          ×
        </button>
      </header>
      <Show when={props.sub}>
        <div class="inspector__sub">{props.sub}</div>
      </Show>
      <div class="inspector__body" ref={props.bodyRef}>
        {props.children}
      </div>
      <Show when={props.foot}>
        <footer class="inspector__foot">{props.foot}</footer>
      </Show>
    </aside>
  );
}

const storageOf = (s: PanelServices) => s.storage ?? globalThis.localStorage;
const nowOf = (s: PanelServices) => (s.now ?? Date.now)();

async function loadDoc(services: PanelServices, id: number, withAnswers: boolean): Promise<QuestionDoc | null> {
  try {
    return readQuestionDoc(await services.docs.get(id), withAnswers);
  } catch {
    return null;
  }
}

// --- answer controls ----------------------------------------------------------

function AnswerControl(props: { item: AnswerItem; value: string; onChange: (v: string) => void }) {
  const it = props.item;
  const chosen = () => {
    try {
      const v = JSON.parse(props.value);
      return Array.isArray(v) ? (v as string[]) : [];
    } catch {
      return [];
    }
  };
  if (it.kind === 'single' || it.kind === 'multi')
    return (
      <ul class="choices">
        <For each={it.options}>
          {(o) => (
            <li>
              <label>
                <input
                  type={it.kind === 'multi' ? 'checkbox' : 'radio'}
                  name={it.group}
                  value={o.value}
                  checked={it.kind === 'multi' ? chosen().includes(o.value) : props.value === o.value}
                  onChange={(e) => props.onChange(it.kind === 'multi' ? toggleMulti(props.value, o.value, e.currentTarget.checked) : o.value)}
                />
                <b>{o.value}</b> {o.html ? <span innerHTML={o.text} /> : <span>{o.text}</span>}
              </label>
            </li>
          )}
        </For>
      </ul>
    );
  if (it.kind === 'tf')
    return (
      <div class="choices choices--tf">
        <For each={[['true', T('正确')] as const, ['false', T('错误')] as const]}>
          {([value, text]) => (
            <label>
              <input type="radio" name={it.group} value={value} checked={props.value === value} onChange={() => props.onChange(value)} />
              {text}
            </label>
          )}
        </For>
      </div>
    );
  if (it.kind === 'gap')
    return <input type="text" class="gap" placeholder={T('填写答案')} value={props.value} onInput={(e) => props.onChange(e.currentTarget.value)} />;
  return <textarea rows={3} placeholder={T('写下你的答案…')} value={props.value} onInput={(e) => props.onChange(e.currentTarget.value)} />;
}

function ItemView(props: { item: AnswerItem; answers: Answers; set: (key: string, v: string) => void; number?: boolean }) {
  return (
    <div class="sheet-item" data-item={props.item.key}>
      <div class="sheet-item__head">
        <b>{props.number ? `${props.item.heading}.` : props.item.heading}</b>
        <For each={props.item.badges}>{(b) => <Chip>{b}</Chip>}</For>
      </div>
      {props.item.stemHtml ? <div class="sheet-item__stem" innerHTML={props.item.stem} /> : <div class="sheet-item__stem">{props.item.stem}</div>}
      <AnswerControl item={props.item} value={props.answers[props.item.key] ?? ''} onChange={(v) => props.set(props.item.key, v)} />
    </div>
  );
}

// Answers of one sheet, started from the stored ones and saved on each change.
function useAnswers(services: PanelServices, id: string) {
  const [answers, setAnswers] = createSignal<Answers>(loadDraft(storageOf(services), id));
  const set = (key: string, value: string) => {
    const next = { ...answers(), [key]: value };
    setAnswers(next);
    saveDraft(storageOf(services), id, next, nowOf(services));
  };
  return { answers, set };
}

// --- drill and vocabulary-check sheet -------------------------------------------

function QuestionsSheet(props: { panel: PanelProps; state: Extract<PanelState, { kind: 'questions' }> }) {
  const s = props.state;
  const services = props.panel.services;
  const openedAt = nowOf(services);
  const id = sheetId(s.submit ? 'vocab' : 'drill', s.drillId, s.title);
  const items = drillItems(s.drillId, s.questions, { typeName: (n) => T(n), points: (n) => T('{n} 分', { n }), noStem: T('（无题干）') });
  const { answers, set } = useAnswers(services, id);
  const [page, setPage] = createSignal(0);
  const [submitting, setSubmitting] = createSignal(false);
  const [error, setError] = createSignal('');
  let body: HTMLDivElement | undefined;
  const go = (i: number) => {
    setPage(i);
    body?.scrollTo?.({ top: 0 });
  };
  const last = () => !s.paged || page() === items.length - 1;
  const submit = async () => {
    setSubmitting(true);
    setError('');
    try {
      await services.say(drillSubmission(language(), s.submit, s.drillId, items, answers(), timeSpentSeconds(openedAt, nowOf(services))));
      clearDraft(storageOf(services), id);
      props.panel.onClose();
    } catch (e) {
      setError(T('提交失败：{msg}', { msg: errorText(e) }));
    } finally {
      setSubmitting(false);
    }
  };
  return (
    <Frame
      panel={props.panel}
      bodyRef={(el) => (body = el)}
      title={s.title || T('小题练习')}
      chips={
        <>
          <Chip>{T('共 {n} 题', { n: items.length })}</Chip>
          <Show when={s.paged && items.length > 0}>
            <Chip>{`${page() + 1}/${items.length}`}</Chip>
          </Show>
          <Chip>{T('已答 {done}/{total}', { done: answered(answers(), items), total: items.length })}</Chip>
        </>
      }
      foot={
        <>
          <Show when={s.paged && items.length > 1}>
            <button class="btn btn--ghost" data-testid="sheet-prev" disabled={page() === 0} onClick={() => go(page() - 1)}>
              {T('上一题')}
            </button>
            <Show when={page() < items.length - 1}>
              <button class="btn btn--ghost" data-testid="sheet-next" onClick={() => go(page() + 1)}>
                {T('下一题')}
              </button>
            </Show>
          </Show>
          <Show when={last()}>
            <Show when={s.drillId > 0} fallback={<span class="muted">{T('这份内容只做预览，没有可提交的答卷。')}</span>}>
              <button class="btn" data-testid="sheet-submit" disabled={submitting()} onClick={() => void submit()}>
                {submitting() ? T('提交中…') : T('提交答案')}
              </button>
            </Show>
          </Show>
          <Show when={error()}>
            <span class="error" data-testid="sheet-error">
              {error()}
            </span>
          </Show>
        </>
      }
    >
      <Show when={s.paged} fallback={<For each={items}>{(it) => <ItemView item={it} answers={answers()} set={set} number />}</For>}>
        <Show when={items[page()]}>{(it) => <ItemView item={it()} answers={answers()} set={set} number />}</Show>
      </Show>
    </Frame>
  );
}

// --- paper sheet ------------------------------------------------------------------

function PaperSheet(props: { panel: PanelProps; state: Extract<PanelState, { kind: 'paper' }> }) {
  const s = props.state;
  const services = props.panel.services;
  const id = sheetId('paper', s.assignmentId, s.title);
  const { answers, set } = useAnswers(services, id);
  const [loaded] = createResource(async () => {
    const docs = await Promise.all(s.questions.map((q) => loadDoc(services, q.id, false)));
    const readable = s.questions.flatMap((q, i) => (docs[i] ? [{ questionId: q.id, no: q.no, doc: docs[i]! }] : []));
    const missing = s.questions
      .filter((_, i) => !docs[i])
      .map((q) => q.id)
      .sort((a, b) => a - b);
    return { readable, missing, items: paperItems(readable, (n) => T('{n} 分', { n })) };
  });
  const [submitting, setSubmitting] = createSignal(false);
  const [error, setError] = createSignal('');
  const submit = async () => {
    const l = loaded();
    if (!l) return;
    setSubmitting(true);
    setError('');
    try {
      await services.say(paperSubmission(language(), s.assignmentId, l.readable, answers()));
      clearDraft(storageOf(services), id);
      props.panel.onClose();
    } catch (e) {
      setError(T('提交失败：{msg}', { msg: errorText(e) }));
    } finally {
      setSubmitting(false);
    }
  };
  return (
    <Frame
      panel={props.panel}
      title={s.title || T('整卷练习')}
      chips={
        <>
          <Chip>{T('共 {n} 题', { n: s.questions.length })}</Chip>
          <Show when={loaded()}>
            {(l) => (
              <>
                <Chip>{T('已答 {done}/{total}', { done: answered(answers(), l().items), total: l().items.length })}</Chip>
                <Show when={l().missing.length > 0}>
                  <Chip warn>{T('{n} 题读不到文档', { n: l().missing.length })}</Chip>
                </Show>
              </>
            )}
          </Show>
        </>
      }
      foot={
        <>
          <button
            class="btn"
            data-testid="sheet-submit"
            disabled={!loaded() || loaded()!.items.length === 0 || submitting()}
            onClick={() => void submit()}
          >
            {submitting() ? T('提交中…') : T('提交答卷')}
          </button>
          <Show when={error()}>
            <span class="error" data-testid="sheet-error">
              {error()}
            </span>
          </Show>
        </>
      }
    >
      <Show when={loaded()} fallback={<div class="muted">{T('正在读取题目…')}</div>}>
        {(l) => (
          <>
            <Show when={l().missing.length > 0}>
              <div class="warn">{T('这 {n} 题读不到题目文档（{ids}），先跳过它们。', { n: l().missing.length, ids: l().missing.join('、') })}</div>
            </Show>
            <For each={l().readable}>
              {(q) => (
                <section class="sheet-question">
                  <div class="sheet-question__head">
                    <b>Q{q.no}</b> <span class="muted">{T('题目 {id}', { id: q.questionId })}</span>
                    <Chip>{T('{n} 小问', { n: q.doc.parts.length })}</Chip>
                  </div>
                  <For each={q.doc.context}>{(c) => <div class="sheet-question__context" innerHTML={sanitizeHtml(c)} />}</For>
                  <For each={l().items.filter((it) => it.key.startsWith(`${q.questionId}:`))}>
                    {(it) => <ItemView item={it} answers={answers()} set={set} />}
                  </For>
                </section>
              )}
            </For>
          </>
        )}
      </Show>
    </Frame>
  );
}

// --- document preview -------------------------------------------------------------

function DocPreview(props: { panel: PanelProps; state: Extract<PanelState, { kind: 'doc' }> }) {
  const s = props.state;
  const services = props.panel.services;
  const [loaded] = createResource(async () => {
    const docs = await Promise.all(s.questionIds.map((id) => loadDoc(services, id, true)));
    return s.questionIds.map((id, i) => ({ id, doc: docs[i] }));
  });
  const [sending, setSending] = createSignal<number | null>(null);
  const [error, setError] = createSignal('');
  const readable = () => (loaded() ?? []).filter((q) => q.doc !== null);
  const missing = () => (loaded() ?? []).length - readable().length;
  const hasAnswers = (doc: QuestionDoc) => doc.parts.some((p) => p.answer !== '' || p.analyze !== '');
  const reveal = async (id: number) => {
    setSending(id);
    setError('');
    try {
      await services.say(revealRequest(language(), id));
      if (s.questionIds.length === 1) props.panel.onClose();
    } catch (e) {
      setError(T('提交失败：{msg}', { msg: errorText(e) }));
    } finally {
      setSending(null);
    }
  };
  return (
    <Frame
      panel={props.panel}
      title={s.title || T('题目预览')}
      chips={
        <>
          <Show when={s.questionIds.length > 1}>
            <Chip>{T('共 {n} 题', { n: s.questionIds.length })}</Chip>
          </Show>
          <Show when={missing() > 0}>
            <Chip warn>{T('{n} 题读不到文档', { n: missing() })}</Chip>
          </Show>
        </>
      }
      foot={
        <>
          <Show when={readable().length > 0 && !readable().some((q) => hasAnswers(q.doc!))}>
            <span class="muted">{T('答案对当前账号不可见 —— 用每题右上角的按钮揭示')}</span>
          </Show>
          <Show when={error()}>
            <span class="error" data-testid="sheet-error">
              {error()}
            </span>
          </Show>
          <button class="btn btn--ghost" onClick={() => props.panel.onClose()}>
            {T('关闭')}
          </button>
        </>
      }
    >
      <Show
        when={loaded()}
        fallback={
          <div class="muted">
            {s.questionIds.length > 1 ? T('正在读取 {n} 道题的文档…', { n: s.questionIds.length }) : T('正在读取题目…')}
          </div>
        }
      >
        <Show when={readable().length > 0} fallback={<div class="muted">{T('读不到这些题目的文档 —— 可能是文档还没保存，或没有权限。')}</div>}>
          <For each={readable()}>
            {(q) => {
              const doc = q.doc!;
              const total = doc.parts.reduce((n, p) => n + p.score, 0);
              return (
                <section class="sheet-question" data-question={q.id}>
                  <div class="sheet-question__head">
                    <b>{T('题目 {id}', { id: q.id })}</b>
                    <Chip>{T('{n} 小问', { n: doc.parts.length })}</Chip>
                    <Show when={total > 0}>
                      <Chip>{T('满分 {n} 分', { n: total })}</Chip>
                    </Show>
                    <Show when={!hasAnswers(doc)}>
                      <button class="btn btn--small" data-testid="reveal" disabled={sending() !== null} onClick={() => void reveal(q.id)}>
                        {sending() === q.id ? T('提交中…') : T('揭示题目 {id} 的答案', { id: q.id })}
                      </button>
                    </Show>
                  </div>
                  <For each={doc.context}>{(c) => <div class="sheet-question__context" innerHTML={sanitizeHtml(c)} />}</For>
                  <For each={doc.parts}>
                    {(p) => (
                      <div class="sheet-item">
                        <div class="sheet-item__head">
                          <b>{p.label}</b>
                          <Show when={p.score > 0}>
                            <Chip>{T('{n} 分', { n: p.score })}</Chip>
                          </Show>
                        </div>
                        <div class="sheet-item__stem" innerHTML={sanitizeHtml(p.stem)} />
                        <Show when={p.options.length > 0}>
                          <ol class="choices choices--readonly">
                            <For each={p.options}>
                              {(o, k) => (
                                <li>
                                  <b>{o.prefix || letter(k())}</b> <span innerHTML={sanitizeHtml(o.content)} />
                                </li>
                              )}
                            </For>
                          </ol>
                        </Show>
                        <Show when={p.answer !== '' || p.analyze !== ''}>
                          <details open>
                            <summary>{T('答案与解析')}</summary>
                            <div>
                              {T('参考答案：')}
                              {formatAnswer(p.answer)}
                            </div>
                            <Show when={p.analyze}>
                              <div innerHTML={sanitizeHtml(p.analyze)} />
                            </Show>
                          </details>
                        </Show>
                      </div>
                    )}
                  </For>
                </section>
              );
            }}
          </For>
        </Show>
      </Show>
    </Frame>
  );
}

// --- vocabulary deck ----------------------------------------------------------------

function VocabPanel(props: { panel: PanelProps; state: Extract<PanelState, { kind: 'vocab' }> }) {
  const m = props.state.model;
  const [pos, setPos] = createSignal(0);
  return (
    <Frame
      panel={props.panel}
      icon="cards"
      title={m.title || T('词汇卡')}
      chips={
        <>
          <Show when={m.dueCount > 0}>
            <Chip warn>{T('{n} 张到期', { n: m.dueCount })}</Chip>
          </Show>
          <Show when={m.newCount > 0}>
            <Chip>{T('{n} 张新词', { n: m.newCount })}</Chip>
          </Show>
          <Show when={m.cards.length > 0}>
            <Chip>{`${pos() + 1}/${m.cards.length}`}</Chip>
          </Show>
        </>
      }
      foot={<span class="muted">{T('翻卡只在这台电脑上，不上传。')}</span>}
    >
      <CardDeck cards={m.cards} onPosition={setPos} panel />
    </Frame>
  );
}

// --- note viewer --------------------------------------------------------------------

interface NoteBody {
  id: string;
  title: string;
  syllabusName: string;
  chapterName: string;
  mode: string;
  content: string;
}

function noteBody(v: unknown): NoteBody {
  const o = (v ?? {}) as Record<string, unknown>;
  const s = (k: string) => (typeof o[k] === 'string' ? (o[k] as string) : '');
  return { id: s('id'), title: s('title'), syllabusName: s('syllabusName'), chapterName: s('chapterName'), mode: s('mode') || 'both', content: s('content') };
}

const inTextField = (el: Element | null) =>
  !!el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || (el as HTMLElement).isContentEditable);

function NoteViewer(props: { panel: PanelProps; state: Extract<PanelState, { kind: 'note' }>; reload: number }) {
  const services = props.panel.services;
  const [note, setNote] = createSignal<NoteBody | null>(null);
  const [error, setError] = createSignal('');
  const [loading, setLoading] = createSignal(true);
  const [mode, setMode] = createSignal<'note' | 'slide'>('note');
  const [page, setPage] = createSignal(0);
  createEffect(
    on(
      () => [props.state.id, props.reload] as const,
      ([id]) => {
        setNote(null);
        setError('');
        setLoading(true);
        void (async () => {
          try {
            const body = noteBody(await services.notes.get(id));
            setNote(body);
            setMode(body.mode === 'slide' ? 'slide' : 'note');
            setPage(0);
          } catch (e) {
            setError(errorText(e));
          } finally {
            setLoading(false);
          }
          try {
            await services.notes.open(id);
          } catch {
            // The agent's note context is advisory; the panel still shows.
          }
        })();
      },
    ),
  );
  const slides = createMemo(() => slidesOf(note()?.content ?? ''));
  const switchMode = (m: 'note' | 'slide') => {
    setMode(m);
    setPage(0);
  };
  const onKey = (e: KeyboardEvent) => {
    if (mode() !== 'slide' || inTextField(document.activeElement)) return;
    const n = slides().length;
    if (e.key === 'ArrowRight' || e.key === 'PageDown' || e.key === ' ') {
      e.preventDefault();
      setPage(Math.min(n - 1, page() + 1));
    } else if (e.key === 'ArrowLeft' || e.key === 'PageUp') {
      e.preventDefault();
      setPage(Math.max(0, page() - 1));
    }
  };
  document.addEventListener('keydown', onKey);
  onCleanup(() => document.removeEventListener('keydown', onKey));
  return (
    <Frame
      panel={props.panel}
      icon="note"
      title={note()?.title || T('笔记')}
      chips={
        <Show when={mode() === 'slide' && slides().length > 1}>
          <Chip>{`${page() + 1}/${slides().length}`}</Chip>
        </Show>
      }
      sub={
        <>
          <span class="muted">{[note()?.syllabusName, note()?.chapterName].filter(Boolean).join(' / ')}</span>
          <button class="btn btn--small" classList={{ 'btn--on': mode() === 'note' }} data-testid="mode-note" onClick={() => switchMode('note')}>
            {T('笔记')}
          </button>
          <button class="btn btn--small" classList={{ 'btn--on': mode() === 'slide' }} data-testid="mode-slide" onClick={() => switchMode('slide')}>
            {T('幻灯')}
          </button>
        </>
      }
      foot={
        <Show when={mode() === 'slide' && slides().length > 0}>
          <div class="pager">
            <button class="btn btn--small" data-testid="slide-prev" disabled={page() === 0} onClick={() => setPage(page() - 1)}>
              {T('← 上一页')}
            </button>
            <For each={slides()}>
              {(_, i) => (
                <button
                  class="dot"
                  classList={{ 'dot--on': i() === page() }}
                  title={T('跳到第 {n} 页', { n: i() + 1 })}
                  onClick={() => setPage(i())}
                />
              )}
            </For>
            <button class="btn btn--small" data-testid="slide-next" disabled={page() >= slides().length - 1} onClick={() => setPage(page() + 1)}>
              {T('下一页 →')}
            </button>
          </div>
        </Show>
      }
    >
      <Show when={!loading()} fallback={<div class="muted">{T('读取中…')}</div>}>
        <Show when={!error()} fallback={<div class="error">{error()}</div>}>
          <Show
            when={mode() === 'slide'}
            fallback={
              <Show when={(note()?.content ?? '').trim() !== ''} fallback={<div class="muted">{T('这篇笔记还是空的。')}</div>}>
                <div class="md note-body" data-testid="note-body" innerHTML={renderMarkdown(note()!.content)} />
              </Show>
            }
          >
            <Show when={slides().length > 0} fallback={<div class="muted">{T('这篇笔记还没有分页：用 <!--slide--> 分隔每一页。')}</div>}>
              <div class="md slide" data-testid="slide" innerHTML={renderMarkdown(slides()[page()] ?? '')} />
            </Show>
          </Show>
        </Show>
      </Show>
    </Frame>
  );
}

// --- the panel ----------------------------------------------------------------------

export function InspectorPanel(props: PanelProps) {
  const [reload, setReload] = createSignal(0);
  const noteId = () => (props.state.kind === 'note' ? props.state.id : '');
  // Closing (or replacing) a note tells the agent no note is open any more.
  createEffect(
    on(noteId, (id) => {
      if (id) onCleanup(() => void props.services.notes.open('').catch(() => undefined));
    }),
  );
  createEffect(() => {
    const id = noteId();
    if (!id || !props.services.notes.onChanged) return;
    const off = props.services.notes.onChanged((change) => {
      if (change.id !== id) return;
      if (change.action === 'delete') props.onClose();
      else setReload(reload() + 1);
    });
    onCleanup(off);
  });
  return (
    <Show when={props.state} keyed>
      {(state) => {
        switch (state.kind) {
          case 'questions':
            return <QuestionsSheet panel={props} state={state} />;
          case 'paper':
            return <PaperSheet panel={props} state={state} />;
          case 'doc':
            return <DocPreview panel={props} state={state} />;
          case 'vocab':
            return <VocabPanel panel={props} state={state} />;
          case 'note':
            return <NoteViewer panel={props} state={state} reload={reload()} />;
        }
      }}
    </Show>
  );
}
