// The page's state around the conversation store: the backend (or its
// absence), start-up, the signed-in user, the session list, visibility, the
// open dialogs, stopping, and signing in and out.
import { batch, createSignal } from 'solid-js';
import { accountOf, desktopAuth, noBackendAuth, type AuthAdapter, type User } from '../account/auth';
import { AgentService } from '../host/bindings.gen';
import { detectRuntime, setRuntime, type Runtime } from '../host/runtime';
import { errorText, HostTransport, type SessionListItem } from '../host/transport';
import { apply as applyLanguage, T } from '../i18n/lang';
import { ChatController, FollowupController, type RefusedSend } from '../store/controller';
import { SessionRegistry } from '../store/registry';
import { isStreaming } from '../store/types';
import { loadFormulas, warmFormulas } from '../render/formula';
import { warmRows } from '../messages/warm_rows';
import { warmMarkdown } from '../render/markdown';
import { readKey, writeKey } from '../ui/appearance';
import { openAnswered, openApplied, openClicked, openSwitched, rowInView } from './open_timing';
import { PageBoot } from './page_boot';
import { AgentStack, STACK_READY_EVENT } from './stack';
import { TOLD_FAILURE_KEY, UpdateWatcher, type UpdateOffer } from './update_watcher';

export const NO_BACKEND_WARNING = '没有后端：这个页面没有运行在桌面端里。';

const str = (v: unknown) => (typeof v === 'string' ? v : '');

// The open follow-up conversation: its host id and the quoted passage.
export interface FollowupWindowState {
  id: string;
  quote: string;
}

export class PageState {
  readonly transport: HostTransport | null;
  readonly registry = new SessionRegistry();
  readonly chat: ChatController | null;
  readonly followup: FollowupController | null;
  readonly boot: PageBoot;
  readonly stack = new AgentStack();
  readonly auth: AuthAdapter;
  readonly updates: UpdateWatcher;

  // Bumped on every change of the registry, so views that read it re-run.
  private readonly storeTick = createSignal(0, { equals: false });
  readonly visible = createSignal(true);
  readonly user = createSignal<User | null>(null);
  readonly sessions = createSignal<SessionListItem[]>([]);
  // Whether a listing has answered since sign-in, so an empty list is known
  // to be empty rather than not read yet.
  readonly listed = createSignal(false);
  readonly loadError = createSignal('');
  readonly signInNote = createSignal('');
  readonly serverAddress = createSignal('');
  readonly ready = createSignal(false);
  // The platform took the sign-in the main view was shown for: until then the
  // view asks the host for nothing beyond its frame.
  readonly accountChecked = createSignal(false);
  readonly stopping = createSignal(false);
  // The last send the host refused, for the composer to take back.
  readonly refusedSend = createSignal<RefusedSend | null>(null);
  // Overlays that change what Escape and the update check do.
  readonly settingsOpen = createSignal(false);
  readonly knowledgeOpen = createSignal(false);
  readonly modelMenuOpen = createSignal(false);
  readonly followupWindow = createSignal<FollowupWindowState | null>(null);
  readonly updateOffer = createSignal<UpdateOffer | null>(null);
  // The session list is asked for once at start-up. Every sign that it
  // changed counts here, also while no user is signed in to list for; a
  // listing remembers the count it was asked at, so a change it may have
  // missed is read after start-up.
  private listChanges = 0;
  private listedChanges = -1;

