// The settings dialog: seven tabs over SettingsAdapter. Every change is
// saved at once and reported in the status line.
import { createMemo, createResource, createSignal, For, type JSX, onCleanup, onMount, Show } from 'solid-js';
import type { PageState } from '../boot/page';
import type { LLMProviderView } from '../host/records';
import { runtime } from '../host/runtime';
import { errorText } from '../host/transport';
import { apply as applyLanguage, language, T } from '../i18n/lang';
import { DOCS_URL, WEBSITE_URL } from '../settings/addresses';
import {
  isCustom,
  keySet,
  type SettingsValues,
  type Skill,
  settingsAdapter as settings,
  type Tool,
} from '../settings/adapter';
import { buildText, roleBadge, savedText } from '../settings/format';
import { FONT_SIZES, type FontSize, fontSize, setFontSize, setTheme, theme } from './appearance';
import { confirmText } from './confirm';

export type SettingsTab = 'general' | 'chat' | 'study' | 'capabilities' | 'account' | 'data' | 'about';

const TABS: { id: SettingsTab; label: string }[] = [
  { id: 'general', label: '通用' },
  { id: 'chat', label: '对话' },
  { id: 'study', label: '学习' },
  { id: 'capabilities', label: '能力' },
  { id: 'account', label: '账户' },
  { id: 'data', label: '数据' },
  { id: 'about', label: '关于' },
];

const FONT_NAMES: Record<FontSize, [string, string]> = {
  sm: ['小', 'Small'],
  md: ['标准', 'Standard'],
  lg: ['大', 'Large'],
  xl: ['特大', 'Extra large'],
};

export const TOOLS_SHOWN = 12;
export const SKILLS_SHOWN = 8;
export const DEFAULT_WORKDIR = '~/.zendro-agent/workspace';

interface TabProps {
  page: PageState;
  values: SettingsValues;
  saved(): void;
  setStatus(text: string): void;
}

