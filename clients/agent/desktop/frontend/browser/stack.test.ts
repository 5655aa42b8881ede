// The page while the agent's stack starts: the frame and the history are
// there at once, what reads from the stack waits for it and reads once it
// is up (told by the start's answer or the host's event, never by asking in
// a loop), and a message sent meanwhile goes out then.
import { describe, expect, it } from 'vitest';
import { browserForFile, openSettled, PageUnderTest, signedInHost, type Handler, within } from './harness';

const opened = browserForFile();

// A start the test lets end when it wants; each start waits for its own
// release.
function heldStarts() {
  const releases: ((error?: string) => void)[] = [];
  return {
    handler: (): Promise<null> =>
      new Promise((resolve, reject) =>
        releases.push((error) => (error === undefined ? resolve(null) : reject(new Error(error)))),
      ),
    release(error?: string) {
      const next = releases.shift();
      if (!next) throw new Error('no start is waiting');
      next(error);
    },
    get waiting() {
      return releases.length;
    },
  };
}

// The model settings as the host gives them once the stack wrote the
// built-in provider; before, the default is empty.
function modelSettings(model: () => string) {
  return () => ({
    defaultProvider: model() === '' ? '' : 'vorn',
    defaultModel: model(),
    providers: [{ id: 'vorn', vendor: false, apiKeySet: true, model: model(), models: [{ id: 'llm-ultra', contextWindow: 1048576 }, { id: 'llm-mini', contextWindow: 131072 }] }],
  });
}

function stackHost(overrides: Record<string, Handler> = {}) {
  return signedInHost({
    'AgentService.GetLLMConfig': modelSettings(() => 'llm-ultra'),
    'AgentService.ListKnowledgeDocuments': () => [],
    'AgentService.ListNotes': () => [],
    'AgentService.GetNudgeStatus': () => ({ sessionId: '', enabled: true }),
    'AgentService.GetVersionInfo': () => ({ version: '1.2.3' }),
    'AgentService.SendMessageIn': () => null,
    'AgentService.GetToolList': () => [{ name: 'web_search', description: 'search', enabled: true }],
    ...overrides,
  });
}

type Starts = ReturnType<typeof heldStarts>;

// Opens the page on a host whose starts are held and runs `check` once the
// main view is shown and the first start waits.
async function whileStarting(overrides: Record<string, Handler>, check: (t: PageUnderTest, starts: Starts) => Promise<void>) {
  const starts = heldStarts();
  const t = await PageUnderTest.open(opened.browser(), opened.server(), {
    handlers: stackHost({ 'AgentService.BootstrapLLM': starts.handler, ...overrides }),
    fresh: true,
  });
  await within(t, async () => {
    await t.page.getByTestId('main').waitFor();
    await expect.poll(() => starts.waiting).toBe(1);
    await check(t, starts);
  });
}

