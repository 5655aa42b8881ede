// PageBoot: the page starts the agent stack once it has loaded. The notes it
// leaves beside the phase are composed in Chinese and never translated.
import { createSignal } from 'solid-js';
import { AgentService, ConfigService } from '../host/bindings.gen';
import type { Settings } from '../host/records';
import { errorText } from '../host/transport';
import type { AgentStack } from './stack';

export type Phase = 'idle' | 'booting' | 'failed' | 'need-login' | 'ready' | 'degraded';

export interface BootHooks {
  applyLanguage(lang: unknown): void;
  // The settings name a signed-in user: the page can show its main view
  // while the start goes on.
  signedIn?(record: Settings): void;
  // The platform took the stored sign-in.
  accountChecked?(): void;
  // Reads the session list and takes it into the page as soon as it answers.
  listSessions(): Promise<void>;
  // Hands the running sessions to the chat store.
  hydrateRunning(): Promise<void>;
}

export class PageBoot {
  private readonly phaseSignal = createSignal<Phase>('idle');
  private readonly noteSignal = createSignal('');
  private readonly modelReadySignal = createSignal(true);
  private started: Promise<void> | null = null;

  constructor(
    private readonly hooks: BootHooks,
    private readonly stack?: AgentStack,
  ) {}

  phase = () => this.phaseSignal[0]();
  note = () => this.noteSignal[0]();
  modelReady = () => this.modelReadySignal[0]();
  setNote = (note: string) => this.noteSignal[1](note);

  start(): Promise<void> {
    if (!this.started) this.started = this.run();
    return this.started;
  }

  resume(): Promise<void> {
    return this.run();
  }

  private end(phase: Phase, note?: string) {
    this.phaseSignal[1](phase);
    if (note !== undefined) this.noteSignal[1](note);
  }

  private async run(): Promise<void> {
    this.end('booting', '');
    this.stack?.wait();
    let record;
    try {
      record = await ConfigService.GetConfig();
    } catch (e) {
      return this.end('failed', '读取配置失败：' + errorText(e));
    }
    if (!record) return this.end('need-login', '没有可用的配置');
    this.hooks.applyLanguage(record.lang);
    const server = typeof record.server_url === 'string' ? record.server_url : '';
    const token = typeof record.auth_token === 'string' ? record.auth_token : '';
    if (token === '' || server === '') return this.end('need-login', '未登录');
    this.hooks.signedIn?.(record);
    try {
      await AgentService.AutoInitMCP(server, token);
    } catch (e) {
      return this.end('need-login', '自动登录失败：' + errorText(e));
    }
    this.hooks.accountChecked?.();
    // The list comes from the local history and needs nothing the model
    // stack starts: it is read, and shown, while the stack starts.
    const listing = this.hooks.listSessions();
    listing.catch(() => {}); // its failure is told below
    let modelReady = true;
    try {
      await AgentService.SetBackendCredentials(server, token);
      await AgentService.BootstrapLLM();
    } catch (e) {
      modelReady = false;
      this.noteSignal[1]('模型未就绪：' + errorText(e));
    }
    this.modelReadySignal[1](modelReady);
    this.stack?.answered(modelReady);
    try {
      await listing;
    } catch (e) {
      this.noteSignal[1]('会话列表读取失败：' + errorText(e));
    }
    try {
      await this.hooks.hydrateRunning();
    } catch {
      // The running sessions announce themselves with their next event.
    }
    this.end(modelReady ? 'ready' : 'degraded');
  }
}

// The pill beside the session title.
export function pillOf(phase: string): { text: string; style: 'ok' | 'warning' | 'error' | 'plain' } {
  switch (phase) {
    case 'ready':
      return { text: '就绪', style: 'ok' };
    case 'degraded':
      return { text: '模型未就绪', style: 'warning' };
    case 'need-login':
      return { text: '未登录', style: 'error' };
    case 'failed':
      return { text: '启动失败', style: 'error' };
    case 'booting':
      return { text: '正在恢复上一次会话…', style: 'plain' };
    default:
      return { text: '未配置', style: 'plain' };
  }
}
