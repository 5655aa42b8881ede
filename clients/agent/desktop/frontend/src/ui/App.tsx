import { Show } from 'solid-js';
import type { PageState } from '../boot/page';
import { T } from '../i18n/lang';
import { MainView } from './MainView';
import { SignIn } from './SignIn';

export function App(props: { page: PageState }) {
  const page = props.page;
  return (
    <Show when={page.ready[0]()}>
      <Show when={page.transport} fallback={<NoBackend page={page} />}>
        <Show when={page.user[0]()} fallback={<SignIn page={page} />}>
          <MainView page={page} />
        </Show>
      </Show>
    </Show>
  );
}

function NoBackend(props: { page: PageState }) {
  return (
    <>
      <div class="notice" data-testid="no-backend">
        {T('没有后端：这个页面没有运行在桌面端里。')}
      </div>
      <SignIn page={props.page} />
    </>
  );
}
