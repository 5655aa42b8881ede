// The account tab: who is signed in, their role, and signing out.
import { createSignal, Show } from 'solid-js';
import { T } from '../../i18n/lang';
import { roleBadge } from '../../settings/format';
import { confirmText } from '../confirm';
import { Section, type TabProps } from './parts';

export function AccountTab(props: TabProps & { onSignedOut(): void }) {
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
