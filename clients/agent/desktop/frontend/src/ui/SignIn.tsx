// The sign-in card shown while no user is signed in.
import { createSignal, Show } from 'solid-js';
import type { PageState } from '../boot/page';
import { errorText } from '../host/transport';
import { T } from '../i18n/lang';

// A platform error whose text is a JSON object shows only its message.
export function failureText(error: unknown): string {
  const text = errorText(error);
  const trimmed = text.trim();
  if (trimmed.startsWith('{')) {
    try {
      const parsed = JSON.parse(trimmed);
      if (parsed && typeof parsed.message === 'string' && parsed.message !== '') return parsed.message;
    } catch {
      // Not JSON after all: shown as it is.
    }
  }
  return text;
}

export function SignIn(props: { page: PageState }) {
  const page = props.page;
  const [username, setUsername] = createSignal('');
  const [password, setPassword] = createSignal('');
  const [busy, setBusy] = createSignal(false);
  const [error, setError] = createSignal('');

  const submit = async () => {
    if (busy()) return;
    const name = username().trim();
    if (name === '' || password() === '') {
      setError(T('请填写用户名和密码'));
      return;
    }
    setBusy(true);
    setError('');
    try {
      const user = await page.auth.login(name, password());
      await page.signedIn(user);
    } catch (e) {
      setError(T('登录失败：{msg}', { msg: failureText(e) }));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div class="signin" data-testid="signin">
      <form
        class="signin__card"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <div class="brand">ZN</div>
        <h1>ZENDRO Agent</h1>
        <p class="signin__subtitle">{T('登录后继续')}</p>
        <Show when={page.signInNote[0]()}>
          <p class="signin__note" data-testid="signin-note">
            {page.signInNote[0]()}
          </p>
        </Show>
        <label>
          {T('用户名 / 邮箱')}
          <input name="username" value={username()} onInput={(e) => setUsername(e.currentTarget.value)} />
        </label>
        <label>
          {T('密码')}
          <input
            name="password"
            type="password"
            autocomplete="current-password"
            value={password()}
            onInput={(e) => setPassword(e.currentTarget.value)}
          />
        </label>
        <Show when={error()}>
          <p class="signin__error" role="alert" data-testid="signin-error">
            {error()}
          </p>
        </Show>
        <button type="submit" disabled={busy()}>
          {busy() ? T('登录中…') : T('登录')}
        </button>
        <p class="signin__server" title={T('服务器地址来自配置，不需要手动填写')}>
          {page.serverAddress[0]()}
        </p>
      </form>
    </div>
  );
}
