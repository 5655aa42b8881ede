// What every card family draws with: the head, chips, notes, meters, links
// and the verdict line. Buttons never act themselves: they hand a card action
// to the screen, which carries it out.
import { type JSX, Show } from 'solid-js';
import { T } from '../i18n/lang';
import { renderMarkdown } from '../render/markdown';
import { LINK_REL, safeHref } from '../render/sanitize';
import { Icon, type IconName } from '../ui/icons';
import type { Card, CardAction, Verdict } from './model';

export type Emit = (action: CardAction) => void;
type Of<K extends Card['kind']> = Extract<Card, { kind: K }>;
// The views of some card kinds, each given its card and the action handler.
export type CardViews<K extends Card['kind']> = { [P in K]: (c: Of<P>, emit: Emit) => JSX.Element };

// A label from a table, shown through the dictionary; unknown codes as they come.
export const label = (table: Record<string, string>, code: string) => (table[code] ? T(table[code]) : code);

export const clamp = (n: number) => Math.max(0, Math.min(100, n));

export function Chip(props: { children: JSX.Element; warn?: boolean; title?: string }) {
  return (
    <span class="chip" classList={{ 'chip--warn': !!props.warn }} title={props.title}>
      {props.children}
    </span>
  );
}

// A chip, or muted text, shown only when `when` holds.
export function ChipWhen(props: { when: unknown; warn?: boolean; children: JSX.Element }) {
  return (
    <Show when={props.when}>
      <Chip warn={props.warn}>{props.children}</Chip>
    </Show>
  );
}

export function MutedWhen(props: { when: unknown; small?: boolean; children: JSX.Element }) {
  return (
    <Show when={props.when}>
      <span class={props.small ? 'muted small' : 'muted'}>{props.children}</span>
    </Show>
  );
}

// A labelled value on a line of its own: "参考答案：" and the answer.
export function Labeled(props: { label: string; children: JSX.Element }) {
  return (
    <div>
      {props.label}
      {props.children}
    </div>
  );
}

// A card's one button, under its body.
export function Action(props: { onClick: () => void; testId?: string; children: JSX.Element }) {
  return (
    <div class="card__actions">
      <button class="btn" data-testid={props.testId} onClick={() => props.onClick()}>
        {props.children}
      </button>
    </div>
  );
}

export function Head(props: { title: string; icon?: IconName; children?: JSX.Element }) {
  return (
    <div class="card__head">
      <span class="card__title">
        <Show when={props.icon}>{(name) => <Icon name={name()} />}</Show> {props.title}
      </span>
      {props.children}
    </div>
  );
}

export function Note(props: { children: JSX.Element }) {
  return <div class="card__note muted">{props.children}</div>;
}

export function Markdown(props: { text: string; class?: string }) {
  return <div class={`md ${props.class ?? ''}`} innerHTML={renderMarkdown(props.text)} />;
}

// A web address as a link that opens outside the page, or as text when its
// scheme is not a web scheme.
export function SafeLink(props: { url: string; children?: JSX.Element }) {
  const href = safeHref(props.url);
  return href ? (
    <a href={href} target="_blank" rel={LINK_REL}>
      {props.children ?? props.url}
    </a>
  ) : (
    <span class="unsafe-link">{props.children ?? props.url}</span>
  );
}

export function Meter(props: { label: string; value: number; hint?: string }) {
  return (
    <div class="meter">
      <div class="meter__top">
        <span>{props.label}</span>
        <b>{Math.round(props.value)}%</b>
      </div>
      <div class="bar">
        <div class="bar__fill" style={{ width: `${clamp(props.value)}%` }} />
      </div>
      <Show when={props.hint}>
        <div class="muted small">{props.hint}</div>
      </Show>
    </div>
  );
}

const VERDICT_TEXT: Record<Exclude<Verdict, 'partial'>, string> = { ok: '✓ 正确', bad: '✗ 错误' };

export function VerdictText(props: { verdict: Verdict; partial?: string }) {
  return (
    <span>
      {props.verdict === 'partial' ? (
        <>
          <Icon name="note" /> {T(props.partial ?? '部分正确')}
        </>
      ) : (
        T(VERDICT_TEXT[props.verdict])
      )}
    </span>
  );
}
