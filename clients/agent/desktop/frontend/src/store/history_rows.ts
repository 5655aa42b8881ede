// Stored desktop messages (as the host's history and reminder payloads carry
// them) turned into transcript rows.
import { type Ask, failedMark, type Row } from './types';

// The desktop message as the host writes it to JSON.
export interface StoredMessage {
  role?: unknown;
  content?: unknown;
  reasoning_content?: unknown;
  tool_calls?: unknown;
  tool_call_id?: unknown;
  created_at?: unknown;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const isBlank = (s: string) => s.trim() === '';

const BASE64_TEXT = /^[A-Za-z0-9+/=\s]+$/;
const JSON_START = /^[[{"]/;

function decodeBase64Utf8(s: string): string | null {
  try {
    const binary = atob(s.replace(/\s+/g, ''));
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

// The host keeps a call's arguments as Base64 of their JSON. Text that is
// Base64 of JSON is shown decoded; anything else (plain text, a plain word that
// happens to be valid Base64) is kept as it is.
export function toolInputText(input: unknown): string {
  if (input === undefined || input === null) return '';
  if (typeof input !== 'string') return JSON.stringify(input);
  const trimmed = input.trim();
  if (trimmed === '' || JSON_START.test(trimmed) || !BASE64_TEXT.test(trimmed)) return input;
  const decoded = decodeBase64Utf8(trimmed);
  if (decoded === null) return input;
  const decodedTrimmed = decoded.trim();
  return JSON_START.test(decodedTrimmed) ? decodedTrimmed : input;
}

const ANSWERED_PREFIX = /^user answered:\s*/i;

// A stored question to the user: the call's input holds the question, its
// result the answer the user gave.
export function askFromCall(name: string, id: string, input: string, result: string): Ask | undefined {
  if (name !== 'ask_followup_question' || isBlank(input)) return undefined;
  let parsed: unknown;
  try {
    parsed = JSON.parse(input);
  } catch {
    return undefined;
  }
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return undefined;
  const obj = parsed as Record<string, unknown>;
  const question = text(obj.question);
  if (isBlank(question)) return undefined;
  const options = Array.isArray(obj.options)
    ? obj.options.filter((o): o is string => typeof o === 'string' && !isBlank(o))
    : [];
  const ask: Ask = {
    id,
    text: question.trim(),
    options,
    allowMultiple: obj.allow_multiple === true,
  };
  if (!isBlank(result)) {
    if (ANSWERED_PREFIX.test(result)) ask.answer = result.replace(ANSWERED_PREFIX, '').trim();
    else if (options.includes(result)) ask.answer = result;
  }
  return ask;
}

// The host stores a call that failed with the text it told the model instead
// of a result: the tool's error, a refusal, or a note that it never ran.
const FAILED_RESULT = /^(Error: |\[DENIED\] |\[NOT EXECUTED\] )/;

export function failedResult(result: string): boolean {
  return FAILED_RESULT.test(result);
}

const FAILURE_LINE_MAX = 80;

// A failed call's error as one short line, for the fold's summary.
export function failureLine(result: string): string {
  const line = result.replace(/^Error: /, '').trim().split('\n')[0].trim();
  return line.length > FAILURE_LINE_MAX ? line.slice(0, FAILURE_LINE_MAX - 1) + '…' : line;
}

function parseTime(v: unknown): number {
  const s = text(v);
  if (s === '') return 0;
  const t = Date.parse(s);
  return Number.isFinite(t) ? t : 0;
}

interface Call {
  id: string;
  name: string;
  input: string;
}

function callsOf(v: unknown): Call[] {
  if (!Array.isArray(v)) return [];
  return v.map((c) => {
    const o = (c && typeof c === 'object' ? c : {}) as Record<string, unknown>;
    return { id: text(o.id), name: text(o.name), input: toolInputText(o.input) };
  });
}

export function historyRows(messages: readonly StoredMessage[], firstId: number): Row[] {
  const answered = new Set<string>();
  for (const m of messages) if (text(m.role) === 'tool') answered.add(text(m.tool_call_id));

  const calls = new Map<string, Call>();
  const rows: Row[] = [];
  let id = firstId;
  for (const m of messages) {
    const at = parseTime(m.created_at);
    const role = text(m.role);
    const content = text(m.content);
    if (role === 'tool') {
      const callId = text(m.tool_call_id);
      const call = calls.get(callId);
      const row: Row = {
        id: id++,
        role: 'tool',
        text: content,
        at,
        tool: {
          id: callId,
          name: call?.name ?? '',
          input: call?.input ?? '',
          result: content,
          pending: false,
          unsettled: false,
          ...failedMark(failedResult(content)),
        },
      };
      const ask = askFromCall(row.tool!.name, callId, row.tool!.input, content);
      if (ask) row.ask = ask;
      rows.push(row);
    } else if (role === 'assistant') {
      const own = callsOf(m.tool_calls);
      for (const c of own) calls.set(c.id, c);
      const reasoning = text(m.reasoning_content);
      if (!isBlank(content) || !isBlank(reasoning)) {
        const row: Row = { id: id++, role: 'assistant', text: content, at };
        if (!isBlank(reasoning)) row.thinking = reasoning;
        rows.push(row);
      }
      for (const c of own) {
        if (c.id === '' || answered.has(c.id)) continue;
        const row: Row = {
          id: id++,
          role: 'tool',
          text: '',
          at,
          tool: { id: c.id, name: c.name, input: c.input, result: '', pending: false, unsettled: true },
        };
        const ask = askFromCall(c.name, c.id, c.input, '');
        if (ask) row.ask = ask;
        rows.push(row);
      }
    } else if (!isBlank(content)) {
      rows.push({ id: id++, role: 'user', text: content, at });
    }
  }
  return rows;
}
