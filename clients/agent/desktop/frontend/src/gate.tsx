// A developer harness for the transcript list: a synthetic session of
// ?rows=N rows (default 200), streamed into with ?tokens=M token events, so
// that rendering can be measured outside the desktop window. The time taken
// is written to the element with id "result" and to window.__gateResult.
import { For, Show } from 'solid-js';
import { render } from 'solid-js/web';
import { createSignal } from 'solid-js';
import { SessionRegistry } from './store/registry';
import type { Row } from './store/types';
import { sanitizeHtml } from './render/sanitize';

const params = new URLSearchParams(location.search);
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

function Gate() {
  return (
    <div class="transcript">
      <For each={state().messages}>{(r) => <div class={`row row--${r.role}`}>{r.text}</div>}</For>
      <Show when={state().run}>
        <div class="live__text" innerHTML={sanitizeHtml(state().run!.buffer)} />
      </Show>
      <pre id="result" />
    </div>
  );
}

const started = performance.now();
render(() => <Gate />, document.getElementById('app')!);
registry.apply(id, { type: 'run/start', sid: id, at: 0 });
for (let i = 0; i < tokenCount; i++) registry.apply(id, { type: 'run/token', chunk: 'token ' });
requestAnimationFrame(() => {
  const result = { rows: rowCount, tokens: tokenCount, ms: performance.now() - started };
  (window as unknown as { __gateResult: unknown }).__gateResult = result;
  document.getElementById('result')!.textContent = JSON.stringify(result);
});
