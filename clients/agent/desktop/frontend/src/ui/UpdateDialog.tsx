// The update dialog: a found version, its size and notes, and installing it
// with the host's progress events. It cannot be dismissed while it runs.
import { createSignal, onCleanup, onMount, Show } from 'solid-js';
import type { PageState } from '../boot/page';
import type { UpdateOffer } from '../boot/update_watcher';
import { errorText } from '../host/transport';
import { T } from '../i18n/lang';
import { DOWNLOAD_URL } from '../settings/addresses';
import { settingsAdapter as settings } from '../settings/adapter';
import { barWidth, formatSize, updateViewAfter, type UpdateView } from '../settings/format';
import { Icon } from './icons';

export function UpdateDialog(props: { page: PageState; offer: UpdateOffer }) {
  // Opened to tell of a failed installation, it starts failed with the reason.
  const failure = props.offer.failure;
  const [view, setView] = createSignal<UpdateView>(
    failure === undefined
      ? { state: 'idle', percent: 0, text: '' }
      : { state: 'failed', percent: 0, text: T('上次更新失败：{msg}', { msg: failure || T('未知错误') }) },
  );
  const idle = () => view().state === 'idle';
  const later = () => props.page.updates.later(props.offer.latestVersion);
  const deferIfIdle = () => idle() && later();

  onMount(() => {
    const off = settings.onUpdateProgress((event) => setView((v) => updateViewAfter(event, v)));
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') deferIfIdle();
    };
    document.addEventListener('keydown', onKey);
    onCleanup(() => {
      off();
      document.removeEventListener('keydown', onKey);
    });
  });

  const start = async () => {
    setView({ state: 'running', percent: 0, text: T('准备下载…') });
    try {
      await settings.applyUpdate();
    } catch (e) {
      setView({ state: 'failed', percent: 0, text: T('更新失败：{msg}', { msg: errorText(e) }) });
    }
  };

  const size = () => Number(props.offer.downloadSize);
  return (
    <div class="backdrop" data-testid="update-backdrop" onClick={(e) => e.target === e.currentTarget && deferIfIdle()}>
      <div class="modal update" role="dialog" aria-label={T('发现新版本')} data-testid="update-dialog" data-state={view().state}>
        <header class="modal__head">
          <span class="modal__title">
            <Icon name="rocket" /> {T('发现新版本')}
          </span>
          <Show when={idle()}>
            <button class="btn btn--ghost" aria-label={T('稍后')} data-testid="update-close" onClick={later}>
              ×
            </button>
          </Show>
        </header>
        <div class="modal__body">
          <dl class="facts">
            <dt>{T('最新版本：')}</dt>
            <dd>{props.offer.latestVersion || '—'}</dd>
            <dt>{T('当前版本：')}</dt>
            <dd>{props.offer.currentVersion || '—'}</dd>
            <Show when={size() > 0}>
              <dt>{T('下载体积：')}</dt>
              <dd data-testid="update-size">{formatSize(size())}</dd>
            </Show>
          </dl>
          <Show when={props.offer.notes}>
            <details open>
              <summary>{T('更新说明')}</summary>
              <pre class="log">{props.offer.notes}</pre>
            </details>
          </Show>
          <Show when={!idle()}>
            <div class="progress" classList={{ 'progress--failed': view().state === 'failed' }}>
              <div class="progress__fill" data-testid="update-bar" style={{ width: `${barWidth(view().percent)}%` }} />
            </div>
            <p class="small" data-testid="update-text">
              {view().text}
            </p>
            <Show when={view().state === 'running'}>
              <p class="muted small">{T('下载完成后会自动重启，不需要手动安装。')}</p>
            </Show>
          </Show>
        </div>
        <footer class="modal__foot">
          <Show when={idle()}>
            <button class="btn btn--primary" data-testid="update-start" onClick={() => void start()}>
              {T('一键更新并重启')}
            </button>
            <button class="btn" data-testid="update-later" onClick={later}>
              {T('稍后')}
            </button>
            <span class="modal__title" />
            <button class="btn btn--ghost" data-testid="update-skip" onClick={() => props.page.updates.skip(props.offer.latestVersion)}>
              {T('跳过这个版本')}
            </button>
          </Show>
          <Show when={view().state === 'failed'}>
            <button class="btn btn--primary" data-testid="update-retry" onClick={() => void start()}>
              {T('重试')}
            </button>
            <button class="btn" data-testid="update-manual" onClick={() => void settings.openExternal(DOWNLOAD_URL)}>
              {T('手动下载')}
            </button>
            <button class="btn" data-testid="update-later" onClick={later}>
              {T('稍后')}
            </button>
          </Show>
        </footer>
      </div>
    </div>
  );
}
