// The page's writes to the settings file. The host's record holds keys that
// other writers own (provider choices, the memory secret, switches); the page
// replaces only its own keys in the record it has just read and hands every
// other key back as it came.
import { ConfigService } from './bindings.gen';
import type { Settings } from './records';
import { T } from '../i18n/lang';

// The keys the page writes.
export interface PageSettings {
  server_url?: string;
  auth_token?: string;
  username?: string;
  email?: string;
  is_admin?: boolean;
  working_directory?: string;
}

export const SETTINGS_READ_FAILED = '配置读取失败';

// The settings record as the host has it; a host without one fails the read.
export async function readSettings(): Promise<Settings> {
  const record = await ConfigService.GetConfig();
  if (!record) throw new Error(T(SETTINGS_READ_FAILED));
  return record;
}

// Reads the record afresh and writes it back with the given keys replaced.
// Without a record nothing is written: saving a record that was not read
// would drop every key the page does not know.
export async function writePageSettings(patch: PageSettings): Promise<void> {
  const record = await readSettings();
  const next: Settings = { ...record };
  for (const [key, value] of Object.entries(patch)) if (value !== undefined) next[key] = value;
  await ConfigService.SaveConfig(next);
}

// Saves the working folder and returns the folder now in effect.
export async function saveWorkingDirectory(path: string): Promise<string> {
  await writePageSettings({ working_directory: path });
  return ConfigService.GetWorkingDir();
}
