// What the settings tabs share: their props, the switch, the titled section
// and the place that shows a read's value once it has answered.
import { type JSX, type Resource, Show, untrack } from 'solid-js';
import type { PageState } from '../../boot/page';
import { errorText } from '../../host/transport';
import { T } from '../../i18n/lang';

export interface TabProps {
  page: PageState;
  saved(): void;
  setStatus(text: string): void;
}

// The value of a read that has answered, or undefined while it runs or
// after it failed (reading a failed resource would throw).
export function answered<V>(r: Resource<V>): V | undefined {
  return r.state === 'ready' || r.state === 'refreshing' ? r() : undefined;
}

// "读取中…" until the read answers, its error text when it fails, then what
// `children` builds from the value (built once: the value is not read again).
export function Reading<V>(props: { value: Resource<V>; failed?: (message: string) => string; children: (v: V) => JSX.Element }) {
  const message = () => errorText(props.value.error);
  return (
    <Show
      when={props.value.state !== 'errored'}
      fallback={
        <p class="error small" data-testid="settings-read-failed">
          {props.failed ? props.failed(message()) : message()}
        </p>
      }
    >
      <Show
        when={props.value.state === 'ready' || props.value.state === 'refreshing'}
        fallback={
          <p class="muted small" data-testid="settings-reading">
            {T('读取中…')}
          </p>
        }
      >
        {untrack(() => props.children(props.value() as V))}
      </Show>
    </Show>
  );
}

export function Switch(props: { on: boolean; disabled?: boolean; title?: string; label?: string; testid?: string; onChange(on: boolean): void }) {
  return (
    <input
      type="checkbox"
      role="switch"
      checked={props.on}
      disabled={props.disabled}
      title={props.title}
      aria-label={props.label}
      data-testid={props.testid}
      onChange={(e) => {
        const box = e.currentTarget;
        props.onChange(box.checked);
        // The box shows what the state says: a change the state did not
        // take (yet) is put back.
        box.checked = props.on;
      }}
    />
  );
}

export function Section(props: { title: string; text?: string; children?: JSX.Element }) {
  return (
    <section class="section">
      <h3>{props.title}</h3>
      <Show when={props.text}>
        <p class="muted small">{props.text}</p>
      </Show>
      {props.children}
    </section>
  );
}
