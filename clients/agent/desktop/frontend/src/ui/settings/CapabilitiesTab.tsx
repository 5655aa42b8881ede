// The capabilities tab: the tools the agent can see and the skills, each
// with its switch, the programs the skills use, and an external MCP server.
import { createEffect, createResource, createSignal, For, Show } from 'solid-js';
import { stackKey } from '../../boot/stack';
import { errorText } from '../../host/transport';
import { T } from '../../i18n/lang';
import { type Skill, settingsAdapter as settings, type Tool } from '../../settings/adapter';
import { answered, Reading, Section, type TabProps } from './parts';
import { SwitchList } from './SwitchList';

export const TOOLS_SHOWN = 12;
export const SKILLS_SHOWN = 8;

const NO_SERVER = { connected: false, serverUrl: '', tools: [] as string[] };

export function CapabilitiesTab(props: TabProps) {
  type Segment = 'tools' | 'skills' | 'deps' | 'mcp';
  const [segment, setSegment] = createSignal<Segment>('tools');
  // Each list shows as soon as its own read answers. The tool list's failure
  // is shown: an empty list would say the agent has no tools. The others
  // read as empty when they fail.
  // The tools are registered by the agent's start: read once it has ended,
  // and again after each start ("读取中…" until then).
  const [toolsRead, { mutate: setTools, refetch: refetchTools }] = createResource(
    () => stackKey(props.page.stack),
    () => settings.toolList(),
  );
  const [skillsRead, { mutate: setSkills, refetch: refetchSkills }] = createResource(() => settings.skills().catch((): Skill[] => []));
  const [dirRead, { refetch: refetchDir }] = createResource(() => settings.skillsDir().then((d) => (typeof d === 'string' ? d : ''), () => ''));
  const [depsRead, { refetch: refetchDeps }] = createResource(() => settings.dependencies().catch(() => []));
  const [mcpRead, { refetch: refetchMcp }] = createResource(() => settings.mcpStatus().catch(() => NO_SERVER));
  const tools = () => answered(toolsRead) ?? [];
  const skills = () => answered(skillsRead) ?? [];
  const deps = () => answered(depsRead) ?? [];
  const mcp = () => answered(mcpRead) ?? NO_SERVER;
  const [search, setSearch] = createSignal('');
  const [busy, setBusy] = createSignal(false);
  const [installing, setInstalling] = createSignal<string | null>(null);
  const [log, setLog] = createSignal('');
  const [mcpUrl, setMcpUrl] = createSignal('');
  const [mcpToken, setMcpToken] = createSignal('');
  const [mcpNote, setMcpNote] = createSignal('');
  const [connecting, setConnecting] = createSignal(false);

  // A connected server's address fills the field.
  createEffect(() => {
    const m = mcp();
    if (m.connected) setMcpUrl(m.serverUrl);
  });
  const reload = async () => {
    await Promise.all([refetchTools(), refetchSkills(), refetchDir(), refetchDeps(), refetchMcp()]);
  };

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
          {T('工具')} {answered(toolsRead)?.length ?? ''}
        </button>
        <button class="btn btn--small" classList={{ 'btn--on': segment() === 'skills' }} data-testid="seg-skills" onClick={() => setSegment('skills')}>
          {T('技能')} {answered(skillsRead)?.length ?? ''}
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
          <Reading value={toolsRead} failed={(message) => T('读取工具列表失败：{message}', { message })}>
            {() => (
              <>
                <span class="chip" data-testid="tools-on">
                  {T('{on} / {total} 启用', { on: on(tools()), total: tools().length })}
                </span>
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
                  onChange={(item, value) => void flip(tools, (v) => setTools(v), item, value, settings.setToolEnabled)}
                />
              </>
            )}
          </Reading>
        </Section>
      </Show>
      <Show when={segment() === 'skills'}>
        <Section title={T('技能 (Skills)')}>
          <Reading value={skillsRead}>
            {() => (
              <>
                <span class="chip">{T('{on} / {total} 启用', { on: on(skills()), total: skills().length })}</span>
                <p class="muted small">
                  {T('Skills 是按需加载的指令文件（SKILL.md）：助手只在提示词里看到名称与描述，任务匹配时才读取全文。新增 skill：在下方目录里建一个文件夹放入 SKILL.md（frontmatter 需含 name 与 description），下一条消息即生效。')}
                </p>
                <p class="small">
                  <code>{answered(dirRead) ?? ''}</code>
                </p>
                <SwitchList
                  items={skills()}
                  limit={SKILLS_SHOWN}
                  busy={busy()}
                  tooltip={T('关闭后这个 skill 不再出现在提示词里（下一条消息生效）')}
                  more={(n) => T('只显示前 8 个（共 {n} 个）', { n })}
                  extra={(s) => <span class="chip">{s.source === 'builtin' ? T('内置') : T('用户')}</span>}
                  onChange={(item, value) => void flip(skills, (v) => setSkills(v), item, value, settings.setSkillEnabled)}
                />
              </>
            )}
          </Reading>
        </Section>
      </Show>
      <Show when={segment() === 'deps'}>
        <Section
          title={T('依赖软件 (Dependencies)')}
          text={T('内置 skill 与快速路径依赖的命令行工具，一键安装，装完即用（无需重启应用）。每项会按序尝试多种安装方式，日志显示实际执行的命令与结果。')}
        >
          <Reading value={depsRead}>
            {() => (
              <>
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
              </>
            )}
          </Reading>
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
          <Reading value={mcpRead}>
            {() => (
              <p class="small">
                {T('状态')}:{' '}
                {mcp().connected ? T('已连接 {url}（{n} 个工具）', { url: mcp().serverUrl, n: mcp().tools.length }) : T('未连接')}
              </p>
            )}
          </Reading>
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

