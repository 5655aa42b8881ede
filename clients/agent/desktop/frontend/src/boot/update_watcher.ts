// UpdateWatcher: checks for an update when the main view opens and then every
// hour, and offers a found version unless the user put it off during this
// page's life.
import type { UpdateInfo } from '../host/records';

export const UPDATE_CHECK_INTERVAL_MS = 3_600_000;

export interface UpdateWatcherDeps {
  check(force: boolean): Promise<UpdateInfo | null>;
  dismiss(version: string): Promise<void>;
  // A run of the displayed session streams, or a dialog or menu that a
  // prompt would cover is open.
  busy(): boolean;
  dialogShowing(): boolean;
  openDialog(info: UpdateInfo): void;
  closeDialog(): void;
}

export class UpdateWatcher {
  private readonly deferred = new Set<string>();
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(private readonly deps: UpdateWatcherDeps) {}

  start(): void {
    if (this.timer) return;
    void this.checkNow();
    this.timer = setInterval(() => {
      if (!this.deps.busy()) void this.checkNow();
    }, UPDATE_CHECK_INTERVAL_MS);
  }

  stop(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }

  private async checkNow(): Promise<void> {
    let info: UpdateInfo | null;
    try {
      info = await this.deps.check(false);
    } catch {
      return;
    }
    if (!info || info.hasUpdate !== true) return;
    const version = typeof info.latestVersion === 'string' ? info.latestVersion : '';
    if (version === '' || this.deps.dialogShowing() || this.deferred.has(version)) return;
    this.deps.openDialog(info);
  }

  // "Later": not offered again until the page is reloaded.
  later(version: string): void {
    this.deferred.add(version);
    this.deps.closeDialog();
  }

  // "Skip this version": the host remembers it.
  skip(version: string): void {
    this.deps.closeDialog();
    this.deps.dismiss(version).catch(() => {});
  }
}
