// The page as the Windows program shows it: served at the WebView2 origin,
// with the host's own relay script (read from the host's header) run in every
// document before the page's scripts, and a stand-in for the view's
// `chrome.webview` whose postMessage reaches this test. The test answers as
// the host does, by running `__zendroHost.*` in the page, so the page's calls,
// their answers and the long-answer fetch all take the path they take in the
// real window.
import { readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { type Browser, type BrowserContext, type Frame, type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DIST, launchBrowser, signedInHost, VIEWPORT, WAIT_MS, type Handler } from './harness';
import methods from '../src/host/methods.json';

const HEADER = join(import.meta.dirname, '..', '..', '..', '..', '..', 'base', 'window', 'bridge_protocol.h');

// The text of a C++ string constant of the header: its adjacent literals
// joined, with the escapes the relay uses.
function cppString(source: string, name: string): string {
  const start = source.indexOf(`${name}[] =`);
  if (start < 0) throw new Error(`${name} is not in ${HEADER}`);
  const body = source.slice(start, source.indexOf(';\n', start));
  const parts = [...body.matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]);
  return parts.join('').replace(/\\(.)/g, '$1');
}

const header = readFileSync(HEADER, 'utf8');
const ORIGIN = cppString(header, 'kWebView2Origin');
const RELAY = cppString(header, 'kWebView2RelayScript');
// A site the page could be led to, and one frame of it.
const ELSEWHERE = 'https://elsewhere.invalid';

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
};

// The host's cut-off for answers sent as a fetch rather than a script
// argument (kLongAnswerBytes).
const LONG_ANSWER = 64 << 10;

// What WebView2 gives every document before its scripts: chrome.webview,
// whose postMessage here hands the text to the test with the frame it came from.
function webviewStandIn() {
  const w = window as any;
  w.chrome = w.chrome ?? {};
  w.chrome.webview = {
    postMessage: (message: unknown) => w.__webviewPost(message),
    addEventListener() {},
    removeEventListener() {},
  };
}

interface Posted {
  frame: string;
  top: boolean;
  message: Record<string, any>;
}

// One window of the Windows program: a context of its own whose every
// request is answered here, never by the network.
class WebViewWindow {
  readonly posted: Posted[] = [];
  readonly answersFetched: string[] = [];
  private readonly longAnswers = new Map<string, string>();

  private constructor(
    readonly context: BrowserContext,
    readonly page: Page,
    private readonly handlers: Record<string, Handler>,
  ) {}

  static async open(browser: Browser, handlers: Record<string, Handler>): Promise<WebViewWindow> {
    const context = await browser.newContext({ viewport: VIEWPORT, deviceScaleFactor: 1 });
    context.setDefaultTimeout(WAIT_MS);
    const page = await context.newPage();
    const w = new WebViewWindow(context, page, handlers);
    // Later routes are asked first: anything not ours is refused.
    await context.route('**/*', (route) => route.abort());
    await context.route(`${ELSEWHERE}/**`, (route) =>
      route.fulfill({ contentType: TYPES['.html'], body: '<!doctype html><title>elsewhere</title>' }),
    );
    await context.route(`${ORIGIN}/**`, (route) => w.serve(route.request().url(), route));
    await page.exposeBinding('__webviewPost', (source, text: unknown) => w.receive(source.frame, text));
    await page.addInitScript(webviewStandIn);
    await page.addInitScript(RELAY);
    return w;
  }

  // The page's files, and long answers at /_answers/<id>. No policy header:
  // the frames these tests make must reach the relay itself.
  private async serve(url: string, route: { fulfill(r: { status?: number; contentType?: string; body?: string | Buffer }): Promise<void> }) {
    const path = normalize(decodeURIComponent(new URL(url).pathname));
    if (path.startsWith('/_answers/')) {
      this.answersFetched.push(path);
      const body = this.longAnswers.get(path);
      this.longAnswers.delete(path);
      return body === undefined ? route.fulfill({ status: 404 }) : route.fulfill({ contentType: 'application/json', body });
    }
    if (path === '/frame.html') return route.fulfill({ contentType: TYPES['.html'], body: '<!doctype html><title>frame</title>' });
    const file = path === '/' ? 'index.html' : path;
    try {
      const body = await readFile(join(DIST, file));
      return route.fulfill({ contentType: TYPES[extname(file)] ?? 'application/octet-stream', body });
    } catch {
      return route.fulfill({ status: 404 });
    }
  }

  // The host's side of one message: only calls of the top document of our
  // origin are answered, through the page's own functions.
  private async receive(frame: Frame, text: unknown) {
    const message = typeof text === 'string' ? JSON.parse(text) : { text };
    const top = frame === this.page.mainFrame();
    this.posted.push({ frame: frame.url(), top, message });
    if (!top || !frame.url().startsWith(`${ORIGIN}/`) || message.kind !== 'call') return;
    const handler = this.handlers[message.method];
    let script: [string, number, string];
    try {
      if (!handler) throw new Error(`no handler for ${message.method}`);
      const json = JSON.stringify((await handler(...message.args)) ?? null);
      if (json.length >= LONG_ANSWER) {
        this.longAnswers.set(`/_answers/${message.callId}`, json);
        script = ['fetchAnswer', message.callId, ''];
      } else {
        script = ['resolve', message.callId, json];
      }
    } catch (e) {
      script = ['reject', message.callId, e instanceof Error ? e.message : String(e)];
    }
    await frame
      .evaluate(([fn, id, arg]) => {
        const host = (window as any).__zendroHost;
        if (fn === 'resolve') host.resolve(id, JSON.parse(arg));
        else if (fn === 'reject') host.reject(id, arg);
        else host.fetchAnswer(id);
      }, script)
      .catch(() => {}); // the document was left meanwhile
  }

