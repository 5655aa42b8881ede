// The study tab: the coach's reminders and system notifications.
import { createResource, createSignal, Show } from 'solid-js';
import { errorText } from '../../host/transport';
import { T } from '../../i18n/lang';
import { settingsAdapter as settings } from '../../settings/adapter';
import { Section, Switch, type TabProps } from './parts';

export function StudyTab(props: TabProps & { nudgeEnabled: boolean }) {
  const [nudge, setNudge] = createSignal(props.nudgeEnabled);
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
