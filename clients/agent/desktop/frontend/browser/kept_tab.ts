// One tab kept open in a browser and lent to one test after another. A fresh
// context starts new renderer processes and loads the page cold: on two cores
// that is about 1.5 s and 3 core-seconds a test, where a navigation in a
// kept tab costs about a third. Between tests the tab is put back as a fresh
// context would give it: its listeners dropped, on an empty document of the
// page's origin with that origin's storage emptied, the pointer off the
// page and the context's viewport. Tests that check start-up itself or what
// the page stores keep a context of their own.
import type { Browser, BrowserContextOptions, Page } from 'playwright-core';

export class KeptTab {
  private tab?: Promise<Page>;

  // setup runs once on the new tab: what every test needs installed before
  // the page's scripts (bindings, init scripts, time-outs). A test adds its
  // own dialog listeners; they go when the tab is given back.
  constructor(
    private readonly browser: Browser,
    private readonly options: BrowserContextOptions,
    private readonly setup: (page: Page) => Promise<void>,
  ) {}

  take(): Promise<Page> {
    this.tab ??= this.open();
    return this.tab;
  }

  // Puts the tab back for the next test; blank is an empty document of the
  // origin whose storage is to be emptied. A tab that cannot be put back is
  // dropped, and the next test gets a new one.
  async giveBack(page: Page, blank: string): Promise<void> {
    if (!(await this.holds(page))) return;
    try {
      // A test's dialog handler (one it never needed) would answer the next
      // test's dialogs; without any, Playwright dismisses them as it does in
      // a fresh context.
      page.removeAllListeners('dialog');
      // Off the page before leaving it: the next document would otherwise be
      // hovered where the last test clicked.
      await page.mouse.move(-1, -1);
      await page.goto(blank);
      await page.evaluate(() => {
        localStorage.clear();
        sessionStorage.clear();
      });
      const size = page.viewportSize();
      const want = this.options.viewport;
      if (want && (size?.width !== want.width || size?.height !== want.height)) await page.setViewportSize(want);
    } catch {
      await this.discard(page);
    }
  }

  // Drops the tab, for a test that failed while its steps still run: they
  // fail at once instead of acting on the next test's page.
  async discard(page: Page): Promise<void> {
    if (!(await this.holds(page))) return;
    this.tab = undefined;
    await page.context().close().catch(() => {});
  }

  // Whether page is the tab lent now: a test that outlived its time must not
  // put back or drop the tab of the test after it.
  private async holds(page: Page): Promise<boolean> {
    return this.tab !== undefined && (await this.tab.catch(() => undefined)) === page;
  }

  private async open(): Promise<Page> {
    const page = await (await this.browser.newContext(this.options)).newPage();
    await this.setup(page);
    return page;
  }
}
