// Every dialog, overlay and pop-over in a small window, at the standard and
// the largest font size: each keeps its close control and its box inside the
// window, and what does not fit scrolls inside it. Screenshots under
// browser/.out for review.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Locator } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, PageUnderTest, selectLastRow, serveDist, signedInHost, type StaticServer, within } from './harness';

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

const LONG_NOTES = Array.from({ length: 60 }, (_, i) => `- change ${i + 1}: lists and dialogs are faster`).join('\n');

function host() {
  return signedInHost({
    'ChatHistoryService.LoadSession': (id: string) => ({
      id,
      title: 'First',
      messages: [
        { role: 'user', content: 'filler question' },
        { role: 'user', content: 'A passage about photosynthesis and light.' },
      ],
      total_count: 2,
      earliest_seq: 1,
      has_more: false,
    }),
    'ConfigService.GetWorkingDir': () => '/home/amy/.zendro-agent/workspace',
    'AgentService.GetNudgeStatus': () => ({ enabled: true, sessionId: '' }),
    'AgentService.GetLLMConfig': () => ({
      defaultProvider: 'vorn',
      defaultModel: 'llm-ultra',
      providers: [{ id: 'vorn', vendor: false, api: 'openai-completions', apiKeySet: true, models: [{ id: 'llm-ultra', contextWindow: 1_000_000 }] }],
    }),
    'AgentService.GetProviderKinds': () => ['openai-completions'],
    'AgentService.GetVersionInfo': () => ({ version: '1.4.0', commit: 'abcdef0123', date: '2026-12-01', channel: 'release', os: 'linux', arch: 'amd64' }),
    'AgentService.GetReleaseHistory': () => ({
      releases: Array.from({ length: 12 }, (_, i) => ({ version: `1.${i}.0`, date: '2026-12-01', changes: [{ zh: '更快的列表', en: 'Faster lists' }] })),
    }),
    'AgentService.GetToolList': () => Array.from({ length: 30 }, (_, i) => ({ name: `tool_${i}`, description: 'A tool with a description', enabled: 'true' })),
    'AgentService.GetDependencies': () => [],
    'AgentService.GetAutostart': () => ({ enabled: false, supported: true }),
    'AgentService.NotificationStatus': () => ({ authorized: true, supported: true }),
    'AgentService.GetSkills': () => [],
    'AgentService.GetSkillsDir': () => '/home/amy/.zendro-agent/skills',
    'AgentService.GetExternalMCPStatus': () => ({ connected: false, serverUrl: '', tools: [] }),
    'AgentService.GetLastUpdateResult': () => null,
    'AgentService.AppMenuStatus': () => ({ supported: false }),
    'AgentService.ListKnowledgeDocuments': () => [],
    'AgentService.FollowupStart': () => 'fu_1',
    'AgentService.FollowupClose': () => null,
    'AgentService.Translate': () => ({ source: 'en', target: 'zh', text: '光合作用' }),
    'AgentService.CheckForUpdate': () => ({ hasUpdate: true, latestVersion: '2.0.0', currentVersion: '1.4.0', downloadSize: 1_048_576, notes: LONG_NOTES }),
  });
}

// Fails unless the element's box lies inside the window.
async function inside(t: PageUnderTest, what: string, element: Locator) {
  const box = await element.boundingBox();
  const view = t.page.viewportSize()!;
  expect(box, `${what} has no box`).not.toBeNull();
  const { x, y, width, height } = box!;
  expect({ x, y, right: x + width, bottom: y + height }, `${what} in a ${view.width}x${view.height} window`).toEqual({
    x: expect.toSatisfy((v: number) => v >= 0),
    y: expect.toSatisfy((v: number) => v >= 0),
    right: expect.toSatisfy((v: number) => v <= view.width + 0.5),
    bottom: expect.toSatisfy((v: number) => v <= view.height + 0.5),
  });
}