  calls(): string[] {
    return this.posted.filter((p) => p.message.kind === 'call').map((p) => p.message.method);
  }

  close(): Promise<void> {
    return this.context.close();
  }
}

// Dispatches a "zendro:host" event in `frame` as the page does and tells
// whether something took it.
function dispatchInto(frame: Frame, detail: string): Promise<boolean> {
  return frame.evaluate(
    (d) => !document.dispatchEvent(new CustomEvent('zendro:host', { detail: d, cancelable: true })),
    detail,
  );
}

const BROWSER_MESSAGE = JSON.stringify({ kind: 'browser', callId: 9001, url: 'https://example.test/' });

let browser: Browser;

beforeAll(async () => {
  // No name is ever looked up: the view's origin and the other site are
  // answered by the routes above.
  browser = await launchBrowser(['--host-resolver-rules=MAP * ~NOTFOUND']);
});

afterAll(async () => {
  await browser?.close();
});

describe('the page in the WebView2 window', () => {
  it('starts through the relay: its calls reach the host and the answers reach the page', async () => {
    const w = await WebViewWindow.open(browser, signedInHost());
    try {
      await w.page.goto(`${ORIGIN}/`);
      await w.page.getByTestId('main').waitFor();
      await expect.poll(() => w.page.getByTestId('pill').innerText()).toBe('就绪');
      expect(w.calls()).toEqual(expect.arrayContaining(['ConfigService.GetConfig', 'AgentService.BootstrapLLM', 'ChatHistoryService.ListSessions']));
      const ids = new Map(methods.services.flatMap((s) => s.methods.map((m) => [`${s.name}.${m.name}`, m.id] as const)));
      for (const p of w.posted) {
        expect(p.top).toBe(true);
        expect(p.message.methodId).toBe(ids.get(p.message.method));
      }
      expect(await w.page.getByTestId('session-list').innerText()).toContain('First');
    } finally {
      await w.close();
    }
  });

  it('fetches a long answer from its own origin', async () => {
    const rows = Array.from({ length: 900 }, (_, i) => ({ id: `s${i}`, title: `Conversation ${i} ${'·'.repeat(60)}`, updated_at: '2026-12-14 09:00' }));
    const w = await WebViewWindow.open(browser, signedInHost({ 'ChatHistoryService.ListSessions': () => rows }));
    try {
      await w.page.goto(`${ORIGIN}/`);
      await w.page.locator('[data-session-id=s0]').waitFor();
      expect(w.answersFetched).toHaveLength(1);
      expect(w.answersFetched[0]).toMatch(/^\/_answers\/\d+$/);
    } finally {
      await w.close();
    }
  });

  it('keeps the relay when the page replaces chrome.webview.postMessage later', async () => {
    const w = await WebViewWindow.open(browser, signedInHost());
    try {
      await w.page.goto(`${ORIGIN}/`);
      await w.page.getByTestId('main').waitFor();
      const swapped = await w.page.evaluate((detail) => {
        const seen: unknown[] = [];
        (window as any).chrome.webview.postMessage = (m: unknown) => seen.push(m);
        document.dispatchEvent(new CustomEvent('zendro:host', { detail, cancelable: true }));
        return seen.length;
      }, BROWSER_MESSAGE);
      expect(swapped).toBe(0);
      await expect.poll(() => w.posted.some((p) => p.message.callId === 9001)).toBe(true);
    } finally {
      await w.close();
    }
  });

  it('relays nothing from frames, nor from a document of another origin', async () => {
    const w = await WebViewWindow.open(browser, signedInHost());
    try {
      await w.page.goto(`${ORIGIN}/`);
      await w.page.getByTestId('main').waitFor();
      // The page goes on calling the host after its first frame: only the
      // test's own message counts here.
      const relayed = () => w.posted.filter((p) => p.message.callId === 9001);
      await w.page.evaluate(
        ([ours, theirs]) =>
          Promise.all(
            [ours, theirs].map(
              (src) =>
                new Promise((loaded) => {
                  const f = document.createElement('iframe');
                  f.src = src;
                  f.onload = loaded;
                  document.body.append(f);
                }),
            ),
          ),
        [`${ORIGIN}/frame.html`, `${ELSEWHERE}/frame`],
      );
      const frames = w.page.frames().filter((f) => f !== w.page.mainFrame());
      expect(frames.map((f) => new URL(f.url()).origin).sort()).toEqual([ELSEWHERE, ORIGIN].sort());
      for (const f of frames) expect(await dispatchInto(f, BROWSER_MESSAGE), f.url()).toBe(false);

      // A top document the view was led to.
      await w.page.goto(`${ELSEWHERE}/`);
      expect(await dispatchInto(w.page.mainFrame(), BROWSER_MESSAGE)).toBe(false);
      // Our own page still relays, so the silence above is the relay's.
      await w.page.goto(`${ORIGIN}/frame.html`);
      expect(await dispatchInto(w.page.mainFrame(), BROWSER_MESSAGE)).toBe(true);
      await expect.poll(() => relayed().length).toBe(1);
      expect(relayed().map((p) => [p.top, p.frame])).toEqual([[true, `${ORIGIN}/frame.html`]]);
    } finally {
      await w.close();
    }
  });
});
