// The settings dialog's frame: the head, the tab bar, the open tab and the
// status line. Each tab is a file of its own under settings/. Every change is
// saved at once and reported in the status line.
import { createResource, createSignal, For, onCleanup, onMount, Show } from 'solid-js';
import type { PageState } from '../boot/page';
import { T } from '../i18n/lang';
import { settingsAdapter as settings } from '../settings/adapter';
import { savedText } from '../settings/format';
import { AboutTab } from './settings/AboutTab';
import { AccountTab } from './settings/AccountTab';
import { CapabilitiesTab } from './settings/CapabilitiesTab';
import { ChatTab } from './settings/ChatTab';
import { DataTab } from './settings/DataTab';
import { GeneralTab } from './settings/GeneralTab';
import { Reading, type TabProps } from './settings/parts';
import { StudyTab } from './settings/StudyTab';

export type SettingsTab = 'general' | 'chat' | 'study' | 'capabilities' | 'account' | 'data' | 'about';

const TABS: { id: SettingsTab; label: string }[] = [
  { id: 'general', label: '通用' },
  { id: 'chat', label: '对话' },
  { id: 'study', label: '学习' },
  { id: 'capabilities', label: '能力' },
  { id: 'account', label: '账户' },
  { id: 'data', label: '数据' },
  { id: 'about', label: '关于' },
];

export function SettingsDialog(props: { page: PageState; tab: SettingsTab; onTab(tab: SettingsTab): void; onClose(): void }) {
  const [status, setStatus] = createSignal('');
  // Read once each time the dialog opens, in parts: a tab waits only for
  // its own. The chat and capabilities tabs read theirs when they open.
  const [general] = createResource(() => settings.general());
  const [nudge] = createResource(() => settings.nudgeEnabled());
  const [about] = createResource(() => settings.about());
  onMount(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') props.onClose();
    };
    document.addEventListener('keydown', onKey);
    onCleanup(() => document.removeEventListener('keydown', onKey));
  });
  const tabProps: TabProps = {
    page: props.page,
    saved: () => setStatus(savedText()),
    setStatus,
  };
  return (
    <div class="backdrop" data-testid="settings-backdrop" onClick={(e) => e.target === e.currentTarget && props.onClose()}>
      <div class="modal settings" role="dialog" aria-label={T('设置')} data-testid="settings" data-tab={props.tab}>
        <header class="modal__head">
          <span class="modal__title">{T('设置')}</span>
          <button class="btn btn--ghost" aria-label={T('关闭')} data-testid="settings-close" onClick={() => props.onClose()}>
            ×
          </button>
        </header>
        <nav class="tabs">
          <For each={TABS}>
            {(tab) => (
              <button class="tab" classList={{ active: props.tab === tab.id }} data-testid={`tab-${tab.id}`} onClick={() => props.onTab(tab.id)}>
                {T(tab.label)}
              </button>
            )}
          </For>
        </nav>
        <div class="modal__body">
          <Show when={props.tab === 'general'}>
            <Reading value={general}>{(v) => <GeneralTab {...tabProps} values={v} />}</Reading>
          </Show>
          <Show when={props.tab === 'chat'}>
            <ChatTab {...tabProps} />
          </Show>
          <Show when={props.tab === 'study'}>
            <Reading value={nudge}>{(on) => <StudyTab {...tabProps} nudgeEnabled={on} />}</Reading>
          </Show>
          <Show when={props.tab === 'capabilities'}>
            <CapabilitiesTab {...tabProps} />
          </Show>
          <Show when={props.tab === 'account'}>
            <AccountTab {...tabProps} onSignedOut={() => props.onClose()} />
          </Show>
          <Show when={props.tab === 'data'}>
            <DataTab {...tabProps} />
          </Show>
          <Show when={props.tab === 'about'}>
            <Reading value={about}>{(v) => <AboutTab {...tabProps} values={v} />}</Reading>
          </Show>
        </div>
        <footer class="modal__foot">
          <span class="small muted modal__title" data-testid="settings-status">
            {status()}
          </span>
          <button class="btn" onClick={() => props.onClose()}>
            {T('关闭')}
          </button>
        </footer>
      </div>
    </div>
  );
}
