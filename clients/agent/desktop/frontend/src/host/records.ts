// Records exchanged with the host, with the host's JSON keys as field names.
// Fields the page does not read are left out; the host may send more.
import type { StoredMessage } from '../store/history_rows';

export type DesktopMessage = StoredMessage;

// The settings file as the host returns it. The page reads and writes only
// the keys named here and hands every other key back unchanged.
export interface Settings {
  lang?: string;
  server_url?: string;
  auth_token?: string;
  username?: string;
  email?: string;
  is_admin?: boolean;
  working_directory?: string;
  [key: string]: unknown;
}

export interface AttachmentInput {
  name: string;
  mime: string;
  path: string;
  data: string;
  size: number;
}

export interface HistoryItem {
  id: string;
  title: string;
  created_at?: string;
  updated_at: string;
}

export interface SessionDetail {
  id: string;
  title: string;
  created_at?: string;
  updated_at?: string;
  messages: DesktopMessage[] | null;
  total_count: number;
  earliest_seq: number;
  has_more: boolean;
}

export interface ContextUsage {
  usedTokens: number;
  maxTokens: number;
  actual: boolean;
}

export interface LoginResult {
  token: string;
  expiresAt: string;
  username: string;
  email: string;
  roles: string[] | null;
  role: string;
  isAdmin: boolean;
}

export interface NudgeStatus {
  enabled: boolean;
  sessionId: string;
  lastNudgeId: string;
  unread: boolean;
  lastSuppressed: string;
}

export interface NudgeStart {
  sessionId: string;
  mode: string;
  phrase: string;
  taskId: number;
  taskTitle: string;
  messages: DesktopMessage[] | null;
}

export interface Translation {
  source: string;
  target: string;
  text: string;
}

export interface UpdateInfo {
  currentVersion: string;
  latestVersion: string;
  hasUpdate: boolean;
  notes: string;
  publishedAt?: string;
  assetKey?: string;
  downloadUrl: string;
  downloadSize: number;
  fromCache?: boolean;
  checkedAt?: string;
}

export interface VersionInfo {
  version: string;
  commit: string;
  date: string;
  channel: string;
  os: string;
  arch: string;
  manifest: string;
  executable: string;
  // Installed by the package manager, which also updates it.
  packaged?: boolean;
}

export interface UpdateApplyResult {
  status: string;
  from?: string;
  to?: string;
  target?: string;
  backup?: string;
  error?: string;
  at?: string;
  current?: string;
  note?: string;
}

export interface AppMenuStatus {
  supported: boolean;
  installed: boolean;
  entryPath?: string;
  exec?: string;
  current?: string;
  target?: string;
  volatile?: boolean;
  detail?: string;
}

export interface LLMModelView {
  id: string;
  contextWindow: number;
}

export interface LLMProviderView {
  id: string;
  vendor?: unknown;
  api?: string;
  baseUrl?: string;
  apiKey?: string;
  model?: string;
  models: LLMModelView[] | null;
  [key: string]: unknown;
}

export interface LLMConfigView {
  defaultProvider: string;
  defaultModel: string;
  providers: LLMProviderView[] | null;
}

export interface CustomProviderInput {
  baseUrl: string;
  api: string;
  apiKey: string;
  models: { id: string; contextWindow?: number; [key: string]: unknown }[];
}

export interface SkillInfo {
  name: string;
  description: string;
  path: string;
  source: string;
  enabled: boolean;
}

export interface DependencyStatus {
  id: string;
  name: string;
  description: string;
  installed: boolean;
  version?: string;
  hint?: string;
  requires?: unknown;
  methods?: unknown;
}

export interface InstallResult {
  success: boolean;
  installed: boolean;
  method?: string;
  output: string;
}

export interface ExternalMCPStatus {
  connected: boolean;
  serverUrl: string;
  tools: string[] | null;
}

export interface ToolListEntry {
  name: string;
  description: string;
  enabled: unknown;
  [key: string]: unknown;
}

export interface NotifyStatus {
  authorized?: boolean;
  supported?: boolean;
  [key: string]: unknown;
}

export interface AutostartStatus {
  enabled: boolean;
  supported: boolean;
  path?: string;
  note?: string;
}

export interface KnowledgeDocument {
  id: string;
  name: string;
  file_path: string;
  storage_path: string;
  doc_type: string;
  content_type: string;
  status: string;
  error: string;
  chunk_count: number;
  created_at: string;
  updated_at: string;
}

export interface ImportKnowledgeRequest {
  file_path: string;
  name: string;
  doc_type: string;
}
