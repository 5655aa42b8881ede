import type { PageState } from '../boot/page';
export type SettingsTab = 'general' | 'chat' | 'study' | 'capabilities' | 'account' | 'data' | 'about';
export function SettingsDialog(props: { page: PageState; tab: SettingsTab; onTab(tab: SettingsTab): void; onClose(): void }) {
  return <div class="dialog" data-testid="settings" data-tab={props.tab} />;
}