describe('before the agent stack is up', () => {
  it('shows the frame and the history, waits to read the model, notes and knowledge base, and reads them once it is up', async () => {
    await whileStarting({}, async (t, starts) => {
      await expect.poll(() => t.page.getByTestId('session-list').innerText()).toContain('First');
      const button = t.page.getByTestId('model-button');
      expect(await button.getAttribute('aria-busy')).toBe('true');
      expect(await button.getAttribute('title')).toBe('模型启动中…');
      expect(await t.text('gauge')).toBe('…');
      await t.page.getByTestId('toggle-notes').click();
      expect(await t.text('notes-tree')).toContain('读取中…');
      await t.page.getByTestId('open-knowledge').click();
      expect(await t.text('kb-empty')).toBe('知识库启动中…');
      await openSettled(t);
      for (const read of ['GetLLMConfig', 'ListNotes', 'ListKnowledgeDocuments']) expect(t.count(`AgentService.${read}`)).toBe(0);

      starts.release();
      await expect.poll(() => t.text('kb-empty')).toBe('暂无文档，点击右上角上传');
      await t.page.getByTestId('kb-back').click();
      await expect.poll(() => button.innerText()).toBe('llm-ultra ▾');
      expect(await button.getAttribute('title')).toBe('当前模型：vorn · llm-ultra（点击切换）');
      expect(await button.getAttribute('aria-busy')).toBe('false');
      await expect.poll(() => t.text('notes-tree')).toContain('还没有笔记');
      expect(await t.text('gauge')).toBe('0%');
      // Once each: nothing asks again while nothing changed.
      await openSettled(t);
      expect(t.count('AgentService.GetLLMConfig')).toBe(1);
      expect(t.count('AgentService.ListNotes')).toBe(1);
      expect(t.count('AgentService.ListKnowledgeDocuments')).toBe(1);
    });
  });

  it('holds a message sent meanwhile, says so, and sends it once the stack is up', async () => {
    await whileStarting({}, async (t, starts) => {
      await t.page.getByTestId('composer').fill('typed while it starts');
      await t.page.getByTestId('send').click();
      await t.page.getByTestId('send-waiting').waitFor();
      expect(await t.page.getByTestId('transcript').innerText()).toContain('typed while it starts');
      await openSettled(t);
      expect(t.count('AgentService.SendMessageIn')).toBe(0);

      starts.release();
      await expect.poll(() => t.count('AgentService.SendMessageIn')).toBe(1);
      expect(t.calls.find((c) => c.method === 'AgentService.SendMessageIn')!.args).toEqual(['', 'typed while it starts']);
      await t.page.getByTestId('running').waitFor();
      expect(await t.page.getByTestId('send-waiting').count()).toBe(0);
    });
  });

  it('a failed start lets the message go to the host, which refuses it back into the composer', async () => {
    const refuse = () => {
      throw new Error('agent not initialized');
    };
    await whileStarting({ 'AgentService.SendMessageIn': refuse }, async (t, starts) => {
      await t.page.getByTestId('composer').fill('kept whatever happens');
      await t.page.getByTestId('send').click();
      await t.page.getByTestId('send-waiting').waitFor();
      starts.release('provider down');
      await t.page.getByTestId('send-refused').waitFor();
      expect(await t.page.getByTestId('composer').inputValue()).toBe('kept whatever happens');
      expect(await t.text('pill')).toBe('模型未就绪');
    });
  });

  it('reads again when the host says the stack started anew, and waits again after a sign-out and a new sign-in', async () => {
    let model = 'llm-ultra';
    const host = {
      'AgentService.GetLLMConfig': modelSettings(() => model),
      'AgentService.Login': () => ({ token: 'new-opaque', username: 'amy', email: 'a@test', role: 'student', isAdmin: false }),
    };
    await whileStarting(host, async (t, starts) => {
      starts.release();
      const button = t.page.getByTestId('model-button');
      await expect.poll(() => button.innerText()).toBe('llm-ultra ▾');

      // Another screen changed the model and the host started the stack again.
      model = 'llm-mini';
      await t.emit('agent:ready', { ok: true });
      await expect.poll(() => button.innerText()).toBe('llm-mini ▾');

      await t.page.getByTestId('open-settings').click();
      await t.page.getByTestId('tab-account').click();
      t.page.once('dialog', (d) => void d.accept());
      await t.page.getByTestId('sign-out').click();
      await t.page.getByTestId('signin').waitFor();
      // The new account's start has not written its model yet.
      model = '';
      await t.page.locator('input[name=username]').fill('amy');
      await t.page.locator('input[name=password]').fill('pw');
      await t.page.getByRole('button', { name: '登录', exact: true }).click();
      await t.page.getByTestId('main').waitFor();
      await expect.poll(() => starts.waiting).toBe(1);
      const reads = t.count('AgentService.GetLLMConfig');
      expect(await button.getAttribute('aria-busy')).toBe('true');
      await openSettled(t);
      expect(t.count('AgentService.GetLLMConfig')).toBe(reads);
      model = 'llm-ultra';
      starts.release();
      await expect.poll(() => button.innerText()).toBe('llm-ultra ▾');
    });
  });

  it('the tools tab waits for the stack and lists once it is up', async () => {
    await whileStarting({}, async (t, starts) => {
      await t.page.getByTestId('open-settings').click();
      await t.page.getByTestId('tab-capabilities').click();
      await t.page.getByTestId('settings-reading').first().waitFor();
      await openSettled(t);
      expect(t.count('AgentService.GetToolList')).toBe(0);
      starts.release();
      await expect.poll(() => t.page.getByTestId('settings').innerText()).toContain('web_search');
      expect(t.count('AgentService.GetToolList')).toBe(1);
    });
  });
});
