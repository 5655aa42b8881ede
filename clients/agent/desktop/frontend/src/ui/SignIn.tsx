// The sign-in and registration screen shown while no user is signed in. The
// platform address comes from the settings, never from this screen.
import { createSignal, type JSX, Show } from 'solid-js';
import type { PageState } from '../boot/page';
import { failureText, loginProblem, registerProblem, type SignInProblem } from '../account/signin_rules';
import { T } from '../i18n/lang';

export { failureText };

const PROBLEM_TEXT: Record<SignInProblem, () => string> = {
  'missing-login': () => T('请填写用户名和密码'),
  'missing-register': () => T('请填写全部字段（含邮箱验证码）'),
  username: () => T('用户名需为 4–16 位字母、数字、下划线或短横线（邮箱请填在「邮箱」一栏）'),
  email: () => T('邮箱格式不对'),
  'missing-email': () => T('请填写邮箱'),
};

export function SignIn(props: { page: PageState }) {
  const page = props.page;
  const auth = page.auth;
  const [mode, setMode] = createSignal<'login' | 'register'>('login');
  const [username, setUsername] = createSignal('');
  const [email, setEmail] = createSignal('');
  const [password, setPassword] = createSignal('');
  const [code, setCode] = createSignal('');
  const [busy, setBusy] = createSignal(false);
  const [error, setError] = createSignal('');
  const [info, setInfo] = createSignal('');
  const register = () => mode() === 'register';

  const login = async () => {
    if (busy()) return;
    const problem = loginProblem({ username: username(), password: password() });
    if (problem) return void setError(PROBLEM_TEXT[problem]());
    setBusy(true);
    setError('');
    try {
      const user = await auth.login(username().trim(), password());
      await page.signedIn(user);
    } catch (e) {
      setError(T('登录失败：{msg}', { msg: failureText(e) }));
    } finally {
      setBusy(false);
    }
  };

  const signUp = async () => {
    if (busy()) return;
    const form = { username: username(), email: email(), password: password(), code: code() };
    const problem = registerProblem(form);
    if (problem) return void setError(PROBLEM_TEXT[problem]());
    setBusy(true);
    setError('');
    try {
      await auth.register(form.username.trim(), form.email.trim(), form.password, form.code.trim());
      setInfo(T('注册成功，正在登录…'));
      const user = await auth.login(form.username.trim(), form.password);
      await page.signedIn(user);
    } catch (e) {
      setError(T('注册失败：{msg}', { msg: failureText(e) }));
    } finally {
      setBusy(false);
    }
  };

  const sendCode = async () => {
    const address = email().trim();
    if (address === '') return void setError(PROBLEM_TEXT['missing-email']());
    setError('');
    setInfo(T('正在发送验证码…'));
    try {
      await auth.sendCode(address);
      setInfo(T('验证码已发送，请查收邮件。'));
    } catch (e) {
      setInfo('');
      setError(T('验证码发送失败：{msg}', { msg: failureText(e) }));
    }
  };

  const submit = () => void (register() ? signUp() : login());
  const onEnter = (run: () => void) => (e: KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      run();
    }
  };

  const field = (label: string, input: JSX.Element, hint?: string) => (
    <label>
      {label}
      {input}
      <Show when={hint}>
        <span class="muted small">{hint}</span>
      </Show>
    </label>
  );

  return (
    <div class="signin" data-testid="signin">
      <form
        class="signin__card"
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <div class="brand">ZN</div>
        <h1>ZENDRO Agent</h1>
        <p class="signin__subtitle">{register() ? T('创建账号') : T('登录后继续')}</p>
        <Show when={page.signInNote[0]()}>
          <p class="signin__note" data-testid="signin-note">
            {page.signInNote[0]()}
          </p>
        </Show>
        {field(
          register() ? T('用户名') : T('用户名 / 邮箱'),
          <input name="username" autocomplete="username" value={username()} onInput={(e) => setUsername(e.currentTarget.value)} />,
          register() ? T('4–16 位字母、数字、下划线或短横线；邮箱填下一栏。') : undefined,
        )}
        <Show when={register()}>
          {field(T('邮箱'), <input name="email" type="email" value={email()} onInput={(e) => setEmail(e.currentTarget.value)} />)}
        </Show>
        {field(
          T('密码'),
          <input
            name="password"
            type="password"
            autocomplete={register() ? 'new-password' : 'current-password'}
            value={password()}
            onInput={(e) => setPassword(e.currentTarget.value)}
            onKeyDown={onEnter(() => !register() && submit())}
          />,
        )}
        <Show when={register()}>
          <label>
            {T('邮箱验证码')}
            <span class="signin__row">
              <input
                name="code"
                inputmode="numeric"
                value={code()}
                onInput={(e) => setCode(e.currentTarget.value)}
                onKeyDown={onEnter(submit)}
              />
              <button type="button" class="btn" data-testid="send-code" onClick={() => void sendCode()}>
                {T('发送验证码')}
              </button>
            </span>
          </label>
        </Show>
        <Show when={error()}>
          <p class="signin__error" role="alert" data-testid="signin-error">
            {error()}
          </p>
        </Show>
        <Show when={!error() && info()}>
          <p class="signin__info" data-testid="signin-info">
            {info()}
          </p>
        </Show>
        <button type="submit" class="btn btn--primary" data-testid="signin-submit" disabled={busy()}>
          {busy() ? T('登录中…') : register() ? T('注册') : T('登录')}
        </button>
        <Show
          when={register()}
          fallback={
            <p class="small">
              {T('还没有账号？')}{' '}
              <button type="button" class="link" data-testid="to-register" onClick={() => setMode('register')}>
                {T('立即注册')}
              </button>
            </p>
          }
        >
          <p class="small">
            <button type="button" class="link" data-testid="to-login" onClick={() => setMode('login')}>
              {T('已有账号？返回登录')}
            </button>
          </p>
        </Show>
        <p class="signin__server" title={T('服务器地址来自配置，不需要手动填写')} data-testid="server-address">
          {page.serverAddress[0]()}
        </p>
      </form>
    </div>
  );
}
