// Texts of the settings and update dialogs that are computed from values.
import { T } from '../i18n/lang';

// A byte count: bytes below 1 KiB, whole kilobytes below 1 MiB, megabytes
// with one decimal above; not a positive finite number gives "—".
export function formatSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '—';
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

export interface UpdateProgress {
  phase: string;
  received: number;
  total: number;
  percent: number;
  err: string;
}

export type UpdateState = 'idle' | 'running' | 'failed';

export interface UpdateView {
  state: UpdateState;
  percent: number;
  text: string;
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function progressOf(payload: unknown): UpdateProgress {
  const p = (payload ?? {}) as Record<string, unknown>;
  return {
    phase: typeof p.phase === 'string' ? p.phase : '',
    received: num(p.received),
    total: num(p.total),
    percent: num(p.percent),
    err: typeof p.err === 'string' ? p.err : '',
  };
}

// The dialog after a progress event; an unknown phase changes nothing.
export function updateViewAfter(event: UpdateProgress, current: UpdateView): UpdateView {
  switch (event.phase) {
    case 'download':
      return {
        state: 'running',
        percent: event.percent,
        text: T('下载中 {done} / {total} ({pct}%)', {
          done: formatSize(event.received),
          total: formatSize(event.total),
          pct: Math.round(event.percent),
        }),
      };
    case 'verify':
      return { state: 'running', percent: 100, text: T('校验文件完整性…') };
    case 'apply':
      return { state: 'running', percent: 100, text: T('安装中，应用即将重启…') };
    case 'done':
      return { state: 'running', percent: 100, text: T('已就绪，正在重启…') };
    case 'error':
      return { state: 'failed', percent: 0, text: T('更新失败：{msg}', { msg: event.err || T('未知错误') }) };
    default:
      return current;
  }
}

export const barWidth = (percent: number) => Math.min(100, Math.max(0, Number.isFinite(percent) ? percent : 0));

// "Saved · 09:05" at the local time.
export function savedText(at: Date = new Date()): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return T('已保存 · {time}', { time: `${two(at.getHours())}:${two(at.getMinutes())}` });
}

export function roleBadge(role: string, isAdmin: boolean): string {
  if (role === 'admin') return T('管理员');
  if (role === 'teacher') return T('教师');
  if (role === 'student') return T('学生');
  return isAdmin ? T('管理员') : T('学生');
}

// The build line of the about tab.
export function buildText(date: string, commit: string): string {
  const parts: string[] = [];
  if (date && date !== 'unknown') parts.push(date);
  if (commit && commit !== 'unknown') parts.push(commit.slice(0, 7));
  return parts.length ? parts.join(' · ') : T('开发构建（无构建戳）');
}
