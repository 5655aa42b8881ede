// SettingsAdapter: the settings and update dialogs' calls to the host. The
// dialog's values give their defaults when a source fails, except the
// settings record, which must be read. The lists the tabs read themselves
// fail as their call fails; the tab decides what a failure shows.
import { AgentService, ConfigService } from '../host/bindings.gen';
import type {
  AppMenuStatus,
  LLMConfigView,
  LLMProviderView,
  UpdateApplyResult,
  UpdateInfo,
} from '../host/records';
import { runtime } from '../host/runtime';
import { readSettings, saveWorkingDirectory } from '../host/settings_record';
import { errorText } from '../host/transport';
import { progressOf, type UpdateProgress } from './format';

const str = (v: unknown) => (typeof v === 'string' ? v : '');
const list = <T>(v: T[] | null | undefined): T[] => (Array.isArray(v) ? v : []);
const quiet = async <T>(call: () => Promise<T>, fallback: T): Promise<T> => {
  try {
    return await call();
  } catch {
    return fallback;
  }
};

export interface Release {
  version: string;
  date: string;
  changes: { zh: string; en: string }[];
}

// The general tab's values; the settings record must be read.
export interface GeneralValues {
  lang: string;
  workingDirectory: string;
  effectiveWorkingDirectory: string;
}

// The about tab's values; each source's failure leaves its defaults.
export interface AboutValues {
  version: string;
  os: string;
  arch: string;
  channel: string;
  built: string;
  commit: string;
  executable: string;
  packaged: boolean;
  releases: Release[];
}

export interface Tool {
  name: string;
  description: string;
  enabled: boolean;
}

export interface Skill extends Tool {
  path: string;
  source: string;
}

// A provider's key is never sent to the page in clear; the host says whether
// one is stored.
export function keySet(p: LLMProviderView): boolean {
  return p.apiKeySet === true || (typeof p.apiKey === 'string' && p.apiKey !== '');
}

// Vendors of the built-in catalog carry vendor true; custom providers false.
export const isCustom = (p: LLMProviderView) => p.vendor !== true;

// Switches read as on unless the value says false.
const onUnlessFalse = (v: unknown) => v !== false && v !== 'false';

export function releasesOf(raw: unknown): Release[] {
  const releases = (raw as { releases?: unknown } | null)?.releases;
  if (!Array.isArray(releases)) return [];
  return releases.map((r) => ({
    version: str(r?.version),
    date: str(r?.date),
    changes: Array.isArray(r?.changes) ? r.changes.map((c: unknown) => ({ zh: str((c as any)?.zh), en: str((c as any)?.en) })) : [],
  }));
}

