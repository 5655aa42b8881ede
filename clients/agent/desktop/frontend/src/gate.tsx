// A developer harness for the transcript and its renderers, outside the
// desktop window. Without a view it shows a synthetic session of ?rows=N rows
// (default 200), streamed into with ?tokens=M token events; the time taken is
// written to the element with id "result" and to window.__gateResult.
//
// ?view=scenes exposes window.__gate for browser tests and benchmarks: rows
// through the real message rows, every row built (showRows) or through the
// transcript that builds only the rows near its view (showTranscript), a
// live run fed delta by delta, and the side panel over answers from in-page
// tables. ?theme=dark and ?lang=en apply.
import { createSignal, For, type JSX, Show } from 'solid-js';
import { render } from 'solid-js/web';
import type { CardAction } from './cards/model';
import { apply as applyLanguage } from './i18n/lang';
import { InspectorPanel, type PanelState } from './inspector/InspectorPanel';
import { LiveRun } from './messages/LiveRun';
import { MessageRow } from './messages/MessageRow';
import { formulaStats } from './render/formula';
import { clearRenderCaches, markdownStats } from './render/markdown';
import { clearPiecesCache } from './render/markdown_pieces';
import { openLinksThroughHost, sanitizeHtml, sanitizerStats } from './render/sanitize';
import { SessionRegistry } from './store/registry';
import { SessionReducer } from './store/reducer';
import { emptySession, type Row, type RunRecord, type SessionState } from './store/types';
import { Transcript, type TranscriptHost } from './ui/Transcript';
// The interface's style sheet goes in as text, so the page's own sheet
// stays its own file rather than joining the chunk both pages share.
import appStyles from './ui/app.css?inline';

const appStyleElement = document.createElement('style');
appStyleElement.textContent = appStyles;
document.head.append(appStyleElement);

const params = new URLSearchParams(location.search);
if (params.get('theme') === 'dark') document.documentElement.dataset.theme = 'dark';
applyLanguage(params.get('lang') ?? 'zh');

function transcriptHarness() {
  const rowCount = Number(params.get('rows') ?? 200);
  const tokenCount = Number(params.get('tokens') ?? 0);
  const registry = new SessionRegistry();
  const id = 'gate';
  const rows: Row[] = Array.from({ length: rowCount }, (_, i) => ({
    id: i + 1,
    role: i % 2 ? 'assistant' : 'user',
    text: `row ${i + 1} `.repeat(20),
    at: 0,
  }));
  registry.ensure(id).apply({ type: 'load/rows', rows, title: 'gate', head: true });
  registry.setActive(id);
  const [tick, setTick] = createSignal(0, { equals: false });
  registry.subscribe(() => setTick(0));
  const state = () => (tick(), registry.get(id)!.state);
  const ignore = async () => undefined;

  const started = performance.now();
  render(
    () => (
      <div class="transcript">
        <For each={state().messages}>{(r) => <MessageRow row={r} onAnswer={ignore} onAction={() => undefined} />}</For>
        <Show when={state().run}>{(run) => <LiveRun run={run()} buffer={run().buffer} pieces={run().pieces} thinking={run().thinking} />}</Show>
        <pre id="result" />
      </div>
    ),
    document.getElementById('app')!,
  );
  registry.apply(id, { type: 'run/start', sid: id, at: 0 });
  for (let i = 0; i < tokenCount; i++) registry.apply(id, { type: 'run/token', chunk: 'token ' });
  requestAnimationFrame(() => {
    const result = { rows: rowCount, tokens: tokenCount, ms: performance.now() - started };
    (window as unknown as { __gateResult: unknown }).__gateResult = result;
    document.getElementById('result')!.textContent = JSON.stringify(result);
  });
}

