// A list of named things with a switch each, the first few shown unless a
// search or "显示全部" asks for all.
import { createMemo, createSignal, For, type JSX, Show } from 'solid-js';
import { T } from '../../i18n/lang';
import type { Tool } from '../../settings/adapter';
import { Switch } from './parts';

export function SwitchList<Item extends Tool>(props: {
  items: Item[];
  limit: number;
  search?: string;
  busy: boolean;
  tooltip: string;
  more: (n: number) => string;
  extra?: (item: Item) => JSX.Element;
  onChange(item: Item, on: boolean): void;
}) {
  const [all, setAll] = createSignal(false);
  const matched = createMemo(() => {
    const q = (props.search ?? '').trim().toLowerCase();
    return q ? props.items.filter((t) => t.name.toLowerCase().includes(q) || t.description.toLowerCase().includes(q)) : props.items;
  });
  // Without a search only the first few are listed; a search shows every
  // match.
  const limited = () => !all() && !(props.search ?? '').trim() && matched().length > props.limit;
  const shown = () => (limited() ? matched().slice(0, props.limit) : matched());
  return (
    <>
      <Show when={limited()}>
        <p class="muted small">
          {props.more(matched().length)}{' '}
          <button class="link" data-testid="show-all" onClick={() => setAll(true)}>
            {T('显示全部')}
          </button>
        </p>
      </Show>
      <For each={shown()}>
        {(item) => (
          <div class="switch-row" data-switch={item.name}>
            <div class="switch-row__text">
              <b>{item.name}</b> {props.extra?.(item)}
              <div class="muted small">{item.description}</div>
            </div>
            <Switch on={item.enabled} disabled={props.busy} title={props.tooltip} label={item.name} onChange={(on) => props.onChange(item, on)} />
          </div>
        )}
      </For>
    </>
  );
}
