// A developer harness for the transcript and its renderers, outside the
// desktop window. Without a view it shows a synthetic session of ?rows=N rows
// (default 200), streamed into with ?tokens=M token events; the time taken is
// written to the element with id "result" and to window.__gateResult.
//
// ?view=scenes exposes window.__gate for browser tests and benchmarks: rows
// through the real message rows, a live run fed delta by delta, and the side
// panel over answers from in-page tables. ?theme=dark and ?lang=en apply.
import { createSignal, For, type JSX, Show } from 'solid-js';
import { render } from 'solid-js/web';
import type { CardAction } from './cards/model';
import { apply as applyLanguage } from './i18n/lang';
import { InspectorPanel, type PanelState } from './inspector/InspectorPanel';
import { LiveRun } from './messages/LiveRun';
import { MessageRow } from './messages/MessageRow';
import { formulaStats } from './render/formula';
import { clearRenderCaches, markdownStats } from './render/markdown';
import { openLinksThroughHost, sanitizeHtml, sanitizerStats } from './render/sanitize';
import { SessionRegistry } from './store/registry';
import type { Row, RunRecord } from './store/types';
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
        <Show when={state().run}>{(run) => <LiveRun run={run()} buffer={run().buffer} thinking={run().thinking} />}</Show>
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
  const actions: CardAction[] = [];
  const said: string[] = [];
  const answers: [string, string][] = [];
  let docs: Record<string, unknown> = {};
  let notes: Record<string, unknown> = {};
  const noteCalls: string[] = [];
  let sayFails = '';
  const noteListeners = new Set<(c: { id: string; action: string }) => void>();

  const nextFrame = () => new Promise<number>((r) => requestAnimationFrame(r));

  const gate = {
    actions,
    said,
    answers,
    noteCalls,
    stats: () => ({ markdown: markdownStats.parses, sanitizer: sanitizerStats.runs, formulas: formulaStats.typeset }),
    clearRenderCaches,
    async showRows(next: Row[]) {
      setRows(next);
      await nextFrame();
    },
    async appendRow(row: Row) {
      setRows([...rows(), row]);
      await nextFrame();
    },
    // Shows rows and reports the milliseconds until they are laid out.
    async timeRows(next: Row[]) {
      const started = performance.now();
      setRows(next);
      document.body.offsetHeight;
      const ms = performance.now() - started;
      await nextFrame();
      return ms;
    },
    // Streams deltas into the live run, one batch per animation frame.
    // Reports the time between frames, the work of each frame (taking the
    // deltas, the live run's update and the layout it causes) and the
    // sanitiser's runs and characters per frame.
    async stream(deltas: string[], perFrame: number) {
      let buffer = '';
      setRun({ phase: 'streaming', buffer, thinking: '' });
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
          buffer += deltas[k];
          setRun({ phase: 'streaming', buffer, thinking: '' });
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
      <section class="chat" style={{ 'grid-template-rows': '1fr' }}>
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
          <Show when={run()}>{(r) => <LiveRun run={r()} buffer={r().buffer} thinking={r().thinking} />}</Show>
        </div>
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
