// The about tab: the version and build, updates, the application menu
// entry and the release history.
import { createResource, createSignal, For, onMount, Show } from 'solid-js';
import { errorText } from '../../host/transport';
import { language, T } from '../../i18n/lang';
import { DOCS_URL, WEBSITE_URL } from '../../settings/addresses';
import { type AboutValues, settingsAdapter as settings } from '../../settings/adapter';
import { buildText } from '../../settings/format';
import { Section, type TabProps } from './parts';

export function AboutTab(props: TabProps & { values: AboutValues }) {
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
