// The composer: the tip line, picked files, the text area, attaching, the
// model menu, the context gauge, and send or stop.
import { createSignal, For, type JSX, onCleanup, onMount, Show } from 'solid-js';
import type { PageState } from '../boot/page';
import { T } from '../i18n/lang';
import { HINT_ROTATE_MS, HINTS } from './hints';
import { contextPercent, gaugeLevel } from './layout';
import { Icon } from './icons';

export interface PickedFile {
  path: string;
  name: string;
}

export interface ComposerProps {
  page: PageState;
  text: string;
  setText(text: string): void;
  files: PickedFile[];
  removeFile(index: number): void;
  onAttach(): void;
  onSend(): void;
  sending: boolean;
  streaming: boolean;
  // Why the last message was not sent, when the host refused it.
  notice?: string;
  hasRows: boolean;
  usage: { usedTokens: number; maxTokens: number };
  modelMenu: JSX.Element;
  ref?: (el: HTMLTextAreaElement) => void;
}

export function Composer(props: ComposerProps) {
  const page = props.page;
  const [hint, setHint] = createSignal(0);
  onMount(() => {
    // The hint moves on only while the page is visible.
    const timer = setInterval(() => {
      if (page.visible[0]()) setHint((i) => (i + 1) % HINTS.length);
    }, HINT_ROTATE_MS);
    onCleanup(() => clearInterval(timer));
  });
  const pct = () => contextPercent(props.usage.usedTokens, props.usage.maxTokens);
  // Until the agent's stack is there, a send waits for it (and says so) and
  // the context figures are not known yet.
  const waiting = () => page.stack.waiting();
  const blank = () => props.text.trim() === '' && props.files.length === 0;
  return (
    <footer class="composer" data-testid="composer-box">
      <Show when={props.notice}>
        <div class="composer__notice error small" role="alert" data-testid="send-refused">
          {props.notice}
        </div>
      </Show>
      <div class="composer__tip small">
        <Show
          when={props.streaming}
          fallback={
            <Show when={props.hasRows}>
              <button
                class="tip btn--ghost"
                data-testid="hint"
                title={T('点击填入输入框')}
                onClick={() => props.setText(HINTS[hint()].phrase)}
              >
                <Icon name="spark" /> {T(HINTS[hint()].shown)}
              </button>
            </Show>
          }
        >
          <Show
            when={waiting()}
            fallback={
              <span class="running" data-testid="running">
                {T('正在运行')}
                <span class="dots" />
              </span>
            }
          >
            <span class="running" role="status" data-testid="send-waiting">
              {T('模型启动中，就绪后发出')}
              <span class="dots" />
            </span>
          </Show>
        </Show>
      </div>
      <Show when={props.files.length > 0}>
        <div class="chips" data-testid="files">
          <For each={props.files}>
            {(file, i) => (
              <span class="chip" data-testid="file-chip">
                <Icon name="file" /> {file.name}{' '}
                <button class="btn--ghost" title={T('移除')} onClick={() => props.removeFile(i())}>
                  ×
                </button>
              </span>
            )}
          </For>
        </div>
      </Show>
      <textarea
        rows={2}
        ref={props.ref}
        data-testid="composer"
        placeholder={T('输入消息… Enter 换行，Shift+Enter 发送')}
        value={props.text}
        onInput={(e) => props.setText(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && e.shiftKey) {
            e.preventDefault();
            if (!props.streaming) props.onSend();
          }
        }}
      />
      <div class="composer__bar">
        <button class="btn btn--ghost" data-testid="attach" title={T('添加文件或图片（支持拖拽/粘贴）')} onClick={() => props.onAttach()}>
          <Icon name="attach" />
        </button>
        {props.modelMenu}
        <span
          class={`gauge gauge--${gaugeLevel(pct())}`}
          data-testid="gauge"
          aria-busy={waiting()}
          title={T('当前会话上下文占用（优先真实 usage，无 usage 时为估算）；达到阈值时自动压缩')}
        >
          {waiting() ? '…' : `${pct()}%`}
        </span>
        <span class="composer__spacer" />
        <Show
          when={props.streaming}
          fallback={
            <button class="btn btn--primary" data-testid="send" disabled={props.sending || blank()} onClick={() => props.onSend()}>
              {T('发送')}
            </button>
          }
        >
          <button
            class="btn"
            data-testid="stop"
            disabled={page.stopping[0]()}
            title={T('停止（中断当前任务）· 也可以按 Esc')}
            onClick={() => void page.stop()}
          >
            {page.stopping[0]() ? T('停止中…') : T('停止（中断当前任务）')}
          </button>
        </Show>
      </div>
    </footer>
  );
}
