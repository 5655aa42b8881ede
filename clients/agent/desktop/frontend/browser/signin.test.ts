// The sign-in and registration screen in Chromium over the host stand-in.
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { fail, launchBrowser, PageUnderTest, serveDist, signedInHost, type Handler, type StaticServer, within } from './harness';

let browser: Browser;
let server: StaticServer;

beforeAll(async () => {
  [browser, server] = await Promise.all([launchBrowser(), serveDist()]);
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

// A host with settings but no token: start-up ends at the sign-in screen.
// The settings record is kept as the host keeps it: a sign-in saves the token
// and the start-up that follows reads it back. A record that never changed
// would send the page back to the sign-in screen a moment after it showed the
// main view.
function signedOutHost(overrides: Record<string, Handler> = {}) {
  let record: Record<string, unknown> = { lang: 'zh', server_url: ' https://platform.test/api ', auth_token: '' };
  return signedInHost({
    'ConfigService.GetConfig': () => ({ ...record }),
    'ConfigService.SaveConfig': (next: Record<string, unknown>) => {
      record = { ...next };
      return null;
    },
    'AgentService.Login': (_s: string, username: string) => ({ token: 'opaque', username, email: 'a@test', role: 'student', isAdmin: false }),
    'AgentService.Register': () => null,
    'AgentService.SendVerificationCode': () => null,
    ...overrides,
  });
}

interface Case {
  name: string;
  mode: 'login' | 'register';
  fields: Record<string, string>;
  host?: Record<string, Handler>;
  error?: string;
  signedIn?: boolean;
  calls: { method: string; args: unknown[] }[];
}

const REGISTER = { username: 'amy_01', email: 'amy@school.test', password: 'pw', code: '123456' };
const SERVER = 'https://platform.test/api';

const cases: Case[] = [
  {
    name: 'a three-character username is refused before any call',
    mode: 'register',
    fields: { ...REGISTER, username: 'amy' },
    error: '用户名需为 4–16 位字母、数字、下划线或短横线（邮箱请填在「邮箱」一栏）',
    calls: [],
  },
  {
    name: 'a dotted username is refused',
    mode: 'register',
    fields: { ...REGISTER, username: 'amy.lee' },
    error: '用户名需为 4–16 位字母、数字、下划线或短横线（邮箱请填在「邮箱」一栏）',
    calls: [],
  },
  {
    name: 'an e-mail without a dot after "@" is refused',
    mode: 'register',
    fields: { ...REGISTER, email: 'amy@school' },
    error: '邮箱格式不对',
    calls: [],
  },
  {
    name: 'the username is trimmed and the password sent as typed',
    mode: 'login',
    fields: { username: '  amy  ', password: '  spaced pw' },
    signedIn: true,
    calls: [{ method: 'AgentService.Login', args: [SERVER, 'amy', '  spaced pw'] }],
  },
  {
    name: 'a JSON error shows only its message',
    mode: 'login',
    fields: { username: 'amy', password: 'pw' },
    host: { 'AgentService.Login': fail('{"message":"x"}') },
    error: '登录失败：x',
    calls: [{ method: 'AgentService.Login', args: [SERVER, 'amy', 'pw'] }],
  },
  {
    name: 'registration that works with a sign-in that fails',
    mode: 'register',
    fields: REGISTER,
    host: { 'AgentService.Login': fail('locked') },
    error: '注册失败：locked',
    calls: [
      { method: 'AgentService.Register', args: [SERVER, 'amy_01', 'amy@school.test', 'pw', '123456'] },
      { method: 'AgentService.Login', args: [SERVER, 'amy_01', 'pw'] },
    ],
  },
  {
    name: 'a sign-in whose settings record is null',
    mode: 'login',
    fields: { username: 'amy', password: 'pw' },
    host: { 'ConfigService.GetConfig': () => null },
    error: '登录失败：配置读取失败',
    calls: [{ method: 'AgentService.Login', args: ['https://api.zendro.example', 'amy', 'pw'] }],
  },
  {
    name: 'registration then sign-in',
    mode: 'register',
    fields: REGISTER,
    signedIn: true,
    calls: [
      { method: 'AgentService.Register', args: [SERVER, 'amy_01', 'amy@school.test', 'pw', '123456'] },
      { method: 'AgentService.Login', args: [SERVER, 'amy_01', 'pw'] },
    ],
  },
];

describe('sign-in screen', () => {
  it.each(cases)('$name', async (c) => {
    const t = await PageUnderTest.open(browser, server, { handlers: signedOutHost(c.host) });
    await within(t, async () => {
      await t.page.getByTestId('signin').waitFor();
      if (c.mode === 'register') await t.page.getByTestId('to-register').click();
      for (const [name, value] of Object.entries(c.fields)) await t.page.locator(`input[name=${name}]`).fill(value);
      await t.page.getByTestId('signin-submit').click();
      if (c.error) await expect.poll(() => t.text('signin-error')).toBe(c.error);
      if (c.signedIn) await t.page.getByTestId('main').waitFor();
      const account = ['AgentService.Login', 'AgentService.Register', 'AgentService.SendVerificationCode'];
      expect(t.calls.filter((call) => account.includes(call.method))).toEqual(c.calls);
    });
  });

  it('labels follow the mode, typed values survive a switch, and the code is sent to the trimmed address', async () => {
    const t = await PageUnderTest.open(browser, server, { handlers: signedOutHost() });
    await within(t, async () => {
      await t.page.getByTestId('signin').waitFor();
      expect(await t.text('server-address')).toBe(SERVER);
      await t.page.locator('input[name=username]').fill('amy_01');
      await t.page.getByTestId('to-register').click();
      expect(await t.page.locator('input[name=password]').getAttribute('autocomplete')).toBe('new-password');
      await t.page.getByTestId('send-code').click();
      expect(await t.text('signin-error')).toBe('请填写邮箱');
      await t.page.locator('input[name=email]').fill(' amy@school.test ');
      await t.page.getByTestId('send-code').click();
      await expect.poll(() => t.text('signin-info')).toBe('验证码已发送，请查收邮件。');
      expect(t.calls.find((c) => c.method === 'AgentService.SendVerificationCode')!.args).toEqual([SERVER, 'amy@school.test']);
      await t.page.getByTestId('to-login').click();
      expect(await t.page.locator('input[name=username]').inputValue()).toBe('amy_01');
      expect(await t.page.locator('input[name=password]').getAttribute('autocomplete')).toBe('current-password');
    });
  });
});

describe('right after signing in', () => {
  it('the knowledge base opened while the agent is still starting lists its documents once the start ends', async () => {
    let release!: () => void;
    const starting = new Promise<void>((resolve) => (release = resolve));
    let started = false;
    const t = await PageUnderTest.open(browser, server, {
      handlers: signedOutHost({
        'AgentService.BootstrapLLM': async () => {
          await starting;
          started = true;
          return null;
        },
        'AgentService.ListKnowledgeDocuments': () => {
          if (!started) throw new Error('knowledge base not initialized');
          return [{ id: 'd1', name: 'algebra.md', status: 'indexed', doc_type: '' }];
        },
      }),
    });
    await within(t, async () => {
      await t.page.getByTestId('signin').waitFor();
      await t.page.locator('input[name=username]').fill('amy_01');
      await t.page.locator('input[name=password]').fill('pw');
      await t.page.getByTestId('signin-submit').click();
      await t.page.getByTestId('open-knowledge').click();
      // It waits for the start instead of asking a store not opened yet.
      await t.page.getByText('知识库启动中…').waitFor();
      expect(t.count('AgentService.ListKnowledgeDocuments')).toBe(0);
      release();
      await t.page.getByText('algebra.md').waitFor();
      expect(await t.page.getByText('加载失败').count()).toBe(0);
    });
  });
});
