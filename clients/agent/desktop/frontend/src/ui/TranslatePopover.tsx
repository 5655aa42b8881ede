// The translation pop-over: the selected passage translated by one model
// call, placed under the selection bar and following the text as the
// transcript scrolls. It follows where the passage shows, not the scroll
// offset: the transcript also scrolls by itself to make up for rows above the
// view that are built or measured, and those scrolls do not move the text.
import { createSignal, Match, onCleanup, onMount, Show, Switch } from 'solid-js';
import type { PageState } from '../boot/page';
import { errorText } from '../host/transport';
import { T } from '../i18n/lang';
import { languageLabel, otherTarget, POPOVER, popoverPlace } from './floating';
import { lastLineIn } from './passage';

export interface TranslateAnchor {
  text: string;
  barLeft: number;
  barTop: number;
  // The selected passage, and the top of its last line in the chat area when
  // the pop-over opened.
  range: Range;
  lineTop: number;
}

type Result =
  | { kind: 'loading' }
  | { kind: 'done'; source: string; target: string; text: string }
  | { kind: 'error'; message: string };

export function TranslatePopover(props: {
  page: PageState;
  anchor: TranslateAnchor;
  area: () => HTMLElement;
  transcript: () => HTMLElement | undefined;
  onClose(): void;
}) {
  const area = props.area();
  const place = popoverPlace(props.anchor.barLeft, props.anchor.barTop, { width: area.offsetWidth, height: area.offsetHeight });
  const [top, setTop] = createSignal(place.top);
  const [result, setResult] = createSignal<Result>({ kind: 'loading' });
  const [copyNote, setCopyNote] = createSignal('');
  let box!: HTMLDivElement;
  let asked = 0;

  const ask = async (target: string) => {
    const mine = ++asked;
    setResult({ kind: 'loading' });
    setCopyNote('');
    try {
      if (!props.page.transport) throw new Error('no backend');
      // Translating takes the model, which is there once the agent started.
      await props.page.stack.settled();
      const t = await props.page.transport.translate(props.anchor.text, target);
      if (mine === asked) setResult({ kind: 'done', source: t.source, target: t.target, text: t.text });
    } catch (e) {
      if (mine === asked) setResult({ kind: 'error', message: errorText(e) });
    }
  };

  const copy = async (text: string) => {
    try {
      await navigator.clipboard.writeText(text);
      setCopyNote(T('已复制'));
    } catch (e) {
      setCopyNote(T('复制失败：') + errorText(e));
    }
  };

  onMount(() => {
    void ask('auto');
    // Escape reaches this pop-over before any other handler of the page.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopImmediatePropagation();
      e.preventDefault();
      props.onClose();
    };
    const onDown = (e: PointerEvent) => {
      if (!box.contains(e.target as Node)) props.onClose();
    };
    const transcript = props.transcript();
    const onScroll = () => {
      // A passage whose row is no longer built is far out of the view.
      const line = lastLineIn(props.anchor.range, area);
      if (!line) return props.onClose();
      const next = place.top + (line.top - props.anchor.lineTop);
      if (next + box.offsetHeight < 0 || next > area.offsetHeight) return props.onClose();
      setTop(next);
    };
    window.addEventListener('keydown', onKey, true);
    document.addEventListener('pointerdown', onDown, true);
    transcript?.addEventListener('scroll', onScroll);
    onCleanup(() => {
      window.removeEventListener('keydown', onKey, true);
      document.removeEventListener('pointerdown', onDown, true);
      transcript?.removeEventListener('scroll', onScroll);
    });
  });

  return (
    <div
      class="translate"
      role="dialog"
      aria-label={T('翻译')}
      data-testid="translate"
      ref={box}
      style={{ left: `${place.left}px`, top: `${top()}px`, width: `${POPOVER.width}px` }}
    >
      <header class="translate__head">
        <b>{T('译文')}</b>
        <Show when={result().kind === 'done' ? (result() as Extract<Result, { kind: 'done' }>) : null}>
          {(r) => (
            <span class="chip" data-testid="translate-direction">
              {languageLabel(r().source)} → {languageLabel(r().target)}
            </span>
          )}
        </Show>
        <span class="composer__spacer" />
        <button class="btn btn--ghost" title={T('关闭')} aria-label={T('关闭')} data-testid="translate-close" onClick={() => props.onClose()}>
          ×
        </button>
      </header>
      <div class="translate__source">{props.anchor.text}</div>
      <div class="translate__body" data-testid="translate-body">
        <Switch>
          <Match when={result().kind === 'loading'}>
            <span class="muted">{T('翻译中…')}</span>
          </Match>
          <Match when={result().kind === 'error' ? (result() as Extract<Result, { kind: 'error' }>) : null}>
            {(r) => (
              <>
                <span class="error">{T('翻译失败：{msg}', { msg: r().message })}</span>{' '}
                <button class="btn btn--small" data-testid="translate-retry" onClick={() => void ask('auto')}>
                  {T('重试')}
                </button>
              </>
            )}
          </Match>
          <Match when={result().kind === 'done' ? (result() as Extract<Result, { kind: 'done' }>) : null}>
            {(r) => (
              <div class="translate__text" title={T('点击复制')} data-testid="translate-text" onClick={() => void copy(r().text)}>
                {r().text}
              </div>
            )}
          </Match>
        </Switch>
      </div>
      <Show when={result().kind === 'done' ? (result() as Extract<Result, { kind: 'done' }>) : null}>
        {(r) => (
          <footer class="translate__foot">
            <button class="btn btn--small" data-testid="translate-switch" onClick={() => void ask(otherTarget(r().target))}>
              {r().target === 'zh' ? T('换成英文') : T('换成中文')}
            </button>
            <button class="btn btn--small" data-testid="translate-copy" onClick={() => void copy(r().text)}>
              {T('复制')}
            </button>
            <span class="small" data-testid="translate-copy-note">
              {copyNote()}
            </span>
          </footer>
        )}
      </Show>
    </div>
  );
}
