// The settings and update dialogs in Chromium over the host stand-in, with
// screenshots of every tab and state under browser/.out for review by eye.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { fail, launchBrowser, PageUnderTest, serveDist, signedInHost, type Handler, type StaticServer, within } from './harness';

let browser: Browser;
let server: StaticServer;
const OUT = join(import.meta.dirname, '.out');

beforeAll(async () => {
  [browser, server] = await Promise.all([launchBrowser(), serveDist()]);
  mkdirSync(OUT, { recursive: true });
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

const LLM = {
  defaultProvider: 'vorn',
  defaultModel: 'llm-ultra',
  providers: [
    { id: 'vorn', vendor: false, api: 'openai-completions', baseUrl: 'https://gw.test/v1', apiKeySet: true, model: 'llm-ultra', models: [{ id: 'llm-ultra', contextWindow: 1_000_000 }] },
    { id: 'openai', vendor: true, api: 'openai-responses', baseUrl: 'https://api.openai.test/v1', apiKeySet: true, model: 'gpt-x', models: [{ id: 'gpt-x', contextWindow: 128_000 }] },
  ],
};

const tools = (n: number) =>
  Array.from({ length: n }, (_, i) => ({ name: `tool_${i + 1}`, description: i % 2 ? 'Maths helper' : 'Reading helper', enabled: i !== 3 ? true : 'false' }));

function settingsHost(overrides: Record<string, Handler> = {}) {
  return signedInHost({
    'ConfigService.GetWorkingDir': () => '/home/amy/.zendro-agent/workspace',
    'AgentService.GetNudgeStatus': () => ({ enabled: true, sessionId: '' }),
    'AgentService.GetLLMConfig': () => LLM,
    'AgentService.GetProviderKinds': () => ['openai-completions', 'anthropic-messages'],
    'AgentService.GetVersionInfo': () => ({ version: '1.4.0', commit: 'abcdef0123', date: '2026-12-01', channel: 'release', os: 'linux', arch: 'amd64', executable: '/opt/zendro/zendro' }),
    'AgentService.GetReleaseHistory': () => ({ releases: [{ version: '1.4.0', date: '2026-12-01', changes: [{ zh: '更快的列表', en: 'Faster lists' }] }] }),
    'AgentService.GetToolList': () => tools(20),
    'AgentService.GetDependencies': () => [{ id: 'pdftotext', name: 'pdftotext', description: 'PDF text', installed: false, methods: ['apt'] }],
    'AgentService.GetAutostart': () => ({ enabled: false, supported: false, note: 'not on this desktop' }),
    'AgentService.NotificationStatus': () => ({ authorized: true, supported: true }),
    'AgentService.GetSkills': () => [{ name: 'essay', description: 'Essay marking', path: '/s/essay', source: 'builtin', enabled: true }],
    'AgentService.GetSkillsDir': () => '/home/amy/.zendro-agent/skills',
    'AgentService.GetExternalMCPStatus': () => ({ connected: false, serverUrl: '', tools: [] }),
    'AgentService.GetLastUpdateResult': () => ({ status: 'ok', from: '1.3.0', to: '1.4.0' }),
    'AgentService.AppMenuStatus': () => ({ supported: true, installed: false, current: '/home/amy/Downloads/zendro', target: '/home/amy/.local/bin/zendro', volatile: true }),
    'AgentService.SaveLLMSelection': () => null,
    'AgentService.SaveCustomProvider': () => null,
    'AgentService.SetToolEnabled': () => null,
    'AgentService.ExportMemories': () => '{"facts":[]}',
    ...overrides,
  });
}

// fresh: a context of its own, for the tests of what the page stores.
async function openSettings(overrides: Record<string, Handler> = {}, tab = 'general', fresh = false) {
  const t = await PageUnderTest.open(browser, server, { handlers: settingsHost(overrides), fresh });
  await t.page.getByTestId('main').waitFor();
  await t.page.getByTestId('open-settings').click();
  await t.page.getByTestId(`tab-${tab}`).click();
  return t;
}


describe('settings dialog', () => {
  it('tool search shows every match past the first 12', async () => {
    const t = await openSettings({}, 'capabilities');
    await within(t, async () => {
      const rows = t.page.locator('[data-switch]');
      await expect.poll(() => rows.count()).toBe(12);
      expect(await t.page.getByText('只显示前 12 个（共 20 个）').count()).toBe(1);
      await t.page.getByTestId('tool-search').fill('MATHS');
      await expect.poll(() => rows.count()).toBe(10);
      await t.page.getByTestId('tool-search').fill('helper');
      await expect.poll(() => rows.count()).toBe(20);
      await t.page.getByTestId('tool-search').fill('');
      await t.page.getByTestId('show-all').click();
      await expect.poll(() => rows.count()).toBe(20);
      expect(await t.page.locator('[data-switch=tool_4] input').isChecked()).toBe(false);
    });
  });

  it('a failed switch is put back, and every switch waits while one change runs', async () => {
    let release!: (ok: boolean) => void;
    const t = await openSettings(
      {
        'AgentService.SetToolEnabled': () =>
          new Promise((resolve, reject) => (release = (ok) => (ok ? resolve(null) : reject(new Error('refused'))))),
      },
      'capabilities',
    );
    await within(t, async () => {
      const box = t.page.locator('[data-switch=tool_1] input');
      await box.waitFor();
      await box.click();
      expect(await box.isChecked()).toBe(false);
      await expect.poll(() => t.page.locator('[data-switch] input:not([disabled])').count()).toBe(0);
      release(false);
      await expect.poll(() => box.isChecked()).toBe(true);
      expect(await t.page.locator('[data-switch] input[disabled]').count()).toBe(0);
      expect(t.calls.find((c) => c.method === 'AgentService.SetToolEnabled')!.args).toEqual(['tool_1', false]);
      expect(await t.text('settings-status')).toBe('');
    });
  });

  it('a failed tool list read says so instead of an empty list', async () => {
    const t = await openSettings({ 'AgentService.GetToolList': fail('hub not ready') }, 'capabilities');
    await within(t, async () => {
      await expect.poll(() => t.text('settings-read-failed')).toBe('读取工具列表失败：hub not ready');
      expect(await t.page.getByTestId('tools-on').count()).toBe(0);
      expect(await t.page.locator('[data-switch]').count()).toBe(0);
      expect((await t.text('seg-tools')).trim()).toBe('工具');
      // The other segments read on their own.
      await t.page.getByTestId('seg-skills').click();
      await t.page.locator('[data-switch=essay]').waitFor();
    });
  });

  it('the frame and "读取中…" show at once; each tab shows as soon as its own reads answer', async () => {
    const held: (() => void)[] = [];
    const hold = (value: unknown) => () => new Promise((resolve) => held.push(() => resolve(value)));
    const t = await openSettings({
      'AgentService.GetVersionInfo': hold({ version: '1.4.0' }),
      'AgentService.GetReleaseHistory': hold({ releases: [] }),
      'AgentService.GetToolList': hold(tools(3)),
      'AgentService.GetDependencies': hold([]),
      'AgentService.GetNudgeStatus': hold({ enabled: true }),
    });
    await within(t, async () => {
      // The general tab needs none of the held reads.
      await t.page.getByTestId('set-workdir').waitFor();
      expect(await t.page.getByTestId('settings-reading').count()).toBe(0);
      for (const tab of ['study', 'about']) {
        await t.page.getByTestId(`tab-${tab}`).click();
        expect(await t.text('settings-reading')).toBe('读取中…');
      }
      await t.page.getByTestId('tab-capabilities').click();
      await t.page.getByTestId('settings-reading').first().waitFor();
      expect(await t.page.locator('[data-switch]').count()).toBe(0);
      for (const release of held.splice(0)) release();
      await t.page.locator('[data-switch]').nth(2).waitFor();
      expect(await t.text('tools-on')).toBe('3 / 3 启用');
      await t.page.getByTestId('tab-about').click();
      await expect.poll(() => t.text('about-facts')).toMatch(/1\.4\.0/);
      await t.page.getByTestId('tab-study').click();
      await t.page.getByTestId('set-nudge').waitFor();
      expect(await t.page.getByTestId('settings-reading').count()).toBe(0);
    });
  });

  it('a stored key is never shown; an empty field keeps it by sending ""', async () => {
    const t = await openSettings({}, 'chat');
    await within(t, async () => {
      const key = t.page.getByTestId('chat-key');
      await expect.poll(() => key.getAttribute('placeholder')).toBe('已存在，留空则不改');
      expect(await key.inputValue()).toBe('');
      await t.page.getByTestId('chat-save').click();
      await expect.poll(() => t.text('chat-note')).toBe('已保存并生效');
      expect(t.calls.find((c) => c.method === 'AgentService.SaveLLMSelection')!.args).toEqual(['vorn', 'llm-ultra', '']);
      expect(t.calls.find((c) => c.method === 'AgentService.SaveCustomProvider')!.args).toEqual([
        'vorn',
        { baseUrl: 'https://gw.test/v1', api: 'openai-completions', apiKey: '', models: [{ id: 'llm-ultra', contextWindow: 1_000_000 }] },
      ]);
      expect(await t.text('settings-status')).toMatch(/^已保存 · \d\d:\d\d$/);
    });
  });

  it('adding a custom provider with a catalog one selected sends its base address', async () => {
    const t = await openSettings({}, 'chat');
    await within(t, async () => {
      await t.page.getByTestId('chat-provider').selectOption('openai');
      await t.page.getByTestId('chat-new-name').fill('  my-gateway ');
      await t.page.getByTestId('chat-window').fill('64000');
      await t.page.getByTestId('chat-add').click();
      await expect.poll(() => t.text('chat-note')).toBe('已添加并生效');
      expect(t.calls.find((c) => c.method === 'AgentService.SaveCustomProvider')!.args).toEqual([
        'my-gateway',
        { baseUrl: 'https://api.openai.test/v1', api: 'openai-completions', apiKey: '', models: [{ id: 'gpt-x', contextWindow: 64000 }] },
      ]);
      expect(t.calls.find((c) => c.method === 'AgentService.SaveLLMSelection')!.args).toEqual(['my-gateway', 'gpt-x', '']);
      expect(await t.page.getByTestId('chat-new-name').inputValue()).toBe('');
    });
  });

  it('a new provider speaks the OpenAI-compatible protocol unless another is chosen', async () => {
    // The names the host's provider registry lists, in its order.
    const t = await openSettings({ 'AgentService.GetProviderKinds': () => ['anthropic', 'openai'] }, 'chat');
    await within(t, async () => {
      const kind = t.page.getByTestId('chat-new-kind');
      await expect.poll(() => kind.locator('option').count()).toBe(2);
      await expect.poll(() => kind.inputValue()).toBe('openai');
      await t.page.getByTestId('chat-new-name').fill('my-gateway');
      await t.page.getByTestId('chat-add').click();
      await expect.poll(() => t.text('chat-note')).toBe('已添加并生效');
      expect(t.calls.find((c) => c.method === 'AgentService.SaveCustomProvider')!.args[1]).toMatchObject({ api: 'openai' });
    });
  });

  it('autostart is disabled when unsupported and shows the host note', async () => {
    const t = await openSettings({}, 'general', true);
    await within(t, async () => {
      const box = t.page.getByTestId('set-autostart');
      await expect.poll(() => box.isDisabled()).toBe(true);
      await t.page.getByText('not on this desktop').waitFor();
      await t.page.getByTestId('set-font').locator('[data-size=lg]').click();
      expect(await t.page.evaluate(() => [document.documentElement.dataset.fs, localStorage.getItem('zendro-font-size')])).toEqual([
        'lg',
        'lg',
      ]);
    });
  });

  it('the export arrives as "memory-export.json"', async () => {
    const t = await openSettings({}, 'data');
    await within(t, async () => {
      const download = t.page.waitForEvent('download');
      await t.page.getByTestId('export-memories').click();
      expect((await download).suggestedFilename()).toBe('memory-export.json');
    });
  });

  it('a packaged install says the package manager updates it, and its menu entry is the package\'s', async () => {
    const packaged = 'v1.5.0 已发布。这份程序由软件包管理器安装，请安装新的软件包来更新。';
    const t = await openSettings(
      {
        'AgentService.GetVersionInfo': () => ({ version: '1.4.0', commit: 'abcdef0123', date: '2026-12-01', channel: 'release', os: 'linux', arch: 'amd64', executable: '/usr/bin/zendro-agent', packaged: true }),
        'AgentService.AppMenuStatus': () => ({ supported: true, installed: true, entryPath: '/usr/share/applications/zendro-agent.desktop', exec: '/usr/bin/zendro-agent', current: '/usr/bin/zendro-agent', target: '/usr/bin/zendro-agent', volatile: false }),
        'AgentService.CheckForUpdate': () => ({ hasUpdate: false, currentVersion: '1.4.0', latestVersion: '1.5.0', notes: packaged }),
      },
      'about',
    );
    await within(t, async () => {
      await t.page.getByTestId('packaged-note').waitFor();
      await t.page.getByText('软件包已把它加入应用菜单：从「应用」里搜索 ZENDRO Agent 启动。').waitFor();
      expect(await t.page.getByText('之后的更新会自动替换这个文件', { exact: false }).count()).toBe(0);
      await t.page.getByTestId('check-update').click();
      await expect.poll(() => t.text('update-status')).toBe(packaged);
      expect(await t.page.getByText('立即更新').count()).toBe(0);
    });
  });

  it('signing out from the account tab asks first', async () => {
    const t = await openSettings({}, 'account');
    await within(t, async () => {
      expect(await t.text('role-badge')).toBe('学生');
      t.page.once('dialog', (d) => void d.dismiss());
      await t.page.getByTestId('sign-out').click();
      expect(t.count('AgentService.Logout')).toBe(0);
      t.page.once('dialog', (d) => void d.accept());
      await t.page.getByTestId('sign-out').click();
      await t.page.getByTestId('signin').waitFor();
      expect(t.count('AgentService.Logout')).toBe(1);
    });
  });
});

describe('update dialog', () => {
  const offer = (extra: Record<string, unknown> = {}) => ({
    'AgentService.CheckForUpdate': () => ({ hasUpdate: true, latestVersion: '2.0.0', currentVersion: '1.4.0', downloadSize: 1_048_576, notes: 'Faster lists', ...extra }),
  });

  it('shows the size, runs with progress, cannot be dismissed while running, and fails with "未知错误"', async () => {
    const t = await PageUnderTest.open(browser, server, { handlers: settingsHost({ ...offer(), 'AgentService.ApplyUpdate': () => null }) });
    await within(t, async () => {
      const dialog = t.page.getByTestId('update-dialog');
      await dialog.waitFor();
      expect(await t.text('update-size')).toBe('1.0 MB');
      await t.page.screenshot({ path: join(OUT, 'update-idle.png') });
      await t.page.getByTestId('update-start').click();
      await expect.poll(() => t.text('update-text')).toBe('准备下载…');
      await t.emit('update:progress', { phase: 'download', received: 524_288, total: 1_048_576, percent: 50 });
      await expect.poll(() => t.text('update-text')).toBe('下载中 512 KB / 1.0 MB (50%)');
      expect(await t.page.getByTestId('update-bar').evaluate((el) => el.style.width)).toBe('50%');
      await t.page.screenshot({ path: join(OUT, 'update-running.png') });
      await t.page.keyboard.press('Escape');
      await t.page.getByTestId('update-backdrop').click({ position: { x: 5, y: 5 } });
      expect(await dialog.count()).toBe(1);
      expect(await t.page.getByTestId('update-close').count()).toBe(0);
      await t.emit('update:progress', { phase: 'error', err: '' });
      await expect.poll(() => t.text('update-text')).toBe('更新失败：未知错误');
      await t.page.screenshot({ path: join(OUT, 'update-failed.png') });
      await t.page.getByTestId('update-manual').click();
      await expect.poll(() => t.calls.filter((c) => c.method === 'runtime.OpenURL').length).toBe(1);
      await t.page.getByTestId('update-later').click();
      await dialog.waitFor({ state: 'detached' });
    });
  });

  it('a failing call fails the dialog with its text; retry runs again', async () => {
    let calls = 0;
    const t = await PageUnderTest.open(browser, server, {
      handlers: settingsHost({ ...offer({ downloadSize: 0 }), 'AgentService.ApplyUpdate': () => (calls++ ? null : fail('no disk')()) }),
    });
    await within(t, async () => {
      await t.page.getByTestId('update-dialog').waitFor();
      expect(await t.page.getByTestId('update-size').count()).toBe(0);
      await t.page.getByTestId('update-start').click();
      await expect.poll(() => t.text('update-text')).toBe('更新失败：no disk');
      await t.page.getByTestId('update-retry').click();
      await expect.poll(() => t.text('update-text')).toBe('准备下载…');
      expect(calls).toBe(2);
    });
  });
});

describe('after a failed update', () => {
  it('the next start opens the dialog failed with the reason, once; retry installs again', async () => {
    let applied = 0;
    const t = await PageUnderTest.open(browser, server, {
      fresh: true,
      handlers: settingsHost({
        'AgentService.CheckForUpdate': () => ({ hasUpdate: true, latestVersion: '2.0.0', currentVersion: '1.4.0', downloadSize: 0, notes: '' }),
        'AgentService.GetLastUpdateResult': () => ({
          status: 'failed',
          from: '1.4.0',
          to: '2.0.0',
          error: ' install new binary: the file is in use \n',
          at: '2026-12-18T01:00:00Z',
          current: '1.4.0',
          note: '上次更新失败：install new binary: the file is in use',
        }),
        'AgentService.ApplyUpdate': () => (applied++, null),
      }),
    });
    await within(t, async () => {
      const dialog = t.page.getByTestId('update-dialog');
      await dialog.waitFor();
      expect(await dialog.getAttribute('data-state')).toBe('failed');
      expect(await t.text('update-text')).toBe('上次更新失败：install new binary: the file is in use');
      await t.page.screenshot({ path: join(OUT, 'update-failed-at-start.png') });
      await t.page.getByTestId('update-retry').click();
      await expect.poll(() => t.text('update-text')).toBe('准备下载…');
      expect(applied).toBe(1);
      // Told once: the next start offers the version as usual.
      await t.page.reload();
      await t.page.getByTestId('update-dialog').waitFor();
      expect(await t.page.getByTestId('update-dialog').getAttribute('data-state')).toBe('idle');
    });
  });
});

describe('screenshots for review', () => {
  it('each settings tab, in both themes', async () => {
    const t = await openSettings();
    await within(t, async () => {
      for (const theme of ['light', 'dark']) {
        await t.page.evaluate((v) => (document.documentElement.dataset.theme = v), theme);
        for (const tab of ['general', 'chat', 'study', 'capabilities', 'account', 'data', 'about']) {
          await t.page.getByTestId(`tab-${tab}`).click();
          await t.settled(() => document.body.innerHTML);
          await t.page.screenshot({ path: join(OUT, `settings-${tab}-${theme}.png`) });
        }
      }
    });
  });
});
