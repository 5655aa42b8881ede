// A question from the agent with its answer box. Answers go through the
// handler the screen passes (the chat controller, or the follow-up window).
import { createSignal, For, Show } from 'solid-js';
import { errorText } from '../host/transport';
import { T } from '../i18n/lang';
import { Icon } from '../ui/icons';
import type { Ask } from '../store/types';

export const SKIP_SENTENCE =
  '(the user closed this question without answering — proceed with your best judgment instead of waiting)';

export type AnswerHandler = (askId: string, text: string) => Promise<void>;

export function QuestionBox(props: { ask: Ask; onAnswer: AnswerHandler }) {
  const [text, setText] = createSignal('');
  const [ticked, setTicked] = createSignal<string[]>([]);
  const [sending, setSending] = createSignal(false);
  const [error, setError] = createSignal('');
  const multi = () => props.ask.allowMultiple && props.ask.options.length > 0;

  const send = async (answer: string) => {
    if (answer.trim() === '' || sending()) return;
    setSending(true);
    setError('');
    try {
      await props.onAnswer(props.ask.id, answer);
    } catch (e) {
      setError(T('提交失败：{msg}', { msg: errorText(e) }));
    } finally {
      setSending(false);
    }
  };
  const submit = () => void send(text().trim() !== '' ? text() : ticked().join(', '));
  const toggle = (o: string) => setTicked(ticked().includes(o) ? ticked().filter((x) => x !== o) : [...ticked(), o]);
  const placeholder = () =>
    props.ask.options.length === 0
      ? T('输入你的回答…')
      : multi()
        ? T('勾选选项后提交，或直接输入你的回答…')
        : T('没有合适的选项？直接输入你的回答…');

  return (
    <div class="ask" data-testid="ask">
      <div class="ask__text">{props.ask.text}</div>
      <Show
        when={props.ask.answer === undefined}
        fallback={
          <div class="ask__answered" data-testid="ask-answered">
            {props.ask.answer === SKIP_SENTENCE ? (
              <>
                <Icon name="skip" /> {T('已跳过 — 助手将自行判断')}
              </>
            ) : (
              <>
                <Icon name="check" /> {T('你的回答：{answer}', { answer: props.ask.answer! })}
              </>
            )}
          </div>
        }
      >
        <Show when={multi()}>
          <div class="muted small">{T('可多选：点击勾选，选完后点 提交')}</div>
        </Show>
        <div class="ask__options">
          <For each={props.ask.options}>
            {(o) => (
              <button
                class="btn btn--option"
                classList={{ 'btn--ticked': ticked().includes(o) }}
                aria-pressed={multi() ? ticked().includes(o) : undefined}
                disabled={sending()}
                onClick={() => (multi() ? toggle(o) : void send(o))}
              >
                {o}
              </button>
            )}
          </For>
        </div>
        <div class="ask__field">
          <input
            type="text"
            data-testid="ask-input"
            placeholder={placeholder()}
            value={text()}
            disabled={sending()}
            onInput={(e) => setText(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.isComposing) {
                e.preventDefault();
                submit();
              }
            }}
          />
          <button class="btn" data-testid="ask-submit" disabled={sending()} onClick={submit}>
            {sending() ? T('提交中…') : T('提交')}
          </button>
          <button class="btn btn--ghost" data-testid="ask-skip" disabled={sending()} onClick={() => void send(SKIP_SENTENCE)}>
            {T('跳过（助手自行判断）')}
          </button>
        </div>
        <Show when={error()}>
          <div class="error" data-testid="ask-error">
            {error()}
          </div>
        </Show>
      </Show>
    </div>
  );
}