export const settingsAdapter = {
  // The dialog's values come in parts, each read on its own so that a tab
  // shows as soon as its own part has answered.
  async general(): Promise<GeneralValues> {
    const [record, dir] = await Promise.all([readSettings(), quiet(() => ConfigService.GetWorkingDir(), '')]);
    return { lang: str(record.lang) || 'zh', workingDirectory: str(record.working_directory), effectiveWorkingDirectory: str(dir) };
  },
  nudgeEnabled: async () => (await quiet(() => AgentService.GetNudgeStatus(), null))?.enabled === true,
  async about(): Promise<AboutValues> {
    const [version, releases] = await Promise.all([
      quiet(() => AgentService.GetVersionInfo(), null),
      quiet(() => AgentService.GetReleaseHistory(), null),
    ]);
    return {
      version: str(version?.version) || 'dev-build',
      os: str(version?.os),
      arch: str(version?.arch),
      channel: str(version?.channel),
      built: str(version?.date),
      commit: str(version?.commit),
      executable: str(version?.executable),
      packaged: version?.packaged === true,
      releases: releasesOf(releases),
    };
  },
  setLanguage: (lang: string) => AgentService.SetLanguage(lang),
  saveWorkingDirectory: (path: string) => saveWorkingDirectory(path),
  setNudgeEnabled: (on: boolean) => AgentService.SetNudgeEnabled(on),
  exportMemories: () => AgentService.ExportMemories(),
  async purgeMemories(): Promise<[number, number]> {
    const r = await AgentService.PurgeExpiredMemories();
    return Array.isArray(r) ? [Number(r[0]) || 0, Number(r[1]) || 0] : [0, 0];
  },
  resetMemories: () => AgentService.ResetMemories(),
  checkForUpdate: (force: boolean): Promise<UpdateInfo> => AgentService.CheckForUpdate(force),
  onUpdateProgress(handler: (p: UpdateProgress) => void): () => void {
    const r = runtime();
    return r ? r.on('update:progress', (e) => handler(progressOf(e.data))) : () => undefined;
  },
  dismissUpdate: (version: string) => AgentService.DismissUpdate(version),
  applyUpdate: () => AgentService.ApplyUpdate(),
  lastUpdateResult: (): Promise<UpdateApplyResult | null> => AgentService.GetLastUpdateResult(),
  appMenu: (): Promise<AppMenuStatus> => AgentService.AppMenuStatus(),
  installToAppMenu: (): Promise<AppMenuStatus> => AgentService.InstallToAppMenu(),
  openExternal: (address: string) => runtime()?.openURL(address) ?? Promise.resolve(),
  llm: (): Promise<LLMConfigView> => AgentService.GetLLMConfig(),
  providerKinds: async () => list(await AgentService.GetProviderKinds()).filter((k) => typeof k === 'string'),
  saveSelection: (provider: string, model: string, key: string) => AgentService.SaveLLMSelection(provider, model, key),
  saveCustomProvider: AgentService.SaveCustomProvider,
  deleteProvider: (id: string) => AgentService.DeleteCustomProvider(id),
  saveEmbedding: (provider: string, key: string, model: string, baseUrl: string) =>
    AgentService.ConfigureEmbedding(provider, key, model, baseUrl),
  async toolList(): Promise<Tool[]> {
    return list(await AgentService.GetToolList()).map((t) => ({
      name: str(t.name),
      description: str(t.description),
      enabled: onUnlessFalse(t.enabled),
    }));
  },
  setToolEnabled: (name: string, on: boolean) => AgentService.SetToolEnabled(name, on),
  setSkillEnabled: (name: string, on: boolean) => AgentService.SetSkillEnabled(name, on),
  async mcpStatus() {
    const s = await AgentService.GetExternalMCPStatus();
    return { connected: s?.connected === true, serverUrl: str(s?.serverUrl), tools: list(s?.tools) };
  },
  connectMcp: (url: string, token: string) => AgentService.InitializeMCP(url, token),
  disconnectMcp(): void {
    AgentService.DisconnectExternalMCP().catch(() => {});
  },
  async skills(): Promise<Skill[]> {
    return list(await AgentService.GetSkills()).map((s) => ({
      name: str(s.name),
      description: str(s.description),
      path: str(s.path),
      source: str(s.source),
      enabled: onUnlessFalse(s.enabled),
    }));
  },
  skillsDir: () => AgentService.GetSkillsDir(),
  dependencies: async () => list(await AgentService.GetDependencies()),
  async installDependency(id: string) {
    try {
      const r = await AgentService.InstallDependency(id);
      return { success: r?.success === true, installed: r?.installed === true, method: str(r?.method), output: str(r?.output) };
    } catch (e) {
      return { success: false, installed: false, method: '', output: errorText(e) };
    }
  },
  async autostart() {
    const s = await AgentService.GetAutostart();
    return { enabled: s?.enabled === true, supported: s?.supported === true, detail: str(s?.note) || str(s?.path) };
  },
  setAutostart: (on: boolean) => AgentService.SetAutostart(on),
  async notifyStatus() {
    const s = await AgentService.NotificationStatus();
    return { granted: s?.authorized === true, supported: s?.supported === true };
  },
  requestNotifyPermission: async () => (await AgentService.RequestNotificationPermission()) === true,
  testNudge: () => AgentService.TestStudyNotification(),
  openStudyCoach: () => AgentService.OpenStudyCoach(),
};

export type SettingsAdapter = typeof settingsAdapter;