// Scenes for browser tests and benchmarks.
function scenes() {
  // Links behave as in the app: clicks go to the host's opener, recorded here.
  const opened: string[] = ((window as any).__opened = []);
  openLinksThroughHost(document, (url) => opened.push(url));
  const [rows, setRows] = createSignal<Row[]>([]);
  const [run, setRun] = createSignal<RunRecord | null>(null);
  const [panel, setPanel] = createSignal<PanelState | null>(null);
  const [fullWidth, setFullWidth] = createSignal(false);
  // The transcript's session, when it is shown in place of the plain rows.
  const [session, setSession] = createSignal<SessionState | undefined>();
  const host: TranscriptHost = { visible: createSignal(true), registry: new SessionRegistry(), chat: null, loadError: createSignal('') };
  let sessions = 0;
  const actions: CardAction[] = [];
  const said: string[] = [];
  const answers: [string, string][] = [];
  let docs: Record<string, unknown> = {};
  let notes: Record<string, unknown> = {};
  const noteCalls: string[] = [];
  let sayFails = '';
  const noteListeners = new Set<(c: { id: string; action: string }) => void>();

  const nextFrame = () => new Promise<number>((r) => requestAnimationFrame(r));
  // Resolves after the frame has been painted.
  const painted = () => new Promise<number>((r) => requestAnimationFrame(() => setTimeout(() => r(performance.now()))));
  // What the transcript shows: its position and the rows it has built.
  const view = () => {
    const el = document.querySelector<HTMLElement>('[data-testid=transcript]');
    if (!el) return '';
    const ids = [...el.querySelectorAll<HTMLElement>('.tx-row')].map((r) => r.dataset.rowId);
    return `${el.scrollTop} ${el.scrollHeight} ${ids.join(',')}`;
  };
  // The time from started until the painted frame after which the view no
  // longer changes (the next two frames show the same).
  async function settledAfter(started: number): Promise<number> {
    let last = view();
    let at = await painted();
    let same = 0;
    while (same < 2) {
      const now = await painted();
      const shown = view();
      if (shown === last) same++;
      else {
        same = 0;
        last = shown;
        at = now;
      }
    }
    return at - started;
  }

  const gate = {
    actions,
    said,
    answers,
    noteCalls,
    stats: () => ({ markdown: markdownStats.parses, sanitizer: sanitizerStats.runs, formulas: formulaStats.typeset }),
    clearRenderCaches() {
      clearRenderCaches();
      clearPiecesCache();
    },
    async showRows(next: Row[]) {
      setSession(undefined);
      setRows(next);
      await nextFrame();
    },
    // Opens the rows as a new session in the transcript and reports the
    // milliseconds until the view has settled at its tail: the rows near it
    // built, measured and placed, and the frame that shows them painted.
    async showTranscript(next: Row[]) {
      const id = `s${++sessions}`;
      const entry = host.registry.ensure(id);
      entry.apply({ type: 'load/rows', rows: next, title: id, head: true });
      const started = performance.now();
      setRows([]);
      setSession(entry.state);
      return settledAfter(started);
    },
    async appendRow(row: Row) {
      setRows([...rows(), row]);
      await nextFrame();
    },
    // Shows rows and reports the milliseconds until they are laid out.
    async timeRows(next: Row[]) {
      setSession(undefined);
      const started = performance.now();
      setRows(next);
      document.body.offsetHeight;
      const ms = performance.now() - started;
      await nextFrame();
      return ms;
    },
    // Streams deltas into the live run, one batch per animation frame,
    // through the session reducer as the host's events are. Reports the
    // time between frames, the work of each frame (taking the deltas, the
    // live run's update and the layout it causes) and the sanitiser's runs
    // and characters per frame.
    async stream(deltas: string[], perFrame: number) {
      setSession(undefined);
      let state = SessionReducer(emptySession('stream'), { type: 'run/start', sid: 'stream', at: 0 });
      setRun(state.run);
      await nextFrame();
      const frames: number[] = [];
      const work: number[] = [];
      const runsPerFrame: number[] = [];
      const charsPerFrame: number[] = [];
      const started = performance.now();
      let last = started;
      for (let i = 0; i < deltas.length; i += perFrame) {
        const runs = sanitizerStats.runs;
        const chars = sanitizerStats.chars;
        // Called first in the frame, before the live run's own update.
        let frameStart = 0;
        requestAnimationFrame(() => (frameStart = performance.now()));
        const t0 = performance.now();
        for (let k = i; k < Math.min(i + perFrame, deltas.length); k++) {
          state = SessionReducer(state, { type: 'run/token', chunk: deltas[k] });
          setRun(state.run);
        }
        const taking = performance.now() - t0;
        const now = await nextFrame();
        document.body.offsetHeight;
        work.push(taking + performance.now() - frameStart);
        frames.push(now - last);
        last = now;
        runsPerFrame.push(sanitizerStats.runs - runs);
        charsPerFrame.push(sanitizerStats.chars - chars);
      }
      return { ms: performance.now() - started, frames, work, runsPerFrame, charsPerFrame };
    },
    setRun,
    // The floor for streaming: the final answer sanitised and set once.
    floor(text: string) {
      const el = document.createElement('div');
      el.className = 'md';
      const started = performance.now();
      el.innerHTML = sanitizeHtml(text);
      document.body.append(el);
      document.body.offsetHeight;
      const ms = performance.now() - started;
      el.remove();
      return ms;
    },
    openPanel(state: PanelState, tables: { docs?: Record<string, unknown>; notes?: Record<string, unknown>; sayFails?: string } = {}) {
      docs = tables.docs ?? {};
      notes = tables.notes ?? {};
      sayFails = tables.sayFails ?? '';
      setPanel(state);
    },
    noteChanged(change: { id: string; action: string }) {
      for (const l of noteListeners) l(change);
    },
  };
  (window as unknown as { __gate: typeof gate }).__gate = gate;

  const services = {
    docs: {
      async get(id: number) {
        const doc = docs[String(id)];
        if (doc === undefined) throw new Error('not found');
        return doc;
      },
    },
    notes: {
      async get(id: string) {
        noteCalls.push(`get:${id}`);
        const note = notes[id];
        if (typeof note === 'string') throw new Error(note);
        return note;
      },
      async open(id: string) {
        noteCalls.push(`open:${id}`);
      },
      onChanged(l: (c: { id: string; action: string }) => void) {
        noteListeners.add(l);
        return () => noteListeners.delete(l);
      },
    },
    async say(text: string) {
      if (sayFails) throw new Error(sayFails);
      said.push(text);
    },
  };

  const View = (): JSX.Element => (
    <div class="main" classList={{ 'main--panel': !!panel(), 'main--panel-full': fullWidth() }} style={{ 'grid-template-columns': panel() ? '0 minmax(0, 1fr) minmax(320px, 45%)' : '0 minmax(0, 1fr)' }}>
      <div />
      {/* The transcript scrolls within the window's height, as in the app;
          the plain rows make the page as tall as they are. */}
      <section class="chat" style={session() ? { display: 'grid', 'grid-template-rows': 'minmax(0, 1fr)', height: '100vh' } : { 'grid-template-rows': '1fr' }}>
        <Show
          when={session()}
          fallback={
            <div class="transcript" data-testid="transcript">
              <For each={rows()}>
                {(r) => (
                  <MessageRow
                    row={r}
                    onAnswer={async (id, text) => {
                      answers.push([id, text]);
                    }}
                    onAction={(a) => actions.push(a)}
                  />
                )}
              </For>
              <Show when={run()}>{(r) => <LiveRun run={r()} buffer={r().buffer} pieces={r().pieces} thinking={r().thinking} />}</Show>
            </div>
          }
        >
          <Transcript
            page={host}
            session={session}
            onAnswer={async (id, text) => {
              answers.push([id, text]);
            }}
            onAction={(a) => actions.push(a)}
            onHint={() => undefined}
            onScrolled={() => undefined}
          />
        </Show>
      </section>
      <Show when={panel()}>
        {(state) => (
          <InspectorPanel
            state={state()}
            services={services}
            fullWidth={fullWidth()}
            onToggleFullWidth={() => setFullWidth(!fullWidth())}
            onClose={() => {
              setPanel(null);
              setFullWidth(false);
            }}
          />
        )}
      </Show>
    </div>
  );
  render(() => <View />, document.getElementById('app')!);
}

if (params.get('view') === 'scenes') scenes();
else transcriptHarness();
