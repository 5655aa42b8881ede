// One row of a conversation, or one piece of a long answer. Rows are
// immutable once settled, so a row's Markdown is rendered once when its view
// is created.
import { onCleanup, Show } from 'solid-js';
import { CardView } from '../cards/CardView';
import { type CardAction, cardFor } from '../cards/model';
import { toolInputSummary } from '../cards/summary';
import { T } from '../i18n/lang';
import { typesetLater } from '../render/formula_queue';
import { renderMarkdownSoon } from '../render/markdown';
import { failureLine } from '../store/history_rows';
import type { Row } from '../store/types';
import { type AnswerHandler, QuestionBox } from './QuestionBox';

export interface RowProps {
  row: Row;
  onAnswer: AnswerHandler;
  onAction: (action: CardAction) => void;
  // The day separator's text when this row starts a new day.
  day?: string;
  // The time line and its full-date tooltip, when the screen asks for it.
  time?: string;
  timeTitle?: string;
  // The part of an answer shown in pieces that this view shows: the first
  // piece has the label, the last the question.
  piece?: { text: string; first: boolean; last: boolean };
  // Set for a row built before the first frame of an opened conversation
  // is painted: its formulas all come after that frame, typeset before or not.
  formulasAfterPaint?: boolean;
}

function ToolRow(props: { row: Row; onAnswer: AnswerHandler; onAction: (a: CardAction) => void }) {
  const tool = props.row.tool!;
  // A failed call has no result to draw a card from: the fold says it failed.
  const card = tool.pending || tool.failed ? null : cardFor(tool.name, tool.result, tool.input);
  const summary = toolInputSummary(tool.input);
  const name = tool.name || 'tool';
  // The question comes below the line of the call that asks it.
  return (
    <>
      <Show
        when={card}
        fallback={
          <details class="tool-fold" data-testid="tool-fold">
            <summary>
              <span class="row__label">{T('工具')}</span> <b>{name}</b>
              <Show when={summary && !props.row.ask}>
                <span class="muted" title={tool.input}>
                  {' '}
                  {summary}
                </span>
              </Show>
              <Show when={tool.pending}>
                <span class="muted"> {T('执行中…')}</span>
              </Show>
              <Show when={tool.unsettled}>
                <span class="muted"> {T('没有返回结果')}</span>
              </Show>
              <Show when={tool.failed} fallback={<span class="muted"> {T('结果')}</span>}>
                <span class="error" data-testid="tool-failed">
                  {' '}
                  {T('失败：{msg}', { msg: failureLine(tool.result) })}
                </span>
              </Show>
            </summary>
            <Show when={tool.input.trim()}>
              <pre class="tool-input">{tool.input}</pre>
            </Show>
            <pre class="tool-result">{tool.result === '' ? T('（无输出）') : tool.result}</pre>
          </details>
        }
      >
        {(c) => (
          <>
            <div class="tool-head">
              <span class="row__label">{T('工具')}</span> <b>{name}</b>{' '}
              <span class="muted" title={tool.input}>
                {summary}
              </span>
            </div>
            <CardView card={c()} onAction={props.onAction} />
            <details class="tool-fold tool-fold--raw">
              <summary>{T('参数与原始数据')}</summary>
              <pre class="tool-input">{tool.input}</pre>
              <pre class="tool-result">{tool.result}</pre>
            </details>
          </>
        )}
      </Show>
      <Show when={props.row.ask}>{(ask) => <QuestionBox ask={ask()} onAnswer={props.onAnswer} />}</Show>
    </>
  );
}

// An answer's Markdown; formulas not typeset before (with `allLater`, all
// of them) come after the row is painted, so that a conversation opens
// without waiting for them.
function Answer(props: { text: string; allLater?: boolean }) {
  const { html, pending } = renderMarkdownSoon(props.text, props.allLater);
  return <div class="md row__answer" innerHTML={html} ref={(el) => onCleanup(typesetLater(el, pending))} />;
}

export function MessageRow(props: RowProps) {
  const row = props.row;
  const piece = props.piece;
  const first = !piece || piece.first;
  const last = !piece || piece.last;
  const text = piece ? piece.text : row.text;
  return (
    <>
      <Show when={props.day}>
        <div class="day-separator">{props.day}</div>
      </Show>
      <div
        class={`row row--${row.role}${first ? '' : ' row--continued'}${last ? '' : ' row--continues'}`}
        data-row-id={row.id}
        data-testid={first ? 'row' : undefined}
      >
        <Show when={props.time}>
          <div class="row__time muted small" title={props.timeTitle}>
            {props.time}
          </div>
        </Show>
        <Show when={row.role === 'user'}>
          <div class="row__label">{T('我')}</div>
          <div class="row__text">{row.text}</div>
        </Show>
        <Show when={row.role === 'assistant'}>
          <Show when={first}>
            <div class="row__label">{T('助手')}</div>
            <Show when={row.thinking}>
              <details class="row__thinking">
                <summary>{T('思考过程')}</summary>
                <pre>{row.thinking}</pre>
              </details>
            </Show>
          </Show>
          <Show when={text.trim() !== ''}>
            <Answer text={text} allLater={props.formulasAfterPaint} />
          </Show>
          <Show when={last && row.ask}>{(ask) => <QuestionBox ask={ask()} onAnswer={props.onAnswer} />}</Show>
        </Show>
        <Show when={row.role === 'tool' && row.tool}>
          <ToolRow row={row} onAnswer={props.onAnswer} onAction={props.onAction} />
        </Show>
      </div>
    </>
  );
}
