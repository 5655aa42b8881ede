// The card of the agent's finished work: its result and the command to try it.
import { Show } from 'solid-js';
import { T } from '../i18n/lang';
import { type CardViews, Head, Markdown } from './CardParts';

export const doneViews: CardViews<'done'> = {
  done: (c) => (
    <>
      <Head icon="check" title={T('完成')} />
      <Show when={c.command}>
        <div class="muted">
          {T('命令：')}
          <code>{c.command}</code>
        </div>
      </Show>
      <Markdown text={c.result} />
    </>
  ),
};