function Switch(props: { on: boolean; disabled?: boolean; title?: string; testid?: string; onChange(on: boolean): void }) {
  return (
    <input
      type="checkbox"
      role="switch"
      checked={props.on}
      disabled={props.disabled}
      title={props.title}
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

function Section(props: { title: string; text?: string; children?: JSX.Element }) {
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

function GeneralTab(props: TabProps) {
  const [dir, setDir] = createSignal(props.values.workingDirectory);
  const [effective, setEffective] = createSignal(props.values.effectiveWorkingDirectory);
  const [dirError, setDirError] = createSignal('');
  const [auto, { mutate }] = createResource(() => settings.autostart().catch(() => ({ enabled: false, supported: false, detail: '' })));
  const saveDir = async () => {
    const path = dir().trim();
    try {
      setEffective(await settings.saveWorkingDirectory(path));
      setDir(path);
      setDirError('');
      props.saved();
    } catch (e) {
      setDirError(T('未保存：{msg}', { msg: errorText(e) }));
    }
  };
  const setLang = async (lang: string) => {
    applyLanguage(lang);
    try {
      await settings.setLanguage(lang);
      props.saved();
    } catch (e) {
      props.setStatus(errorText(e));
    }
  };
  const changeAutostart = async (on: boolean) => {
    try {
      await settings.setAutostart(on);
      mutate((a) => (a ? { ...a, enabled: on } : a));
      props.saved();
    } catch {
      // The switch keeps showing the state the host has.
    }
  };
  return (
    <>
      <Section title={T('外观')}>
        <div class="field">
          <b>{T('语言')}</b>
          <span class="muted small">{T('切换界面语言。助手会用同一种语言回答；已生成的对话会重新渲染。')}</span>
          <select data-testid="set-lang" value={language()} onChange={(e) => void setLang(e.currentTarget.value)}>
            <option value="zh">{T('中文')}</option>
            <option value="en">English</option>
          </select>
        </div>
        <div class="field">
          <b>{T('主题')}</b>
          <span class="muted small">{T('暖纸浅色或深色，随窗口一起切换。')}</span>
          <select
            data-testid="set-theme"
            value={theme()}
            onChange={(e) => {
              setTheme(e.currentTarget.value === 'dark' ? 'dark' : 'light');
              props.saved();
            }}
          >
            <option value="light">{T('浅色')}</option>
            <option value="dark">{T('深色')}</option>
          </select>
        </div>
        <div class="field">
          <b>{T('字号')}</b>
          <span class="muted small">{T('整块界面一起缩放（对话、侧栏、设置），不是只放大正文。')}</span>
          <div class="segmented" data-testid="set-font">
            <For each={FONT_SIZES}>
              {(size) => (
                <button
                  class="btn btn--small"
                  classList={{ 'btn--on': fontSize() === size }}
                  data-size={size}
                  onClick={() => {
                    setFontSize(size);
                    props.saved();
                  }}
                >
                  {language() === 'en' ? FONT_NAMES[size][1] : FONT_NAMES[size][0]}
                </button>
              )}
            </For>
          </div>
        </div>
      </Section>
      <Section title={T('工作目录')}>
        <label class="field">
          {T('Agent 工作目录')}
          <span class="field-row">
            <input
              data-testid="set-workdir"
              placeholder={DEFAULT_WORKDIR}
              value={dir()}
              onInput={(e) => setDir(e.currentTarget.value)}
              onKeyDown={(e) => e.key === 'Enter' && void saveDir()}
              onBlur={() => void saveDir()}
            />
            <button class="btn" onClick={() => void saveDir()}>
              {T('保存')}
            </button>
          </span>
        </label>
        <p class="muted small">
          {T('留空使用默认 {path}；支持 {tilde} 开头与相对路径（相对主目录解析）。相对路径与未指定 cwd 的命令在此执行。', {
            path: DEFAULT_WORKDIR,
            tilde: '~',
          })}
        </p>
        <p class="small" data-testid="workdir-effective">
          {T('当前生效：')}
          {effective() || '—'}
        </p>
        <Show when={dirError()}>
          <p class="error small">{dirError()}</p>
        </Show>
      </Section>
      <Section
        title={T('常驻与开机自启')}
        text={T('关闭窗口只是收进托盘（托盘菜单里可以真正退出）。开机自启默认关闭，开启后登录系统时会在托盘中准备好今天的计划，不会自动弹窗。')}
      >
        <div class="switch-row">
          <div class="switch-row__text">
            <b>{T('开机自动启动')}</b>
            <div class="muted small">{auto()?.detail || T('下次登录系统时生效。')}</div>
          </div>
          <Switch
            testid="set-autostart"
            on={auto()?.enabled ?? false}
            disabled={!auto()?.supported}
            onChange={(on) => void changeAutostart(on)}
          />
        </div>
      </Section>
    </>
  );
}

function ChatTab(props: TabProps) {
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
  onMount(() => void reload());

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
          {T('当前使用')}: {config()?.provider || '—'} · {config()?.model || '—'}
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

function StudyTab(props: TabProps) {
  const [nudge, setNudge] = createSignal(props.values.nudgeEnabled);
  const [note, setNote] = createSignal('');
  const [notify, { mutate }] = createResource(() => settings.notifyStatus().catch(() => ({ granted: false, supported: false })));
  const changeNudge = async (on: boolean) => {
    try {
      await settings.setNudgeEnabled(on);
      setNudge(on);
      props.saved();
    } catch {
      // The switch keeps showing the stored state.
    }
  };
  const test = async () => {
    setNote(T('正在发送测试提醒…'));
    try {
      await settings.testNudge();
      setNote(T('测试提醒已发出：看右下角或系统通知。'));
    } catch (e) {
      setNote(T('发送失败：{msg}', { msg: errorText(e) }));
    }
  };
  return (
    <>
      <Section
        title={T('主动提醒')}
        text={T('服务端根据今天的计划判断「现在该不该提醒、先做哪一件」，并把提醒写进常驻的学习助手会话。静音时段（22:30–07:30）、每天上限、同一任务每天只提醒一次，都由服务端统一执行。')}
      >
        <div class="switch-row">
          <div class="switch-row__text">
            <b>{T('允许主动提醒')}</b>
            <div class="muted small">{T('关闭后不再探测、不再写提醒；已生成的提醒保留在会话里。')}</div>
          </div>
          <Switch testid="set-nudge" on={nudge()} onChange={(on) => void changeNudge(on)} />
        </div>
        <div class="field-row">
          <button class="btn" onClick={() => void settings.openStudyCoach().catch(() => {})}>
            {T('打开学习助手')}
          </button>
          <button class="btn" data-testid="test-nudge" onClick={() => void test()}>
            {T('发送测试提醒')}
          </button>
          <span class="small">{note()}</span>
        </div>
      </Section>
      <Show when={notify()?.supported}>
        <Section title={T('系统通知')}>
          <p class="small">{notify()?.granted ? T('已授权：窗口不在前台时提醒改用系统通知。') : T('未授权：提醒只在应用内显示。')}</p>
          <button
            class="btn"
            onClick={async () => {
              try {
                const granted = await settings.requestNotifyPermission();
                mutate((n) => (n ? { ...n, granted } : n));
                props.saved();
              } catch (e) {
                props.setStatus(errorText(e));
              }
            }}
          >
            {T('检查 / 请求权限')}
          </button>
        </Section>
      </Show>
    </>
  );
}

function SwitchList<Item extends Tool>(props: {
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
            <Switch on={item.enabled} disabled={props.busy} title={props.tooltip} onChange={(on) => props.onChange(item, on)} />
          </div>
        )}
      </For>
    </>
  );
}

function CapabilitiesTab(props: TabProps) {
  type Segment = 'tools' | 'skills' | 'deps' | 'mcp';
  const [segment, setSegment] = createSignal<Segment>('tools');
  const [tools, setTools] = createSignal<Tool[]>([]);
  const [skills, setSkills] = createSignal<Skill[]>([]);
  const [skillsDir, setSkillsDir] = createSignal('');
  const [deps, setDeps] = createSignal<SettingsValues['dependencies']>([]);
  const [mcp, setMcp] = createSignal({ connected: false, serverUrl: '', tools: [] as string[] });
  const [search, setSearch] = createSignal('');
  const [busy, setBusy] = createSignal(false);
  const [installing, setInstalling] = createSignal<string | null>(null);
  const [log, setLog] = createSignal('');
  const [mcpUrl, setMcpUrl] = createSignal('');
  const [mcpToken, setMcpToken] = createSignal('');
  const [mcpNote, setMcpNote] = createSignal('');
  const [connecting, setConnecting] = createSignal(false);

  const reload = async () => {
    const [t, s, dir, d, m] = await Promise.all([
      settings.toolList().catch(() => []),
      settings.skills().catch(() => []),
      settings.skillsDir().catch(() => ''),
      settings.dependencies().catch(() => []),
      settings.mcpStatus().catch(() => ({ connected: false, serverUrl: '', tools: [] as string[] })),
    ]);
    setTools(t);
    setSkills(s);
    setSkillsDir(typeof dir === 'string' ? dir : '');
    setDeps(d);
    setMcp(m);
    if (m.connected) setMcpUrl(m.serverUrl);
  };
  onMount(() => void reload());

  // A switch shows the change at once and is put back when the host says no;
  // every switch waits while one change is under way.
  const flip = async <Item extends Tool>(
    list: () => Item[],
    set: (items: Item[]) => void,
    item: Item,
    on: boolean,
    call: (name: string, on: boolean) => Promise<void>,
  ) => {
    const put = (value: boolean) => set(list().map((t) => (t.name === item.name ? { ...t, enabled: value } : t)));
    put(on);
    setBusy(true);
    try {
      await call(item.name, on);
      props.saved();
    } catch {
      put(!on);
    } finally {
      setBusy(false);
    }
  };

  const missing = () => deps().filter((d) => !d.installed);
  const install = async (id: string) => {
    setInstalling(id);
    const r = await settings.installDependency(id);
    const head = r.success ? T('安装完成') : T('安装未成功');
    setLog(`${head}${r.method ? ` · ${r.method}` : ''}\n${r.output}`);
    setInstalling(null);
    await reload();
    props.saved();
  };
  const installAll = async () => {
    for (const d of missing()) await install(d.id);
  };

  const connect = async () => {
    setConnecting(true);
    try {
      await settings.connectMcp(mcpUrl().trim(), mcpToken());
      setMcpNote(T('已连接'));
      await reload();
      props.saved();
    } catch (e) {
      setMcpNote(T('连接失败：{message}', { message: errorText(e) }));
    } finally {
      setConnecting(false);
    }
  };
  const disconnect = async () => {
    settings.disconnectMcp();
    setMcpNote(T('已断开'));
    await reload();
    props.saved();
  };

  const on = (items: Tool[]) => items.filter((t) => t.enabled).length;
  const methodsOf = (v: unknown) => (Array.isArray(v) ? v.map(String).join(' / ') : typeof v === 'string' ? v : '');

  return (
    <>
      <div class="segmented">
        <button class="btn btn--small" classList={{ 'btn--on': segment() === 'tools' }} data-testid="seg-tools" onClick={() => setSegment('tools')}>
          {T('工具')} {tools().length}
        </button>
        <button class="btn btn--small" classList={{ 'btn--on': segment() === 'skills' }} data-testid="seg-skills" onClick={() => setSegment('skills')}>
          {T('技能')} {skills().length}
        </button>
        <button class="btn btn--small" classList={{ 'btn--on': segment() === 'deps' }} data-testid="seg-deps" onClick={() => setSegment('deps')}>
          {T('依赖')}{' '}
          <Show when={missing().length > 0}>
            <span class="warn">{missing().length}</span>
          </Show>
        </button>
        <button class="btn btn--small" classList={{ 'btn--on': segment() === 'mcp' }} data-testid="seg-mcp" onClick={() => setSegment('mcp')}>
          MCP <Show when={mcp().connected}>●</Show>
        </button>
      </div>
      <Show when={segment() === 'tools'}>
        <Section title={T('工具')}>
          <span class="chip">{T('{on} / {total} 启用', { on: on(tools()), total: tools().length })}</span>
          <p class="muted small">
            {T('下面就是助手能看到的工具（MCP 按角色下发，加上系统内置）。关掉某个工具后它不再出现在提示词里——下一条消息生效，已经开始的这一轮不受影响。')}
          </p>
          <input data-testid="tool-search" placeholder={T('搜索工具名或说明…')} value={search()} onInput={(e) => setSearch(e.currentTarget.value)} />
          <SwitchList
            items={tools()}
            limit={TOOLS_SHOWN}
            search={search()}
            busy={busy()}
            tooltip={T('关闭后助手看不到这个工具（下一条消息生效）')}
            more={(n) => T('只显示前 12 个（共 {n} 个）', { n })}
            onChange={(item, value) => void flip(tools, setTools, item, value, settings.setToolEnabled)}
          />
        </Section>
      </Show>
      <Show when={segment() === 'skills'}>
        <Section title={T('技能 (Skills)')}>
          <span class="chip">{T('{on} / {total} 启用', { on: on(skills()), total: skills().length })}</span>
          <p class="muted small">
            {T('Skills 是按需加载的指令文件（SKILL.md）：助手只在提示词里看到名称与描述，任务匹配时才读取全文。新增 skill：在下方目录里建一个文件夹放入 SKILL.md（frontmatter 需含 name 与 description），下一条消息即生效。')}
          </p>
          <p class="small">
            <code>{skillsDir()}</code>
          </p>
          <SwitchList
            items={skills()}
            limit={SKILLS_SHOWN}
            busy={busy()}
            tooltip={T('关闭后这个 skill 不再出现在提示词里（下一条消息生效）')}
            more={(n) => T('只显示前 8 个（共 {n} 个）', { n })}
            extra={(s) => <span class="chip">{s.source === 'builtin' ? T('内置') : T('用户')}</span>}
            onChange={(item, value) => void flip(skills, setSkills, item, value, settings.setSkillEnabled)}
          />
        </Section>
      </Show>
      <Show when={segment() === 'deps'}>
        <Section
          title={T('依赖软件 (Dependencies)')}
          text={T('内置 skill 与快速路径依赖的命令行工具，一键安装，装完即用（无需重启应用）。每项会按序尝试多种安装方式，日志显示实际执行的命令与结果。')}
        >
          <Show when={missing().length > 0}>
            <button class="btn" disabled={installing() !== null} onClick={() => void installAll()}>
              {T('一键安装全部缺失（{n}）', { n: missing().length })}
            </button>
          </Show>
          <For each={deps()}>
            {(d) => (
              <div class="switch-row" data-dep={d.id}>
                <div class="switch-row__text">
                  <b>{d.name}</b>{' '}
                  {d.installed ? <span class="chip">{T('已安装 {version}', { version: d.version ?? '' })}</span> : <span class="chip chip--warn">{T('未安装')}</span>}
                  <div class="muted small">{d.description || d.hint}</div>
                  <Show when={!d.installed && methodsOf(d.methods)}>
                    <div class="muted small">
                      {T('方式：')}
                      {methodsOf(d.methods)}
                    </div>
                  </Show>
                </div>
                <Show when={!d.installed}>
                  <button class="btn btn--small" disabled={installing() !== null} onClick={() => void install(d.id)}>
                    {installing() === d.id ? T('安装中…') : T('安装')}
                  </button>
                </Show>
              </div>
            )}
          </For>
          <Show when={log()}>
            <pre class="log" data-testid="install-log">
              {log()}
            </pre>
          </Show>
        </Section>
      </Show>
      <Show when={segment() === 'mcp'}>
        <Section
          title={T('外部 MCP 服务器')}
          text={T('连接外部 MCP 服务器：其工具作为 MCP 包装注册，不会遮蔽系统内置工具。断开仅移除该服务器贡献的工具。')}
        >
          <p class="small">
            {T('状态')}:{' '}
            {mcp().connected ? T('已连接 {url}（{n} 个工具）', { url: mcp().serverUrl, n: mcp().tools.length }) : T('未连接')}
          </p>
          <label class="field">
            {T('Server URL（原样使用，不自动补全路径）')}
            <input placeholder="https://mcp.example.com/mcp" value={mcpUrl()} onInput={(e) => setMcpUrl(e.currentTarget.value)} />
          </label>
          <label class="field">
            Token
            <input type="password" autocomplete="off" value={mcpToken()} onInput={(e) => setMcpToken(e.currentTarget.value)} />
          </label>
          <div class="field-row">
            <button class="btn" disabled={connecting()} onClick={() => void connect()}>
              {connecting() ? T('连接中…') : T('连接')}
            </button>
            <Show when={mcp().connected}>
              <button class="btn" onClick={() => void disconnect()}>
                {T('断开')}
              </button>
            </Show>
            <span class="small">{mcpNote()}</span>
          </div>
        </Section>
      </Show>
    </>
  );
}

function AccountTab(props: TabProps & { onSignedOut(): void }) {
  const page = props.page;
  const user = () => page.user[0]();
  const [checking, setChecking] = createSignal(false);
  const [note, setNote] = createSignal('');
  const refresh = async () => {
    setChecking(true);
    try {
      const role = await page.auth.refreshRole();
      const u = user();
      if (role !== '' && u) {
        page.user[1]({ ...u, role });
        setNote(T('身份已刷新：{role}', { role: roleBadge(role, u.isAdmin) }));
      } else setNote(T('没有读到身份，稍后再试一次。'));
    } catch {
      setNote(T('没有读到身份，稍后再试一次。'));
    } finally {
      setChecking(false);
    }
  };
  const signOut = async () => {
    if (!confirmText(T('退出登录？下次打开需要重新登录。'))) return;
    props.onSignedOut();
    await page.signOut();
  };
  return (
    <Section title={T('账号')}>
      <Show when={user()} fallback={<p>{T('当前没有登录。')}</p>}>
        {(u) => (
          <div class="card" data-testid="account-card">
            <span class="brand">{(u().username[0] ?? '?').toUpperCase()}</span> <b>{u().username || T('未命名账号')}</b>
            <div class="muted small">{u().email || T('没有邮箱')}</div>
            <span class="chip" data-testid="role-badge">
              {roleBadge(u().role, u().isAdmin)}
            </span>
          </div>
        )}
      </Show>
      <div class="field-row">
        <button class="btn" data-testid="refresh-role" disabled={checking()} onClick={() => void refresh()}>
          {T('重新检查身份')}
        </button>
        <span class="small" data-testid="role-note">
          {note()}
        </span>
      </div>
      <p class="muted small">{T('退出登录会结束本机会话，下次打开需要重新登录。本机的模型配置与工作目录不会被清除。')}</p>
      <button class="btn" data-testid="sign-out" disabled={!user()} onClick={() => void signOut()}>
        {T('退出登录')}
      </button>
    </Section>
  );
}

// In the desktop window the host asks where to keep the file and writes it;
// in a plain browser the file is saved as a download.
// False when the user cancelled.
async function saveExport(text: string, name: string): Promise<boolean> {
  const host = runtime();
  if (host?.kind === 'webkit') return (await host.saveFile(name, text)) !== null;
  saveDownload(text, name);
  return true;
}

// A file handed to the browser as a download.
export function saveDownload(text: string, name: string, type = 'application/json'): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  // Links elsewhere go to the system browser; this one is the web view's
  // own download.
  a.addEventListener('click', (e) => e.stopPropagation());
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

function DataTab(props: TabProps) {
  const exportAll = async () => {
    try {
      if (await saveExport(await settings.exportMemories(), 'memory-export.json')) props.saved();
    } catch {
      // Nothing was exported; the tab stays as it was.
    }
  };
  const purge = async () => {
    try {
      const [facts, episodes] = await settings.purgeMemories();
      props.setStatus(T('已清理 {facts} 条事实与 {episodes} 条片段', { facts, episodes }));
    } catch (e) {
      props.setStatus(errorText(e));
    }
  };
  const reset = async () => {
    if (!confirmText(T('这会永久删除本机全部记忆，确定吗？'))) return;
    try {
      await settings.resetMemories();
      props.saved();
    } catch {
      // Left as it was.
    }
  };
  return (
    <Section title={T('记忆与隐私')} text={T('记忆以加密方式保存在本机。下面的操作只影响这台机器上的记忆库。')}>
      <div class="field-row">
        <button class="btn" data-testid="export-memories" onClick={() => void exportAll()}>
          {T('导出记忆')}
        </button>
        <button class="btn" data-testid="purge-memories" onClick={() => void purge()}>
          {T('清理过期记忆')}
        </button>
        <button class="btn" data-testid="reset-memories" onClick={() => void reset()}>
          {T('清空全部记忆')}
        </button>
      </div>
    </Section>
  );
}

function AboutTab(props: TabProps) {
  const v = props.values;
  const [status, setStatus] = createSignal('');
  const [found, setFound] = createSignal('');
  const [last] = createResource(() => settings.lastUpdateResult().catch(() => null));
  const [menu, setMenu] = createSignal<Awaited<ReturnType<typeof settings.appMenu>> | null>(null);
  const [menuNote, setMenuNote] = createSignal('');
  onMount(() => void settings.appMenu().then(setMenu, () => setMenu(null)));
  const noCommit = !v.commit || v.commit === 'unknown';
  const check = async () => {
    setStatus(T('检查中…'));
    setFound('');
    try {
      const info = await settings.checkForUpdate(true);
      if (info?.hasUpdate && info.latestVersion) {
        setFound(info.latestVersion);
        setStatus(T('发现新版本 {version}', { version: info.latestVersion }));
      } else setStatus(info?.notes || T('已是最新版本'));
    } catch (e) {
      setStatus(T('检查更新失败：{msg}', { msg: errorText(e) }));
    }
  };
  const update = async () => {
    setStatus(T('正在下载 {version}…', { version: found() }));
    try {
      await settings.applyUpdate();
      setStatus(T('下载完成，正在重启…'));
    } catch (e) {
      setStatus(T('更新失败：{msg}', { msg: errorText(e) }));
    }
  };
  const addToMenu = async () => {
    setMenuNote(T('正在添加…'));
    try {
      const m = await settings.installToAppMenu();
      setMenu(m);
      setMenuNote(T('已添加到应用菜单：{target}', { target: m?.exec ?? '' }));
    } catch (e) {
      setMenuNote(T('添加失败：{msg}', { msg: errorText(e) }));
    }
  };
  const refreshMenu = async () => {
    setMenuNote(T('正在刷新…'));
    try {
      setMenu(await settings.appMenu());
      setMenuNote('');
    } catch (e) {
      setMenuNote(errorText(e));
    }
  };
  const lastText = () => {
    const r = last();
    if (!r) return '';
    return r.note || T('上次更新：{from} → {to} 已安装', { from: r.from || '—', to: r.to || '—' });
  };
  return (
    <>
      <Section title="ZENDRO Agent">
        <p>
          <span class="brand">ZN</span> ZENDRO Agent {v.version}
        </p>
        <dl class="facts" data-testid="about-facts">
          <dt>{T('版本')}</dt>
          <dd>{v.version || '—'}</dd>
          <dt>{T('构建')}</dt>
          <dd>{buildText(v.built, v.commit)}</dd>
          <dt>{T('通道')}</dt>
          <dd>{v.channel || '—'}</dd>
          <dt>{T('系统')}</dt>
          <dd>
            {v.os || 'unknown'}
            {v.arch ? `/${v.arch}` : ''}
          </dd>
          <Show when={v.executable}>
            <dt>{T('安装位置')}</dt>
            <dd>{v.executable}</dd>
          </Show>
        </dl>
        <Show when={noCommit}>
          <p class="muted small">{T('本地编译的构建（没有版本戳，不参与自动更新）。')}</p>
        </Show>
        <Show when={v.packaged}>
          <p class="small" data-testid="packaged-note">
            {T('这份程序由软件包管理器安装：新版本请安装新的软件包（apt），应用内更新不会替换它。')}
          </p>
        </Show>
        <Show when={lastText()}>
          <p class="small">{lastText()}</p>
        </Show>
        <div class="field-row">
          <button class="btn" data-testid="check-update" onClick={() => void check()}>
            {T('检查更新')}
          </button>
          <Show when={found()}>
            <button class="btn btn--primary" onClick={() => void update()}>
              {T('立即更新')}
            </button>
          </Show>
          <button class="btn btn--ghost" onClick={() => void settings.openExternal(WEBSITE_URL)}>
            {T('官网')}
          </button>
          <button class="btn btn--ghost" onClick={() => void settings.openExternal(DOCS_URL)}>
            {T('使用文档')}
          </button>
          <span class="small" data-testid="update-status">
            {status()}
          </span>
        </div>
      </Section>
      <Show when={menu()?.supported}>
        <Section title={T('应用菜单')}>
          <p class="small">
            {menu()?.installed && v.packaged
              ? T('软件包已把它加入应用菜单：从「应用」里搜索 ZENDRO Agent 启动。')
              : menu()?.installed
              ? T('已添加到应用菜单：从「应用」里搜索 ZENDRO Agent 启动，之后的更新会自动替换这个文件。')
              : T('还没有添加。添加后从「应用」里点图标启动，不用再找文件，更新也会原地替换。')}
          </p>
          <p class="small">
            <code>{menu()?.installed ? menu()?.exec : menu()?.current}</code>
          </p>
          <Show when={!menu()?.installed && menu()?.volatile}>
            <p class="warn small">{T('当前这份在下载目录里，会被清理掉。添加时会把应用复制到 {target}。', { target: menu()?.target ?? '' })}</p>
          </Show>
          <div class="field-row">
            <Show when={!menu()?.installed}>
              <button class="btn" onClick={() => void addToMenu()}>
                {T('添加到应用菜单')}
              </button>
            </Show>
            <button class="btn btn--ghost" onClick={() => void refreshMenu()}>
              {T('刷新')}
            </button>
            <span class="small">{menuNote()}</span>
          </div>
        </Section>
      </Show>
      <Section title={T('历次版本更新')}>
        <Show when={v.releases.length > 0} fallback={<p class="muted small">{T('没有读到版本记录。')}</p>}>
          <For each={v.releases}>
            {(r) => (
              <div class="release">
                <b>{r.version}</b> <span class="muted small">{r.date}</span>{' '}
                <Show when={r.version === v.version}>
                  <span class="chip">{T('当前')}</span>
                </Show>
                <ul>
                  <For each={r.changes}>{(c) => <li>{language() === 'en' ? c.en : c.zh}</li>}</For>
                </ul>
              </div>
            )}
          </For>
        </Show>
        <p class="muted small">{T('官网的「版本更新」一节列出同样的内容，旧版本也能在那里查到。')}</p>
      </Section>
    </>
  );
}

export function SettingsDialog(props: { page: PageState; tab: SettingsTab; onTab(tab: SettingsTab): void; onClose(): void }) {
  const [status, setStatus] = createSignal('');
  const [values] = createResource(() => settings.load());
  onMount(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') props.onClose();
    };
    document.addEventListener('keydown', onKey);
    onCleanup(() => document.removeEventListener('keydown', onKey));
  });
  const tabProps = (v: SettingsValues): TabProps => ({
    page: props.page,
    values: v,
    saved: () => setStatus(savedText()),
    setStatus,
  });
  return (
    <div class="backdrop" data-testid="settings-backdrop" onClick={(e) => e.target === e.currentTarget && props.onClose()}>
      <div class="modal settings" role="dialog" aria-label={T('设置')} data-testid="settings" data-tab={props.tab}>
        <header class="modal__head">
          <span class="modal__title">{T('设置')}</span>
          <button class="btn btn--ghost" aria-label={T('关闭')} data-testid="settings-close" onClick={() => props.onClose()}>
            ×
          </button>
        </header>
        <nav class="tabs">
          <For each={TABS}>
            {(tab) => (
              <button class="tab" classList={{ active: props.tab === tab.id }} data-testid={`tab-${tab.id}`} onClick={() => props.onTab(tab.id)}>
                {T(tab.label)}
              </button>
            )}
          </For>
        </nav>
        <div class="modal__body">
          <Show when={values.error}>
            <p class="error">{errorText(values.error)}</p>
          </Show>
          <Show when={values()}>
            {(v) => (
              <>
                <Show when={props.tab === 'general'}>
                  <GeneralTab {...tabProps(v())} />
                </Show>
                <Show when={props.tab === 'chat'}>
                  <ChatTab {...tabProps(v())} />
                </Show>
                <Show when={props.tab === 'study'}>
                  <StudyTab {...tabProps(v())} />
                </Show>
                <Show when={props.tab === 'capabilities'}>
                  <CapabilitiesTab {...tabProps(v())} />
                </Show>
                <Show when={props.tab === 'account'}>
                  <AccountTab {...tabProps(v())} onSignedOut={() => props.onClose()} />
                </Show>
                <Show when={props.tab === 'data'}>
                  <DataTab {...tabProps(v())} />
                </Show>
                <Show when={props.tab === 'about'}>
                  <AboutTab {...tabProps(v())} />
                </Show>
              </>
            )}
          </Show>
        </div>
        <footer class="modal__foot">
          <span class="small muted modal__title" data-testid="settings-status">
            {status()}
          </span>
          <button class="btn" onClick={() => props.onClose()}>
            {T('关闭')}
          </button>
        </footer>
      </div>
    </div>
  );
}
