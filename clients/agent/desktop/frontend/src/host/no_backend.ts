// What the screens' adapters answer when the page runs without a host: empty
// values, so that every screen still opens.
import type { InstallResult, UpdateInfo } from './records';

export const NO_BACKEND_VERSION = 'dev-build';

export const NO_BACKEND_SETTINGS = {
  lang: 'zh',
  version: NO_BACKEND_VERSION,
  lists: [] as never[],
};

export function noBackendUpdateCheck(): UpdateInfo {
  return {
    currentVersion: NO_BACKEND_VERSION,
    latestVersion: '',
    hasUpdate: false,
    notes: 'no backend',
    downloadUrl: '',
    downloadSize: 0,
  };
}

export function noBackendInstall(): InstallResult {
  return { success: false, installed: false, output: 'no backend' };
}

export const NO_BACKEND_NOTE_ERROR = 'notes are not available in this build';
