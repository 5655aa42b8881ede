// The data tab: exporting, purging and clearing the local memories.
import { runtime } from '../../host/runtime';
import { errorText } from '../../host/transport';
import { T } from '../../i18n/lang';
import { settingsAdapter as settings } from '../../settings/adapter';
import { confirmText } from '../confirm';
import { Section, type TabProps } from './parts';

// In the desktop window the host asks where to keep the file and writes it;
// in a plain browser the file is saved as a download.
// False when the user cancelled.
async function saveExport(text: string, name: string): Promise<boolean> {
  const host = runtime();
  if (host?.kind === 'webkit') return (await host.saveFile(name, text)) !== null;
  saveDownload(text, name);
  return true;
}

// A file handed to the browser as a download.
export function saveDownload(text: string, name: string, type = 'application/json'): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  // Links elsewhere go to the system browser; this one is the web view's
  // own download.
  a.addEventListener('click', (e) => e.stopPropagation());
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

export function DataTab(props: TabProps) {
  // The memory store opens with the agent's start: an action taken before
  // waits for it rather than meeting a store not opened yet.
  const started = () => props.page.stack.settled();
  const exportAll = async () => {
    try {
      await started();
      if (await saveExport(await settings.exportMemories(), 'memory-export.json')) props.saved();
    } catch {
      // Nothing was exported; the tab stays as it was.
    }
  };
  const purge = async () => {
    try {
      await started();
      const [facts, episodes] = await settings.purgeMemories();
      props.setStatus(T('已清理 {facts} 条事实与 {episodes} 条片段', { facts, episodes }));
    } catch (e) {
      props.setStatus(errorText(e));
    }
  };
  const reset = async () => {
    if (!confirmText(T('这会永久删除本机全部记忆，确定吗？'))) return;
    try {
      await started();
      await settings.resetMemories();
      props.saved();
    } catch {
      // Left as it was.
    }
  };
  return (
    <Section title={T('记忆与隐私')} text={T('记忆以加密方式保存在本机。下面的操作只影响这台机器上的记忆库。')}>
      <div class="field-row">
        <button class="btn" data-testid="export-memories" onClick={() => void exportAll()}>
          {T('导出记忆')}
        </button>
        <button class="btn" data-testid="purge-memories" onClick={() => void purge()}>
          {T('清理过期记忆')}
        </button>
        <button class="btn" data-testid="reset-memories" onClick={() => void reset()}>
          {T('清空全部记忆')}
        </button>
      </div>
    </Section>
  );
}
