// UpdateWatcher: checks for an update when the main view opens and then every
// hour, and offers a found version unless the user put it off during this
// page's life. At the first start after an installation failed it tells the
// user first: the dialog opens failed, with the reason and a retry.
import type { UpdateApplyResult, UpdateInfo } from '../host/records';

export const UPDATE_CHECK_INTERVAL_MS = 3_600_000;
// Local storage: the time of the failed installation last told.
export const TOLD_FAILURE_KEY = 'zendro.update.toldFailure';

// An offer for the dialog; `failure` is the reason the last installation of
// it failed, when the dialog opens to tell that.
export type UpdateOffer = UpdateInfo & { failure?: string };

export interface UpdateWatcherDeps {
  check(force: boolean): Promise<UpdateInfo | null>;
  dismiss(version: string): Promise<void>;
  // The last installation's outcome as the host recorded it.
  lastResult(): Promise<UpdateApplyResult | null>;
  // The time of the failed installation last told, kept across starts.
  toldFailure: { read(): string | null; write(at: string): void };
  // A run of the displayed session streams, or a dialog or menu that a
  // prompt would cover is open.
  busy(): boolean;
  dialogShowing(): boolean;
  openDialog(offer: UpdateOffer): void;
  closeDialog(): void;
}

export class UpdateWatcher {
  private readonly deferred = new Set<string>();
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(private readonly deps: UpdateWatcherDeps) {}

  start(): void {
    if (this.timer) return;
    void this.tellFailure().then((told) => (told ? undefined : this.checkNow()));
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

  // Once for each failed installation: the program that runs after it (the
  // previous version, put back) says why the update did not happen.
  private async tellFailure(): Promise<boolean> {
    let last: UpdateApplyResult | null;
    try {
      last = await this.deps.lastResult();
    } catch {
      return false;
    }
    if (!last || last.status !== 'failed' || this.deps.dialogShowing()) return false;
    const at = last.at ?? '';
    if (this.deps.toldFailure.read() === at) return false;
    this.deps.toldFailure.write(at);
    this.deps.openDialog({
      currentVersion: last.current ?? last.from ?? '',
      latestVersion: last.to ?? '',
      hasUpdate: true,
      notes: '',
      downloadUrl: '',
      downloadSize: 0,
      failure: (last.error ?? '').trim(),
    });
    return true;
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
