// The interface language. The page is written in Chinese; in English every
// text is looked up in the dictionary when it is shown, so switching the
// language re-renders every visible text at once.
import { createSignal } from 'solid-js';
import { DICTIONARY } from './dictionary';

export type Lang = 'zh' | 'en';

const [language, setLanguage] = createSignal<Lang>('zh');

export { language };

export function normalise(value: unknown): Lang {
  return typeof value === 'string' && value.slice(0, 2).toLowerCase() === 'en' ? 'en' : 'zh';
}

export function apply(value: unknown, doc: Document | undefined = globalThis.document): Lang {
  const lang = normalise(value);
  setLanguage(lang);
  if (doc) doc.documentElement.lang = lang === 'en' ? 'en' : 'zh-CN';
  return lang;
}

export type Values = Readonly<Record<string, string | number>>;

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

export function fill(text: string, values?: Values): string {
  if (!values) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

export function T(text: string, values?: Values): string {
  const shown = language() === 'en' ? (DICTIONARY[text] ?? text) : text;
  return fill(shown, values);
}

export function pick(chinese: string, english: string, values?: Values): string {
  return fill(language() === 'en' ? english : chinese, values);
}

// The names of the placeholders in a text, in order of appearance.
export function placeholders(text: string): string[] {
  return [...text.matchAll(PLACEHOLDER)].map((m) => m[1]);
}

// Dates and times in the interface language's own style.
const locale = () => (language() === 'en' ? 'en' : 'zh-CN');

export function timeOfDay(ms: number): string {
  return new Intl.DateTimeFormat(locale(), { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }).format(ms);
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

// "Today", "Yesterday", or the month and day, with the year when it is not
// the current one.
export function daySeparator(ms: number, now: number = Date.now()): string {
  const day = new Date(ms);
  const today = new Date(now);
  if (sameDay(day, today)) return pick('今天', 'Today');
  const yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1);
  if (sameDay(day, yesterday)) return pick('昨天', 'Yesterday');
  const options: Intl.DateTimeFormatOptions = {
    month: language() === 'en' ? 'short' : 'long',
    day: 'numeric',
  };
  if (day.getFullYear() !== today.getFullYear()) options.year = 'numeric';
  return new Intl.DateTimeFormat(locale(), options).format(day);
}

export function fullTimestamp(ms: number): string {
  return new Intl.DateTimeFormat(locale(), {
    year: 'numeric',
    month: language() === 'en' ? 'short' : 'long',
    day: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
    hourCycle: 'h23',
  }).format(ms);
}

// A time the host wrote as RFC 3339 text ("2026-12-15T19:28:06.057164992Z"),
// shown as the page shows times: date and time of day in the user's zone.
// Fractions finer than a millisecond are dropped first, as not every engine
// reads them; the zero time is "—", and text that is no time shows as is
// (none as nothing).
export function storedTime(text: string | undefined): string {
  if (typeof text !== 'string') return '';
  const ms = Date.parse(text.trim().replace(/(\.\d{3})\d+/, '$1'));
  if (!Number.isFinite(ms)) return text;
  return new Date(ms).getUTCFullYear() <= 1 ? '—' : fullTimestamp(ms);
}
