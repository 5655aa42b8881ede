// AuthAdapter: everything about the platform account. The sign-in token is
// opaque to the page: it is tested for emptiness and written back to the
// settings, never shown or logged.
import { AgentService, ConfigService } from '../host/bindings.gen';
import type { Settings } from '../host/records';
import { writePageSettings } from '../host/settings_record';
import { T } from '../i18n/lang';

declare const __PLATFORM_SERVER_URL__: string;

// The platform's API address used when the settings hold none: a setting of
// the build, shared with the host.
export const DEFAULT_API_ADDRESS: string =
  typeof __PLATFORM_SERVER_URL__ === 'string' ? __PLATFORM_SERVER_URL__ : 'https://api.zendro.example';

export const NO_BACKEND_SIGN_IN = '没有后端：登录需要桌面端';

export type RoleName = 'admin' | 'teacher' | 'student' | string;

export interface User {
  username: string;
  email: string;
  serverUrl: string;
  isAdmin: boolean;
  role: RoleName;
}

const str = (v: unknown) => (typeof v === 'string' ? v : '');

export function serverAddressOf(record: Settings | null | undefined): string {
  const url = str(record?.server_url).trim();
  return url !== '' ? url : DEFAULT_API_ADDRESS;
}

// The user the settings name, when they hold a sign-in.
export function accountOf(record: Settings | null | undefined): Omit<User, 'role'> | null {
  if (!record || str(record.auth_token) === '') return null;
  return {
    username: str(record.username),
    email: str(record.email),
    serverUrl: serverAddressOf(record),
    isAdmin: record.is_admin === true,
  };
}

export interface AuthAdapter {
  restore(): Promise<Omit<User, 'role'> | null>;
  serverUrl(): Promise<string>;
  role(): Promise<string>;
  refreshRole(): Promise<string>;
  onRoleChanged(handler: (role: string) => void): () => void;
  login(username: string, password: string): Promise<User>;
  sendCode(email: string): Promise<void>;
  register(username: string, email: string, password: string, code: string): Promise<void>;
  logout(): Promise<void>;
}

export function desktopAuth(on: (event: string, listener: (data: unknown) => void) => () => void): AuthAdapter {
  const serverUrl = async () => {
    try {
      return serverAddressOf(await ConfigService.GetConfig());
    } catch {
      return DEFAULT_API_ADDRESS;
    }
  };
  return {
    async restore() {
      try {
        return accountOf(await ConfigService.GetConfig());
      } catch {
        return null;
      }
    },
    serverUrl,
    role: async () => str(await AgentService.GetRole()),
    refreshRole: async () => str(await AgentService.RefreshRole()),
    onRoleChanged(handler) {
      return on('role:changed', (data) => {
        const role = str((data as { role?: unknown } | null)?.role);
        if (role !== '') handler(role);
      });
    },
    async login(username, password) {
      const server = await serverUrl();
      const reply = await AgentService.Login(server, username, password);
      if (!reply || str(reply.token) === '') throw new Error(T('登录失败：服务无返回'));
      const user: User = {
        username: str(reply.username) || username,
        email: str(reply.email),
        serverUrl: server,
        isAdmin: reply.isAdmin === true,
        role: str(reply.role),
      };
      await writePageSettings({
        server_url: server,
        auth_token: reply.token,
        username: user.username,
        email: user.email,
        is_admin: user.isAdmin,
      });
      return user;
    },
    sendCode: async (email) => AgentService.SendVerificationCode(await serverUrl(), email),
    register: async (username, email, password, code) =>
      AgentService.Register(await serverUrl(), username, email, password, code),
    async logout() {
      await AgentService.Logout().catch(() => {});
      await writePageSettings({ auth_token: '', username: '', email: '', is_admin: false });
    },
  };
}

export function noBackendAuth(): AuthAdapter {
  const refuse = () => Promise.reject(new Error(NO_BACKEND_SIGN_IN));
  return {
    restore: async () => null,
    serverUrl: async () => DEFAULT_API_ADDRESS,
    role: async () => 'student',
    refreshRole: async () => '',
    onRoleChanged: () => () => {},
    login: refuse,
    sendCode: refuse,
    register: refuse,
    logout: async () => {},
  };
}
