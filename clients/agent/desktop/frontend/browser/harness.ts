// The page test harness: Debian's Chromium driven by playwright-core, the
// built page served from dist on loopback, and the host replaced by a
// stand-in whose calls are answered from tables in the test and recorded.
import { createServer, type Server } from 'node:http';
import { existsSync } from 'node:fs';
import { mkdir, readdir, readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll, expect, onTestFailed } from 'vitest';
import { KeptTab } from './kept_tab';

// The browser binary itself: Debian's /usr/bin/chromium is a launcher script
// that adds its own flags and loads the system's extensions.
export const CHROMIUM =
  process.env.ZK_CHROMIUM || (existsSync('/usr/lib/chromium/chromium') ? '/usr/lib/chromium/chromium' : '/usr/bin/chromium');

// Features Playwright turns off at launch. Chromium takes the last
// --disable-features it is given, so ours must repeat them; launchBrowser
// fails when Playwright's own list holds one missing here.
const PLAYWRIGHT_DISABLED_FEATURES = [
  'AvoidUnnecessaryBeforeUnloadCheckSync',
  'DestroyProfileOnBrowserClose',
  'HttpsUpgrades',
  'HttpsFirstBalancedModeAutoEnable',
  'LensOverlay',
  'MediaRouter',
  'PaintHolding',
  'SuppressFullscreenFromUnfocusedView',
  'ThirdPartyStoragePartitioning',
  'AvoidCorsURLLoaderRestartOnRedirect',
  'TcpPortRandomizationWin',
  'OptimizationHints',
  'NetworkTimeServiceQuerying',
  'AimEnabled',
  'PreconnectToSearch',
  'msForceBrowserSignIn',
  'msEdgeUpdateLaunchServicesPreferredVersion',
];

// Every new window renders the address bar's suggestion pop-ups in renderer
// processes of their own ahead of use: with no address bar in a headless
// window that is most of the browser's CPU time in these tests.
const OUR_DISABLED_FEATURES = ['WebUIOmniboxPopup', 'WebUIOmniboxAimPopup', 'WebUIOmniboxFullPopup'];

export const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  // Scrolls land at once, so a test sees the position it set.
  '--disable-smooth-scrolling',
  `--disable-features=${[...PLAYWRIGHT_DISABLED_FEATURES, ...OUR_DISABLED_FEATURES].join(',')}`,
];

// How long one wait for a state in the page may take (a locator, a poll).
// Well above what a loaded 2-core machine needs and below the test's own
// time-out, so the wait's own message names what never came.
export const WAIT_MS = 20_000;

// The same geometry on every machine: the viewport the tests are written
// for and one device pixel per CSS pixel.
export const VIEWPORT = { width: 1280, height: 720 };

// Screenshots of failed tests.
export const FAILURES = join(import.meta.dirname, '.out', 'failures');

// A fresh, empty profile for every launch; extraFlags come after ours.
export async function launchBrowser(extraFlags: string[] = []): Promise<Browser> {
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: [...CHROMIUM_FLAGS, ...extraFlags], headless: true });
  try {
    await checkDisabledFeatures();
  } catch (error) {
    await browser.close();
    throw error;
  }
  return browser;
}

// The browser's command line holds Playwright's --disable-features first and
// ours last: every feature of the first must be in the one Chromium uses.
// The browsers are this process's children, read from /proc.
async function checkDisabledFeatures(): Promise<void> {
  let browsers = 0;
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const [stat, cmdline] = await Promise.all([
      readFile(`/proc/${entry}/stat`, 'utf8').catch(() => ''),
      readFile(`/proc/${entry}/cmdline`, 'utf8').catch(() => ''),
    ]);
    const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    const args = cmdline.split('\0');
    if (parent !== process.pid || !args.includes('--remote-debugging-pipe')) continue;
    browsers++;
    const lists = args.filter((arg) => arg.startsWith('--disable-features=')).map((arg) => arg.slice(19).split(','));
    const used = new Set(lists.at(-1) ?? []);
    const missing = lists.flat().filter((feature) => feature && !used.has(feature));
    if (missing.length > 0) {
      throw new Error(`Playwright turns off features browser/harness.ts does not repeat: ${[...new Set(missing)].join(', ')}`);
    }
  }
  if (browsers === 0) throw new Error('no browser found among the test process\'s children');
}

