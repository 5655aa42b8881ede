// The chat tab: the model provider in use, custom providers and the
// embedding model.
import { createEffect, createSignal, For, on, Show } from 'solid-js';
import { stackKey } from '../../boot/stack';
import type { LLMProviderView } from '../../host/records';
import { errorText } from '../../host/transport';
import { T } from '../../i18n/lang';
import { isCustom, keySet, settingsAdapter as settings } from '../../settings/adapter';
import { Section, type TabProps } from './parts';

export function ChatTab(props: TabProps) {
  const [config, setConfig] = createSignal<{ providers: LLMProviderView[]; provider: string; model: string } | null>(null);
  const [kinds, setKinds] = createSignal<string[]>([]);
  const [loadFailed, setLoadFailed] = createSignal(false);
  const [selected, setSelected] = createSignal('');
  const [key, setKey] = createSignal('');
  const [model, setModel] = createSignal('');
  const [baseUrl, setBaseUrl] = createSignal('');
  const [windowSize, setWindowSize] = createSignal('');
  const [newName, setNewName] = createSignal('');
  const [newKind, setNewKind] = createSignal('openai-completions');
  const [embKey, setEmbKey] = createSignal('');
  const [embModel, setEmbModel] = createSignal('');
  const [embBase, setEmbBase] = createSignal('');
  const [note, setNote] = createSignal('');

  const providers = () => config()?.providers ?? [];
  const current = () => providers().find((p) => p.id === selected());

  // Selecting a provider loads its settings into the form. The stored key
  // never comes to the page: the field starts empty, and an empty field
  // keeps the stored key.
  const choose = (id: string) => {
    setSelected(id);
    const p = providers().find((x) => x.id === id);
    setKey('');
    setModel(p?.model ?? '');
    setBaseUrl(p?.baseUrl ?? '');
    const known = (p?.models ?? []).find((m) => m.id === p?.model);
    setWindowSize(known && known.contextWindow > 0 ? String(known.contextWindow) : '');
  };

  const reload = async () => {
    try {
      const [llm, k] = await Promise.all([settings.llm(), settings.providerKinds().catch((): string[] => [])]);
      const list = Array.isArray(llm?.providers) ? llm.providers : [];
      setConfig({ providers: list, provider: llm?.defaultProvider ?? '', model: llm?.defaultModel ?? '' });
      setKinds(k);
      // The built-in gateway is OpenAI-compatible, and so are most others:
      // that protocol is the default under whichever name the host gives it.
      if (!newKind() || !k.includes(newKind())) setNewKind(k.find((x) => x.startsWith('openai')) ?? k[0] ?? 'openai-completions');
      const keep = list.some((p) => p.id === selected()) ? selected() : '';
      choose(keep || llm?.defaultProvider || list[0]?.id || '');
      setLoadFailed(false);
    } catch {
      setLoadFailed(true);
    }
  };
  // The agent's start writes the built-in provider: the tab reads once the
  // stack is there, and again after each start of it.
  createEffect(
    on(
      () => stackKey(props.page.stack),
      (key) => {
        if (key !== false) void reload();
      },
    ),
  );

  const windowNumber = () => {
    const n = Number(windowSize().trim());
    return Number.isFinite(n) && n > 0 ? n : 0;
  };

  const saveAndUse = async () => {
    const p = current();
    if (!p) return;
    try {
      if (isCustom(p)) {
        const trimmedModel = model().trim();
        const models = (p.models ?? []).map((m) => ({ id: m.id, contextWindow: m.contextWindow }));
        if (trimmedModel !== '' && !models.some((m) => m.id === trimmedModel)) {
          models.push({ id: trimmedModel, contextWindow: windowNumber() });
        }
        await settings.saveCustomProvider(p.id, { baseUrl: baseUrl().trim(), api: p.api ?? '', apiKey: key(), models });
      }
      await settings.saveSelection(p.id, model().trim(), key());
      setNote(T('已保存并生效'));
      await reload();
      props.saved();
    } catch (e) {
      setNote(T('保存失败：{message}', { message: errorText(e) }));
    }
  };

  const remove = async () => {
    const p = current();
    if (!p || !isCustom(p)) return;
    try {
      await settings.deleteProvider(p.id);
      setNote(T('已删除该 Provider'));
      await reload();
      props.saved();
    } catch (e) {
      setNote(T('删除失败：{message}', { message: errorText(e) }));
    }
  };

  const addCustom = async () => {
    const name = newName().trim();
    if (name === '') return void setNote(T('请先填写 Provider 名称'));
    const m = model().trim();
    try {
      await settings.saveCustomProvider(name, {
        baseUrl: baseUrl().trim(),
        api: newKind(),
        apiKey: key(),
        models: m ? [{ id: m, contextWindow: windowNumber() }] : [],
      });
      await settings.saveSelection(name, m, key());
      setNewName('');
      setNote(T('已添加并生效'));
      await reload();
      props.saved();
    } catch (e) {
      setNote(T('添加失败：{message}', { message: errorText(e) }));
    }
  };

  const saveEmbedding = async () => {
    try {
      // The embedding model belongs to the knowledge base, there once the
      // agent has started.
      await props.page.stack.settled();
      await settings.saveEmbedding('openai_compatible', embKey().trim(), embModel().trim(), embBase().trim());
      setNote(T('向量模型已保存'));
      props.saved();
    } catch (e) {
      setNote(T('保存失败：{message}', { message: errorText(e) }));
    }
  };

  return (
    <>
      <Show when={loadFailed()}>
        <p class="error small">{T('读取模型配置失败')}</p>
      </Show>
      <Section
        title={T('对话模型')}
        text={T('本版本已内置 vorn（集团内网网关 · llm-ultra，1M 上下文），首次启动即已选中，无需填写任何配置。下列各项只在你需要换模型 / 换端点时才修改。')}
      >
        <p class="small" data-testid="chat-in-use">
          {T('当前使用')}:{' '}
          {config() === null && props.page.stack.waiting() ? T('模型启动中…') : `${config()?.provider || '—'} · ${config()?.model || '—'}`}
        </p>
        <label class="field">
          {T('Provider（选中后载入其配置）')}
          <select data-testid="chat-provider" value={selected()} onChange={(e) => choose(e.currentTarget.value)}>
            <Show when={config()} fallback={<option value="">{T('读取中…')}</option>}>
              <For each={providers()}>
                {(p) => (
                  <option value={p.id}>
                    {p.id}
                    {isCustom(p) ? T('（自定义）') : T('（内置厂商）')}
                  </option>
                )}
              </For>
            </Show>
          </select>
        </label>
        <label class="field">
          API Key
          <input
            type="password"
            data-testid="chat-key"
            autocomplete="off"
            placeholder={current() && keySet(current()!) ? T('已存在，留空则不改') : 'sk-xxxxxxxxxxxxxxxx'}
            value={key()}
            onInput={(e) => setKey(e.currentTarget.value)}
          />
        </label>
        <label class="field">
          Model
          <input data-testid="chat-model" placeholder="llm-ultra" value={model()} onInput={(e) => setModel(e.currentTarget.value)} />
        </label>
        <Show when={(current()?.models ?? []).length > 0}>
          <p class="muted small">
            {T('该 Provider 已知模型：')}
            {(current()?.models ?? []).map((m) => m.id).join(' · ')}
          </p>
        </Show>
        <Show when={current() && isCustom(current()!)}>
          <label class="field">
            Base URL
            <input
              data-testid="chat-base"
              placeholder="https://api.example.com/v1"
              value={baseUrl()}
              onInput={(e) => setBaseUrl(e.currentTarget.value)}
            />
          </label>
        </Show>
        <div class="field-row">
          <button class="btn btn--primary" data-testid="chat-save" onClick={() => void saveAndUse()}>
            {T('保存并使用')}
          </button>
          <Show when={current() && isCustom(current()!)}>
            <button class="btn" data-testid="chat-delete" onClick={() => void remove()}>
              {T('删除该 Provider')}
            </button>
          </Show>
        </div>
      </Section>
      <Section
        title={T('新增自定义 Provider')}
        text={T('内置厂商列表里没有的服务商在这里添加：写入 models.json，随后立即切换过去。协议类型来自 orvane 的 provider registry。')}
      >
        <label class="field">
          {T('名称（唯一，如 deepseek / my-gateway）')}
          <input data-testid="chat-new-name" placeholder="my-provider" value={newName()} onInput={(e) => setNewName(e.currentTarget.value)} />
        </label>
        <label class="field">
          {T('协议类型')}
          <select data-testid="chat-new-kind" value={newKind()} onChange={(e) => setNewKind(e.currentTarget.value)}>
            <For each={kinds().length ? kinds() : ['openai-completions']}>{(k) => <option value={k}>{k}</option>}</For>
          </select>
        </label>
        <label class="field">
          Context Window（tokens）
          <input
            type="number"
            step="1000"
            data-testid="chat-window"
            placeholder="1000000"
            value={windowSize()}
            onInput={(e) => setWindowSize(e.currentTarget.value)}
          />
          <span class="muted small">{T('填 1M 模型就写 1000000；填小了会提前压缩历史，填大了会报超长。')}</span>
        </label>
        <button class="btn" data-testid="chat-add" onClick={() => void addCustom()}>
          {T('添加并保存')}
        </button>
      </Section>
      <Section
        title={T('向量模型 (Embedding)')}
        text={T('已内置 Qwen3-VL-Embedding-8B（与 LLM 同网关同密钥，知识库向量化直接可用）。下面的表单仅在你想换向量模型时才需要填，留空即用内置配置。')}
      >
        <label class="field">
          API Key
          <input type="password" autocomplete="off" placeholder={T('留空使用内置')} value={embKey()} onInput={(e) => setEmbKey(e.currentTarget.value)} />
        </label>
        <label class="field">
          Model
          <input placeholder="Qwen3-VL-Embedding-8B" value={embModel()} onInput={(e) => setEmbModel(e.currentTarget.value)} />
        </label>
        <label class="field">
          Base URL
          <input placeholder="https://embeddings.example.com/v1" value={embBase()} onInput={(e) => setEmbBase(e.currentTarget.value)} />
        </label>
        <button class="btn" data-testid="emb-save" onClick={() => void saveEmbedding()}>
          {T('保存向量模型')}
        </button>
      </Section>
      <p class="small" data-testid="chat-note">
        {note()}
      </p>
    </>
  );
}