  constructor(runtime: Runtime | null = detectRuntime(), private readonly doc: Document = document) {
    setRuntime(runtime);
    this.transport = runtime ? new HostTransport(runtime) : null;
    this.chat = this.transport
      ? new ChatController(this.transport, this.registry, {
          sessionBorn: () => void this.reloadList(),
          runEnded: () => void this.reloadList(),
          asked: () => void this.reloadList(),
          sendRefused: (refused) => this.refusedSend[1](refused),
          stackSettled: () => (this.stack.waiting() ? this.stack.settled() : null),
        })
      : null;
    this.followup = this.transport ? new FollowupController(this.transport, this.registry) : null;
    this.auth = this.transport ? desktopAuth((e, l) => this.transport!.on(e, l)) : noBackendAuth();
    this.boot = new PageBoot(
      {
        applyLanguage: (lang) => applyLanguage(lang, this.doc),
        // The main view shows at once, while the stack starts; the role
        // follows when the start has ended.
        signedIn: (record) => {
          const account = accountOf(record);
          if (!account || this.user[0]()) return;
          batch(() => {
            this.user[1]({ ...account, role: '' });
            this.ready[1](true);
          });
        },
        accountChecked: () => this.accountChecked[1](true),
        listSessions: async () => {
          const asked = this.listChanges;
          const rows = await this.transport!.listSessions();
          // A sign-out meanwhile emptied the list for good; a listing asked
          // later may have answered first, with the newer list.
          if (!this.user[0]() || asked < this.listedChanges) return;
          batch(() => {
            this.sessions[1](rows);
            this.listed[1](true);
          });
          this.listedChanges = asked;
        },
        hydrateRunning: () => this.chat?.hydrateRunning() ?? Promise.resolve(),
      },
      this.stack,
    );
    this.updates = new UpdateWatcher({
      check: (force) => AgentService.CheckForUpdate(force),
      dismiss: (version) => AgentService.DismissUpdate(version),
      lastResult: () => AgentService.GetLastUpdateResult(),
      toldFailure: {
        read: () => readKey(TOLD_FAILURE_KEY),
        write: (at) => writeKey(TOLD_FAILURE_KEY, at),
      },
      busy: () =>
        this.displayedStreaming() || this.settingsOpen[0]() || this.knowledgeOpen[0]() || this.modelMenuOpen[0](),
      dialogShowing: () => this.updateOffer[0]() !== null,
      openDialog: (info) => this.updateOffer[1](info),
      closeDialog: () => this.updateOffer[1](null),
    });
    this.registry.subscribe(() => this.storeTick[1](0));
  }

  // Reading the registry through this makes a view follow its changes.
  store(): SessionRegistry {
    this.storeTick[0]();
    return this.registry;
  }

  displayed() {
    const reg = this.store();
    const id = reg.active();
    if (id) return reg.get(id)?.state;
    return this.chat?.pendingSession() ?? undefined;
  }

  displayedStreaming(): boolean {
    return isStreaming(this.displayed());
  }

  setVisible(visible: boolean): void {
    this.visible[1](visible);
    const root = this.doc.documentElement;
    if (visible) root.removeAttribute('data-quiesced');
    else root.setAttribute('data-quiesced', '1');
  }

  async load(): Promise<void> {
    this.doc.addEventListener('visibilitychange', () => this.setVisible(this.doc.visibilityState !== 'hidden'));
    if (!this.transport) {
      // Nothing will start: a view that waits for the stack reads at once.
      this.stack.heard(false);
      this.doc.title += ' · no backend';
      console.warn(NO_BACKEND_WARNING);
      this.serverAddress[1](await this.auth.serverUrl());
      this.ready[1](true);
      return;
    }
    const t = this.transport;
    t.onUiVisibility((visible) => this.setVisible(visible));
    t.on(STACK_READY_EVENT, (data) => this.stack.heard((data as { ok?: unknown } | null)?.ok === true));
    t.on('agent:nudge:open', (data) => {
      const id = str((data as { sessionId?: unknown } | null)?.sessionId);
      if (id !== '') void this.selectSession(id);
    });
    this.auth.onRoleChanged((role) => {
      const user = this.user[0]();
      if (user) this.user[1]({ ...user, role });
    });
    this.chat!.start();
    await this.boot.start();
    await this.restoreAccount();
    await this.listIfChanged();
    this.ready[1](true);
    setTimeout(warmMarkdown);
    setTimeout(warmRows);
    void loadFormulas().then(() => setTimeout(warmFormulas));
  }

  async reloadList(): Promise<void> {
    this.listChanges++;
    await this.readList();
  }

  // After start-up or a sign-in: the boot's listing stands unless it failed
  // or the list changed after it was asked for.
  private async listIfChanged(): Promise<void> {
    if (this.listedChanges < this.listChanges) await this.readList();
  }

  private async readList(): Promise<void> {
    if (!this.transport || !this.user[0]()) return;
    const asked = this.listChanges;
    try {
      const rows = await this.transport.listSessions();
      // A listing asked later answered first: its list is the newer.
      if (asked < this.listedChanges) return;
      this.sessions[1](rows);
      this.listedChanges = asked;
    } catch (e) {
      console.error('list sessions failed:', errorText(e));
    } finally {
      this.listed[1](true);
    }
  }

  private async restoreAccount(): Promise<void> {
    const restored = await this.auth.restore();
    if (restored && this.boot.phase() !== 'need-login') {
      let role = '';
      try {
        role = await this.auth.role();
      } catch {
        // The role arrives with the next "role:changed".
      }
      this.user[1]({ ...restored, role });
      return;
    }
    batch(() => {
      this.user[1](null);
      this.signInNote[1](this.boot.note());
    });
    this.serverAddress[1](await this.auth.serverUrl());
  }

