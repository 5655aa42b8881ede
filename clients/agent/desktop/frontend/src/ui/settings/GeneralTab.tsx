// The general tab: language, theme and font size, the agent's working
// folder and starting at login.
import { createResource, createSignal, For, Show } from 'solid-js';
import { errorText } from '../../host/transport';
import { apply as applyLanguage, language, T } from '../../i18n/lang';
import { type GeneralValues, settingsAdapter as settings } from '../../settings/adapter';
import { FONT_SIZES, type FontSize, fontSize, setFontSize, setTheme, theme } from '../appearance';
import { Section, Switch, type TabProps } from './parts';

const FONT_NAMES: Record<FontSize, [string, string]> = {
  sm: ['小', 'Small'],
  md: ['标准', 'Standard'],
  lg: ['大', 'Large'],
  xl: ['特大', 'Extra large'],
};

export const DEFAULT_WORKDIR = '~/.zendro-agent/workspace';

export function GeneralTab(props: TabProps & { values: GeneralValues }) {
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