// A browser and the served page for the tests of one file: launched before
// the first test, closed after the last; read them inside a test.
export function browserForFile(): { browser(): Browser; server(): StaticServer } {
  let browser: Browser | undefined;
  let server: StaticServer | undefined;
  beforeAll(async () => {
    [browser, server] = await Promise.all([launchBrowser(), serveDist()]);
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });
  return { browser: () => browser!, server: () => server! };
}

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.ttf': 'font/ttf',
};

export interface StaticServer {
  url: string;
  // An empty document of the page's origin, for a kept tab between tests.
  blank: string;
  close(): Promise<void>;
}

const BLANK_PATH = '/blank-between-tests';

// The built page: ZK_PAGE_DIST names another build of it (scripts/test-page).
export const DIST = process.env.ZK_PAGE_DIST || join(import.meta.dirname, '..', 'dist');

export async function serveDist(dir = DIST): Promise<StaticServer> {
  const server: Server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    if (path === BLANK_PATH) {
      res.writeHead(200, { 'content-type': TYPES['.html'] }).end('<!doctype html><title>blank</title>');
      return;
    }
    try {
      const body = await readFile(join(dir, path === '/' ? 'index.html' : path));
      res.writeHead(200, { 'content-type': TYPES[extname(path)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address() as { port: number };
  return {
    url: `http://127.0.0.1:${address.port}/`,
    blank: `http://127.0.0.1:${address.port}${BLANK_PATH}`,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}

// Reads fn's value in the page once per animation frame until it is the same
// on three frames in a row: what was still being built, measured and
// corrected has settled. Frames, not time: a loaded machine only takes longer.
// The frames are counted in the page, which answers once: a round trip to
// the page for every frame cost more than the frame.
export async function settled<T>(page: Page, fn: () => T): Promise<T> {
  const { value, frames } = (await page.evaluate(`(${settleInPage})(${fn}, 600)`)) as { value: string; frames: number };
  if (frames === 600) throw new Error(`the page did not settle in 600 frames; last value ${value}`);
  return JSON.parse(value) as T;
}

// Runs in the page: fn's value as JSON after each frame has been drawn (the
// first task after the frame's callbacks), until three in a row agree.
function settleInPage(fn: () => unknown, limit: number): Promise<{ value: string; frames: number }> {
  const afterFrame = () =>
    new Promise<void>((resolve) =>
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve();
        channel.port2.postMessage(null);
      }),
    );
  return (async () => {
    let last = '';
    let same = 0;
    for (let frame = 0; frame < limit; frame++) {
      await afterFrame();
      const now = JSON.stringify(fn());
      same = now === last ? same + 1 : 0;
      last = now;
      if (same === 2) return { value: now, frames: frame };
    }
    return { value: last, frames: limit };
  })();
}

export type Handler = (...args: any[]) => unknown;

export interface Call {
  method: string;
  args: unknown[];
}

// Installed before the page's scripts: forwards calls to the test through the
// exposed binding and keeps the event listeners the test pushes to.
function standInScript() {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const w = window as any;
  const ask = (method: string, args: unknown[]) =>
    w.__standInCall(method, args).then((reply: { error?: string; value?: unknown }) => {
      if (reply.error !== undefined) throw new Error(reply.error);
      return reply.value;
    });
  w.__hostStandIn = {
    call: (_id: number, method: string, args: unknown[]) => ask(method, args),
    on(name: string, listener: (payload: unknown) => void) {
      let set = listeners.get(name);
      if (!set) listeners.set(name, (set = new Set()));
      set.add(listener);
      return () => set!.delete(listener);
    },
    emit(name: string, payload: unknown) {
      for (const l of [...(listeners.get(name) ?? [])]) l(payload);
    },
    openFileDialog: (options: unknown) => ask('runtime.OpenFileDialog', [options]),
    openURL: (url: string) => ask('runtime.OpenURL', [url]),
  };
}

export interface OpenOptions {
  handlers?: Record<string, Handler>;
  standIn?: boolean;
  clock?: boolean;
  path?: string;
  // A context of its own rather than the browser's kept tab: for tests of
  // start-up itself or of what the page stores. A page without the stand-in
  // or with a fake clock always gets one.
  fresh?: boolean;
}

// The tab kept in each browser for pages with the stand-in, and the test it
// is lent to: the binding and the console listener are installed once and
// answer for that test.
interface KeptStandIn {
  tab: KeptTab;
  current?: PageUnderTest;
}
const keptStandIns = new WeakMap<Browser, KeptStandIn>();

function keptStandIn(browser: Browser): KeptStandIn {
  let kept = keptStandIns.get(browser);
  if (kept) return kept;
  const k: KeptStandIn = {
    tab: new KeptTab(browser, { viewport: VIEWPORT, deviceScaleFactor: 1 }, async (page) => {
      page.context().setDefaultTimeout(WAIT_MS);
      page.on('console', (m) => k.current?.console.push(`${m.type()}: ${m.text()}`));
      // Calls from a document of an earlier test, still on their way when it
      // was left, reach no test.
      await page.exposeBinding('__standInCall', (_source, method: string, args: unknown[]) =>
        k.current ? k.current.answer(method, args) : { error: 'no test runs' },
      );
      await page.addInitScript(standInScript);
    }),
  };
  keptStandIns.set(browser, (kept = k));
  return kept;
}

export class PageUnderTest {
  readonly calls: Call[] = [];
  readonly console: string[] = [];
  handlers: Record<string, Handler>;

  private constructor(
    readonly page: Page,
    handlers: Record<string, Handler>,
    // Puts the page away when the test ends, or drops it when the test
    // failed with its steps still running.
    private readonly putAway: (discard: boolean) => Promise<void>,
  ) {
    this.handlers = handlers;
  }

  static async open(browser: Browser, server: StaticServer, options: OpenOptions = {}): Promise<PageUnderTest> {
    const url = server.url + (options.path ?? 'index.html');
    if (!options.fresh && !options.clock && options.standIn !== false) {
      const kept = keptStandIn(browser);
      const page = await kept.tab.take();
      const t = new PageUnderTest(page, options.handlers ?? {}, async (discard) => {
        if (kept.current === t) kept.current = undefined;
        await (discard ? kept.tab.discard(page) : kept.tab.giveBack(page, server.blank));
      });
      kept.current = t;
      await page.goto(url);
      return t;
    }
    const context = await browser.newContext({ viewport: VIEWPORT, deviceScaleFactor: 1 });
    context.setDefaultTimeout(WAIT_MS);
    const page = await context.newPage();
    const t = new PageUnderTest(page, options.handlers ?? {}, () => context.close());
    page.on('console', (m) => t.console.push(`${m.type()}: ${m.text()}`));
    if (options.clock) await page.clock.install({ time: new Date('2026-12-14T09:00:00Z') });
    if (options.standIn !== false) {
      await page.exposeBinding('__standInCall', (_source, method: string, args: unknown[]) => t.answer(method, args));
      await page.addInitScript(standInScript);
    }
    await page.goto(url);
    return t;
  }

  // Records a call to the host and answers it from the test's table.
  async answer(method: string, args: unknown[]): Promise<{ error?: string; value?: unknown }> {
    this.calls.push({ method, args });
    const handler = this.handlers[method];
    if (!handler) return { error: `no handler for ${method}` };
    try {
      const value = await handler(...args);
      return { value: value === undefined ? null : value };
    } catch (e) {
      return { error: e instanceof Error ? e.message : String(e) };
    }
  }

  emit(event: string, payload: unknown): Promise<void> {
    return this.page.evaluate(([name, data]) => (window as any).__hostStandIn.emit(name, data), [event, payload] as const);
  }

  methods(): string[] {
    return this.calls.map((c) => c.method);
  }

  count(method: string): number {
    return this.calls.filter((c) => c.method === method).length;
  }

  text(testId: string): Promise<string> {
    return this.page.getByTestId(testId).innerText();
  }

  settled<T>(fn: () => T): Promise<T> {
    return settled(this.page, fn);
  }

  // A screenshot of the page as it is now, named after the running test.
  async screenshot(): Promise<string> {
    await mkdir(FAILURES, { recursive: true });
    const name = (expect.getState().currentTestName ?? 'test').replace(/[^\w.-]+/g, '_').slice(0, 120);
    const path = join(FAILURES, `${name}.png`);
    await this.page.screenshot({ path, timeout: 5_000 });
    return path;
  }

  close(): Promise<void> {
    return this.putAway(false);
  }

  // Closes the page under steps still running: they fail instead of acting
  // on the page of the test after this one.
  discard(): Promise<void> {
    return this.putAway(true);
  }
}

// Runs a test's steps on the page and closes it. When a step fails, the
// failure names the screenshot taken at that moment; when the test times out
// with a step still waiting, the screenshot path is printed.
export async function within(t: PageUnderTest, run: () => Promise<void>): Promise<void> {
  let closed = false;
  onTestFailed(async () => {
    if (closed) return;
    const path = await t.screenshot().catch((e) => `none (${e instanceof Error ? e.message : e})`);
    console.error(`the test failed while a step was still waiting; screenshot: ${path}`);
    await t.discard();
  });
  try {
    await run();
  } catch (e) {
    const path = await t.screenshot().catch((err) => `none (${err instanceof Error ? err.message : err})`);
    if (e instanceof Error) e.message += `\nscreenshot: ${path}`;
    throw e;
  } finally {
    closed = true;
    await t.close();
  }
}

// A host that is signed in with a working model: every start-up call
// succeeds. Tests override single entries.
export function signedInHost(overrides: Record<string, Handler> = {}): Record<string, Handler> {
  return {
    'ConfigService.GetConfig': () => ({
      lang: 'zh',
      server_url: 'https://platform.test/api',
      auth_token: 'opaque-token',
      username: 'amy',
      email: 'amy@test',
      is_admin: false,
      secret_key_kept: 'x',
    }),
    'ConfigService.SaveConfig': () => null,
    'AgentService.AutoInitMCP': () => null,
    'AgentService.SetBackendCredentials': () => null,
    'AgentService.BootstrapLLM': () => null,
    'AgentService.GetRole': () => 'student',
    'AgentService.RunningSessionIDs': () => [],
    'AgentService.CheckForUpdate': () => ({ hasUpdate: false, latestVersion: '' }),
    'AgentService.NoteUserPresent': () => null,
    'AgentService.Logout': () => null,
    'ChatHistoryService.ListSessions': () => [{ id: 's1', title: 'First', updated_at: '2026-12-14 09:00' }],
    'ChatHistoryService.LoadSession': (id: string) => ({
      id,
      title: 'First',
      messages: [{ role: 'user', content: 'stored question' }],
      total_count: 1,
      earliest_seq: 1,
      has_more: false,
    }),
    ...overrides,
  };
}

export const fail = (message: string) => () => {
  throw new Error(message);
};

// Waits until a conversation just opened has built the rest of its rows:
// the page builds them two frames and a task after the first rows, and a
// scroll they cause hides the selection bar. Frames and tasks run in the
// order they were asked for, so these come after the page's own.
export async function openSettled(t: PageUnderTest): Promise<void> {
  await t.page.evaluate(
    () =>
      new Promise<void>((resolve) => {
        const frame = (next: () => void) => requestAnimationFrame(() => next());
        frame(() => frame(() => setTimeout(() => frame(() => frame(() => setTimeout(resolve))))));
      }),
  );
}

// Selects the whole text of the newest row, which shows the selection bar.
export async function selectLastRow(t: PageUnderTest): Promise<void> {
  await t.page.evaluate(() => {
    const rows = document.querySelectorAll('.row__text');
    const range = document.createRange();
    range.selectNodeContents(rows[rows.length - 1]);
    const sel = document.getSelection()!;
    sel.removeAllRanges();
    sel.addRange(range);
  });
  await t.page.getByTestId('selection-bar').waitFor();
}