  // After the sign-in screen obtained a user.
  async signedIn(user: User): Promise<void> {
    batch(() => {
      this.signInNote[1]('');
      this.user[1](user);
    });
    this.chat?.signIn();
    await this.boot.resume();
    if (this.boot.phase() === 'need-login') {
      batch(() => {
        this.signInNote[1](this.boot.note());
        this.user[1](null);
      });
      return;
    }
    await this.listIfChanged();
  }

  async signOut(): Promise<void> {
    this.chat?.signOut();
    try {
      await this.auth.logout();
    } catch (e) {
      console.error('sign-out settings write failed:', errorText(e));
    }
    batch(() => {
      this.stack.wait();
      this.accountChecked[1](false);
      this.registry.reset();
      this.sessions[1]([]);
      this.listed[1](false);
      this.listedChanges = -1;
      this.loadError[1]('');
      this.user[1](null);
      this.stopping[1](false);
      this.settingsOpen[1](false);
      this.knowledgeOpen[1](false);
      this.modelMenuOpen[1](false);
    });
    this.serverAddress[1](await this.auth.serverUrl());
  }

  async selectSession(id: string): Promise<void> {
    if (!this.chat) return;
    openClicked(id);
    // The host reads the newest page while the one shown is taken down.
    const loading = this.chat.loadNewest(id, () => openAnswered(id));
    // Shown at once with its entry, never as no session in between.
    batch(() => {
      this.registry.ensure(id);
      this.registry.setActive(id);
    });
    this.loadError[1]('');
    openSwitched(id);
    this.transport!.noteUserPresent();
    try {
      await loading;
    } catch (e) {
      this.loadError[1]('读取会话失败：' + errorText(e));
      return;
    }
    const rows = this.registry.get(id)?.state.messages ?? [];
    if (rows.length > 0) openApplied(id, () => rowInView(rows[rows.length - 1].id, this.doc));
  }

  newConversation(): void {
    this.registry.setActive(null);
    this.transport?.noteUserPresent();
  }

  // Stops the displayed session's run; the flag clears when the host says
  // no, the call fails, or the run stops streaming.
  async stop(): Promise<void> {
    const id = this.registry.active();
    if (!this.chat || this.stopping[0]()) return;
    if (!id) {
      // A new conversation the host has not named yet stops with its first event.
      if (this.chat.stopPending()) this.stopping[1](true);
      return;
    }
    this.stopping[1](true);
    try {
      if (!(await this.chat.stop(id))) this.stopping[1](false);
    } catch {
      this.stopping[1](false);
    }
  }

  // Opens a follow-up conversation about a quote. A window already open is
  // closed first, so its host conversation does not live until exit.
  async openFollowup(quote: string): Promise<void> {
    if (!this.followup || quote.trim() === '') return;
    try {
      // The follow-up runs on the model, which is there once the agent started.
      await this.stack.settled();
      const id = await this.followup.open(quote);
      if (!id) return;
      this.closeFollowup();
      this.followupWindow[1]({ id, quote });
    } catch (e) {
      const active = this.registry.active();
      const message = T('追问打不开：{msg}', { msg: errorText(e) });
      if (active) this.registry.apply(active, { type: 'run/error', message });
      else console.error(message);
    }
  }

  // Closes the follow-up window: later events of its run are ignored and the
  // host conversation ends.
  closeFollowup(): void {
    const open = this.followupWindow[0]();
    if (!open) return;
    this.followupWindow[1](null);
    this.followup?.close(open.id);
  }

  // Shows a session as a sidebar click would.
  async selectSessionFromTask(start: { sessionId?: unknown } | null | undefined): Promise<void> {
    await this.reloadList();
    const id = typeof start?.sessionId === 'string' ? start.sessionId : '';
    if (id !== '') await this.selectSession(id);
  }

  // Escape anywhere: closes the follow-up window, else stops the displayed
  // run unless a dialog or menu has the key.
  onEscape(): void {
    if (this.followupWindow[0]()) {
      this.closeFollowup();
      return;
    }
    if (this.settingsOpen[0]() || this.knowledgeOpen[0]() || this.modelMenuOpen[0]() || this.updateOffer[0]()) return;
    if (this.displayedStreaming() && !this.stopping[0]()) void this.stop();
  }
}
