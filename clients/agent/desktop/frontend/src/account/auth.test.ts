import { beforeEach, describe, expect, it } from 'vitest';
import { detectRuntime, setRuntime } from '../host/runtime';
import { saveWorkingDirectory } from '../host/settings_record';
import { TestHost } from '../testing/stand_in';
import { DEFAULT_API_ADDRESS, desktopAuth, noBackendAuth, NO_BACKEND_SIGN_IN } from './auth';

const RECORD = {
  lang: 'en',
  server_url: ' https://platform.test/api ',
  auth_token: 'old-opaque',
  username: 'amy',
  email: 'amy@test',
  is_admin: true,
  llm_active_provider: 'vorn',
  disabled_tools: ['run'],
};

let host: TestHost;
let saved: Record<string, unknown>[];

beforeEach(() => {
  saved = [];
  host = new TestHost({
    'ConfigService.GetConfig': () => structuredClone(RECORD),
    'ConfigService.SaveConfig': (record: Record<string, unknown>) => void saved.push(record),
    'ConfigService.GetWorkingDir': () => '/work',
    'AgentService.Logout': () => {
      throw new Error('offline');
    },
  });
  setRuntime(detectRuntime({ __hostStandIn: host }));
});

const auth = () => desktopAuth((event, listener) => host.on(event, listener));

describe('desktop AuthAdapter', () => {
  it('restores the stored user with the trimmed server address', async () => {
    expect(await auth().restore()).toEqual({ username: 'amy', email: 'amy@test', serverUrl: 'https://platform.test/api', isAdmin: true });
    host.handlers['ConfigService.GetConfig'] = () => ({ ...RECORD, auth_token: '' });
    expect(await auth().restore()).toBeNull();
    host.handlers['ConfigService.GetConfig'] = () => {
      throw new Error('x');
    };
    expect(await auth().restore()).toBeNull();
    expect(await auth().serverUrl()).toBe(DEFAULT_API_ADDRESS);
  });

  it('signs in, then writes only its own keys into the record just read', async () => {
    host.handlers['AgentService.Login'] = () => ({ token: 'new-opaque', username: '', email: 'e@test', role: 'teacher', isAdmin: false });
    const user = await auth().login('typed', 'pw');
    expect(user).toEqual({ username: 'typed', email: 'e@test', serverUrl: 'https://platform.test/api', isAdmin: false, role: 'teacher' });
    expect(host.calls.find((c) => c.method === 'AgentService.Login')!.args).toEqual(['https://platform.test/api', 'typed', 'pw']);
    expect(saved).toEqual([
      { ...RECORD, server_url: 'https://platform.test/api', auth_token: 'new-opaque', username: 'typed', email: 'e@test', is_admin: false },
    ]);
  });

  it('a reply without a token fails and saves nothing', async () => {
    host.handlers['AgentService.Login'] = () => ({ username: 'x' });
    await expect(auth().login('a', 'b')).rejects.toThrow('登录失败：服务无返回');
    expect(saved).toEqual([]);
  });

  it('a missing record fails the sign-in with the read error', async () => {
    host.handlers['AgentService.Login'] = () => ({ token: 't' });
    const calls = [RECORD, null];
    host.handlers['ConfigService.GetConfig'] = () => calls.shift();
    await expect(auth().login('a', 'b')).rejects.toThrow('配置读取失败');
    expect(saved).toEqual([]);
  });

  it('signs out even when the host call fails, emptying only the account keys', async () => {
    await auth().logout();
    expect(saved).toEqual([{ ...RECORD, auth_token: '', username: '', email: '', is_admin: false }]);
  });

  it('hears role changes with a role only', () => {
    const roles: string[] = [];
    const off = auth().onRoleChanged((r) => roles.push(r));
    host.emit('role:changed', { role: '' });
    host.emit('role:changed', { role: 'admin' });
    off();
    host.emit('role:changed', { role: 'teacher' });
    expect(roles).toEqual(['admin']);
  });

  it('saves the working folder into the whole record', async () => {
    expect(await saveWorkingDirectory('/home/amy')).toBe('/work');
    expect(saved).toEqual([{ ...RECORD, working_directory: '/home/amy' }]);
  });
});

describe('AuthAdapter without a backend', () => {
  it('restores nothing and refuses every account action', async () => {
    const a = noBackendAuth();
    expect(await a.restore()).toBeNull();
    expect(await a.serverUrl()).toBe(DEFAULT_API_ADDRESS);
    expect(await a.role()).toBe('student');
    expect(await a.refreshRole()).toBe('');
    await expect(a.login('a', 'b')).rejects.toThrow(NO_BACKEND_SIGN_IN);
    await expect(a.sendCode('e')).rejects.toThrow(NO_BACKEND_SIGN_IN);
    await expect(a.register('a', 'e', 'p', 'c')).rejects.toThrow(NO_BACKEND_SIGN_IN);
    await expect(a.logout()).resolves.toBeUndefined();
  });
});
