// The model menu of the composer: the providers with a stored key and their
// models; a click switches the default model. The agent's start writes the
// built-in provider, so the menu reads once the stack is there and after each
// start of it; the settings change them too, so it reads them again as it
// opens and when the settings close.
import { createEffect, createSignal, For, on, onCleanup, onMount, Show } from 'solid-js';
import type { PageState } from '../boot/page';
import { stackKey } from '../boot/stack';
import type { LLMConfigView } from '../host/records';
import { errorText } from '../host/transport';
import { T } from '../i18n/lang';
import { isCustom, keySet, settingsAdapter as settings } from '../settings/adapter';
import { shortWindow } from './layout';
import { Icon } from './icons';

export function ModelMenu(props: { page: PageState; onMoreSettings(): void }) {
  const page = props.page;
  const [config, setConfig] = createSignal<LLMConfigView | null>(null);
  const [switching, setSwitching] = createSignal<string | null>(null);
  const [error, setError] = createSignal('');
  const open = page.modelMenuOpen;
  let box!: HTMLDivElement;

  const [reading, setReading] = createSignal(false);
  const load = async () => {
    setReading(true);
    try {
      setConfig(await settings.llm());
    } catch {
      setConfig(null);
    } finally {
      setReading(false);
    }
  };
  createEffect(
    on(
      () => stackKey(page.stack),
      (key) => {
        if (key !== false) void load();
      },
    ),
  );
  onMount(() => {
    const onDown = (e: PointerEvent) => {
      if (open[0]() && !box.contains(e.target as Node)) open[1](false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && open[0]()) open[1](false);
    };
    document.addEventListener('pointerdown', onDown);
    document.addEventListener('keydown', onKey);
    onCleanup(() => {
      document.removeEventListener('pointerdown', onDown);
      document.removeEventListener('keydown', onKey);
      open[1](false);
    });
  });

  const providers = () => (config()?.providers ?? []).filter(keySet);
  const model = () => config()?.defaultModel ?? '';
  const provider = () => config()?.defaultProvider ?? '';
  // Until the stack is there the stored choice may not name a model yet.
  const waiting = () => config() === null && (page.stack.waiting() || reading());
  const title = () => {
    if (waiting()) return T('模型启动中…');
    return model() ? T('当前模型：{model}（点击切换）', { model: `${provider()} · ${model()}` }) : T('切换模型（先在设置里配置 Key）');
  };

  const choose = async (p: string, m: string) => {
    setSwitching(`${p}\u0000${m}`);
    setError('');
    try {
      await settings.saveSelection(p, m, '');
      await load();
      open[1](false);
    } catch (e) {
      setError(T('切换失败：{msg}', { msg: errorText(e) }));
    } finally {
      setSwitching(null);
    }
  };

  createEffect(
    on(
      () => page.settingsOpen[0](),
      (settingsOpen) => {
        if (!settingsOpen && !page.stack.waiting()) void load();
      },
      { defer: true },
    ),
  );
  const toggle = () => {
    const opening = !open[0]();
    open[1](opening);
    if (opening && !page.stack.waiting()) void load();
  };

  return (
    <div class="model-menu" ref={box}>
      {/* Open, the menu itself shows the current model: the button's tooltip
          would only pop up below the pointer, over the window's bottom edge. */}
      <button
        class="btn btn--ghost"
        classList={{ 'btn--waiting': waiting() }}
        data-testid="model-button"
        aria-busy={waiting()}
        title={open[0]() ? undefined : title()}
        onClick={toggle}
      >
        {model() || T('模型')} ▾
      </button>
      <Show when={open[0]()}>
        <div class="model-menu__list" role="menu" data-testid="model-menu">
          <Show
            when={providers().length > 0}
            fallback={
              <div class="muted small" data-testid="model-menu-empty">
                {waiting() ? T('模型启动中…') : T('还没有可用模型 —— 先在设置里为厂商配置 Key。')}
              </div>
            }
          >
            <For each={providers()}>
              {(p) => (
                <div class="model-menu__group">
                  <div class="model-menu__head small muted">
                    {p.id}
                    {isCustom(p) ? ` · ${T('自定义')}` : ''}
                  </div>
                  <For each={p.models ?? []}>
                    {(m) => (
                      <button
                        class="model-menu__item"
                        role="menuitem"
                        data-testid="model-item"
                        disabled={switching() !== null}
                        onClick={() => void choose(p.id, m.id)}
                      >
                        <span>{m.id}</span>
                        <span class="muted small">{shortWindow(m.contextWindow)}</span>
                        <Show when={p.id === provider() && m.id === model()}>
                          <Icon name="check" />
                        </Show>
                        <Show when={switching() === `${p.id}\u0000${m.id}`}>
                          <span class="muted small">{T('切换中…')}</span>
                        </Show>
                      </button>
                    )}
                  </For>
                </div>
              )}
            </For>
          </Show>
          <Show when={error()}>
            <div class="error small">{error()}</div>
          </Show>
          <button
            class="model-menu__item"
            data-testid="more-model-settings"
            onClick={() => {
              open[1](false);
              props.onMoreSettings();
            }}
          >
            <Icon name="gear" /> {T('更多模型设置…')}
          </button>
        </div>
      </Show>
    </div>
  );
}
