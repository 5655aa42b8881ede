// HostTransport: the page's adapter over the bound calls and events that the
// conversation store, the follow-up window and the translation pop-over use.
// Built once at load when a runtime exists; absent otherwise.
import { AgentService, ChatHistoryService } from './bindings.gen';
import type { AttachmentInput, NudgeStart, SessionDetail, Translation } from './records';
import type { Runtime } from './runtime';
import { FEED_EVENTS, FeedEvent } from '../store/feed';
import type { SessionAction } from '../store/types';

export const PICK_FILES_OPTIONS = {
  title: '选择要发送的文件或图片',
  multiple: true,
  directories: false,
  filters: [
    {
      name: '图片与文档',
      pattern:
        '*.png;*.jpg;*.jpeg;*.gif;*.webp;*.bmp;*.pdf;*.txt;*.md;*.csv;*.json;*.doc;*.docx;*.xls;*.xlsx;*.ppt;*.pptx;*.odt;*.ods;*.odp;*.rtf;*.epub;*.html;*.htm',
    },
    { name: '所有文件', pattern: '*' },
  ],
};

export interface SessionListItem {
  id: string;
  title: string;
  updated_at: string;
}

// The last element of a path, with either separator.
export function baseName(path: string): string {
  const parts = path.split(/[\\/]+/).filter((p) => p !== '');
  return parts.length ? parts[parts.length - 1] : path;
}

export function attachmentsFor(files: readonly string[]): AttachmentInput[] {
  return files.map((path) => ({ path, name: baseName(path), mime: '', data: '', size: 0 }));
}

const str = (v: unknown) => (typeof v === 'string' ? v : '');

export class HostTransport {
  constructor(
    readonly runtime: Runtime,
    private readonly now: () => number = Date.now,
  ) {}

  subscribe(onAction: (action: SessionAction) => void): () => void {
    const removers = FEED_EVENTS.map((name) =>
      this.runtime.on(name, (event) => {
        const action = FeedEvent(name, event.data, this.now());
        if (action) onAction(action);
      }),
    );
    return () => removers.forEach((remove) => remove());
  }

  // The page counts as visible unless the host says exactly false.
  onUiVisibility(onChange: (visible: boolean) => void): () => void {
    return this.runtime.on('ui:visibility', (event) => {
      const data = event.data as { visible?: unknown } | null | undefined;
      onChange(!(data && typeof data === 'object' && data.visible === false));
    });
  }

  on(event: string, listener: (data: unknown) => void): () => void {
    return this.runtime.on(event, (e) => listener(e.data));
  }

  async feedSessionId(): Promise<string> {
    try {
      const status = await AgentService.GetNudgeStatus();
      return str(status?.sessionId);
    } catch {
      return '';
    }
  }

  pickFiles(): Promise<string[]> {
    return this.runtime.openFileDialog(PICK_FILES_OPTIONS);
  }

  // Starts the run; the run is followed through events. The call ends with
  // the run: with its error, or with the host's refusal to start it.
  send(sessionId: string | null, text: string, files: readonly string[]): Promise<unknown> {
    const id = sessionId ?? '';
    return files.length > 0
      ? AgentService.SendMessageWithAttachmentsIn(id, text, attachmentsFor(files))
      : AgentService.SendMessageIn(id, text);
  }

  loadPage(sessionId: string, size: number, before: number): Promise<SessionDetail> {
    return ChatHistoryService.LoadSession(sessionId, size, before);
  }

  answer(askId: string, text: string): Promise<void> {
    return AgentService.AnswerQuestion(askId, text);
  }

  async abort(sessionId: string): Promise<boolean> {
    return (await AgentService.AbortSession(sessionId)) === true;
  }

  respondNudge(nudgeId: string, response: 'accepted' | 'snoozed' | 'dismissed'): Promise<void> {
    return AgentService.RespondStudyNudge(nudgeId, response);
  }

  startTask(goalId: number, taskId: number): Promise<NudgeStart> {
    return AgentService.StartStudyTask(goalId, taskId);
  }

  noteUserPresent(): void {
    AgentService.NoteUserPresent().catch(() => {});
  }

  async listSessions(): Promise<SessionListItem[]> {
    const rows = await ChatHistoryService.ListSessions();
    return (Array.isArray(rows) ? rows : []).map((r) => ({
      id: str(r?.id),
      title: str(r?.title),
      updated_at: str(r?.updated_at),
    }));
  }

  async runningSessions(): Promise<string[]> {
    const ids = await AgentService.RunningSessionIDs();
    return Array.isArray(ids) ? ids.filter((id): id is string => typeof id === 'string') : [];
  }

  followupStart(quote: string): Promise<string> {
    return AgentService.FollowupStart(quote);
  }

  followupSend(id: string, text: string): Promise<void> {
    return AgentService.FollowupSend(id, text);
  }

  followupClose(id: string): Promise<void> {
    return AgentService.FollowupClose(id);
  }

  async translate(text: string, target: string): Promise<Translation> {
    const t = await AgentService.Translate(text, target);
    return { source: str(t?.source), target: str(t?.target), text: str(t?.text) };
  }
}

// The text shown for an error: its message, or the value itself as text.
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}