describe('a small window', () => {
  for (const [width, height, size] of [
    [900, 600, 'md'],
    [800, 600, 'md'],
    [800, 600, 'xl'],
  ] as const) {
    it(`at ${width}x${height}, font ${size}: every dialog, overlay and pop-over keeps its close control inside`, async () => {
      const t = await PageUnderTest.open(browser, server, { handlers: host() });
      await within(t, async () => {
        await t.page.setViewportSize({ width, height });
        await t.page.evaluate((fs) => localStorage.setItem('zendro-font-size', fs), size);
        await t.page.reload();
        const shot = (name: string) => t.page.screenshot({ path: join(OUT, `small-${width}x${height}-${size}-${name}.png`) });

        // The update offer comes first, with notes longer than the window.
        const update = t.page.getByTestId('update-dialog');
        await update.waitFor();
        await inside(t, 'the update dialog', update);
        await inside(t, 'the update dialog\'s close button', t.page.getByTestId('update-close'));
        await inside(t, 'the update dialog\'s "稍后"', t.page.getByTestId('update-later'));
        await shot('update');
        await t.page.getByTestId('update-close').click();
        await update.waitFor({ state: 'detached' });

        // The settings, every tab: the frame inside the window, the tab's
        // end reachable by scrolling its body.
        await t.page.getByTestId('open-settings').click();
        const dialog = t.page.getByTestId('settings');
        for (const tab of ['general', 'chat', 'study', 'capabilities', 'account', 'data', 'about']) {
          await t.page.getByTestId(`tab-${tab}`).click();
          await t.page.locator(`[data-testid=settings][data-tab=${tab}] .section`).first().waitFor();
          await t.page.getByTestId('settings-reading').waitFor({ state: 'detached' });
          await inside(t, `the settings on ${tab}`, dialog);
          await inside(t, `×  on ${tab}`, t.page.getByTestId('settings-close'));
          await inside(t, `"关闭" on ${tab}`, dialog.locator('.modal__foot').getByRole('button', { name: '关闭', exact: true }));
          const last = dialog.locator('.modal__body .section').last();
          await last.evaluate((el) => el.scrollIntoView({ block: 'end' }));
          await inside(t, `the end of ${tab}`, last.locator('> :last-child'));
          await shot(`settings-${tab}`);
        }
        await dialog.locator('.modal__foot').getByRole('button', { name: '关闭', exact: true }).click();
        await dialog.waitFor({ state: 'detached' });

        // The knowledge base.
        await t.page.getByTestId('open-knowledge').click();
        await t.page.getByTestId('knowledge').waitFor();
        await inside(t, 'the knowledge base', t.page.getByTestId('knowledge'));
        await inside(t, 'the knowledge base\'s back button', t.page.getByTestId('kb-back'));
        await inside(t, 'the knowledge base\'s upload button', t.page.getByTestId('kb-upload'));
        await shot('knowledge');
        await t.page.getByTestId('kb-back').click();
        await t.page.getByTestId('knowledge').waitFor({ state: 'detached' });

        // The model menu.
        await t.page.getByTestId('model-button').click();
        await inside(t, 'the model menu', t.page.getByTestId('model-menu'));
        await shot('model-menu');
        await t.page.keyboard.press('Escape');
        await t.page.getByTestId('model-menu').waitFor({ state: 'detached' });

        // The translation pop-over and the follow-up window, from a
        // selection in the transcript.
        await t.page.locator('[data-session-id=s1]').click();
        await t.page.getByText('A passage about photosynthesis and light.').waitFor();
        await selectLastRow(t);
        await t.page.getByTestId('selection-translate').click();
        await expect.poll(() => t.text('translate-text')).toBe('光合作用');
        await inside(t, 'the translation pop-over', t.page.getByTestId('translate'));
        await inside(t, 'the pop-over\'s close button', t.page.getByTestId('translate-close'));
        await shot('translate');
        await t.page.getByTestId('translate-close').click();
        await selectLastRow(t);
        await t.page.getByTestId('selection-followup').dispatchEvent('click');
        await t.page.getByTestId('followup').waitFor();
        await inside(t, 'the follow-up window', t.page.getByTestId('followup'));
        await inside(t, 'the follow-up window\'s close button', t.page.getByTestId('followup-close'));
        await shot('followup');
        await t.page.getByTestId('followup-close').click();
        await t.page.getByTestId('followup').waitFor({ state: 'detached' });
      });
    });
  }
});
