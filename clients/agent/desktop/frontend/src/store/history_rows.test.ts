import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { SessionDetail } from '../host/records';
import { askFromCall, historyRows, toolInputText } from './history_rows';

// Written by the host's own serialisation (a C++ test keeps it current).
const fixture: SessionDetail = JSON.parse(
  readFileSync(join(__dirname, '../../testdata/session_detail.json'), 'utf8'),
);

const b64 = (s: string) => Buffer.from(s, 'utf8').toString('base64');

describe('toolInputText', () => {
  const cases: [string, unknown, string][] = [
    ['missing', undefined, ''],
    ['null', null, ''],
    ['an object value', { a: 1 }, '{"a":1}'],
    ['Base64 of a JSON object', b64('  {"path":"a.txt"} '), '{"path":"a.txt"}'],
    ['Base64 of a JSON list', b64('[1,2]'), '[1,2]'],
    ['Base64 of a JSON string', b64('"hi"'), '"hi"'],
    ['Base64 of CJK JSON', b64('{"q":"几何"}'), '{"q":"几何"}'],
    ['Base64 of plain text', b64('hello world'), b64('hello world')],
    ['a plain word that is valid Base64', 'abcd', 'abcd'],
    ['JSON text as it is', '{"a":1}', '{"a":1}'],
    ['text with other characters', 'not base64!', 'not base64!'],
    ['Base64 of invalid UTF-8', Buffer.from([0x7b, 0xff, 0xfe]).toString('base64'), Buffer.from([0x7b, 0xff, 0xfe]).toString('base64')],
    ['blank', '   ', '   '],
  ];
  it.each(cases)('%s', (_label, input, want) => expect(toolInputText(input)).toBe(want));
});

describe('askFromCall', () => {
  const input = JSON.stringify({ question: ' Which? ', options: ['A', 'B', ' ', 3], allow_multiple: true });
  const cases: [string, string, string, string | undefined][] = [
    ['User answered: with an option', 'ask_followup_question', 'User answered: B', 'B'],
    ['the prefix in any case with free text', 'ask_followup_question', 'user ANSWERED:   my own  ', 'my own'],
    ['a bare option', 'ask_followup_question', 'A', 'A'],
    ['free text that is no option', 'ask_followup_question', 'maybe C', undefined],
    ['blank result', 'ask_followup_question', '  ', undefined],
  ];
  it.each(cases)('%s', (_label, name, result, answer) => {
    const ask = askFromCall(name, 'c1', input, result)!;
    expect(ask).toMatchObject({ id: 'c1', text: 'Which?', options: ['A', 'B'], allowMultiple: true });
    expect(ask.answer).toBe(answer);
  });

  it('needs the tool name, an object input and a question', () => {
    expect(askFromCall('read', 'c', input, '')).toBeUndefined();
    expect(askFromCall('ask_followup_question', 'c', '[1]', '')).toBeUndefined();
    expect(askFromCall('ask_followup_question', 'c', '{"question":"  "}', '')).toBeUndefined();
    expect(askFromCall('ask_followup_question', 'c', 'not json', '')).toBeUndefined();
  });
});

describe('historyRows on the host fixture', () => {
  const rows = historyRows(fixture.messages ?? [], 1);

  it('numbers rows from the first id and keeps the host order', () => {
    expect(rows.map((r) => [r.id, r.role])).toEqual([
      [1, 'user'],
      [2, 'assistant'],
      [3, 'tool'],
      [4, 'tool'],
      [5, 'assistant'],
      [6, 'tool'],
    ]);
  });

  it('the empty system message makes no row; reasoning becomes thinking', () => {
    expect(rows[1]).toMatchObject({ text: 'Let me look.', thinking: 'Check the tasks first.' });
    expect(rows[0].at).toBe(Date.parse('2026-12-14T09:00:00+08:00'));
  });

  it('tool rows take the name and decoded input of their call', () => {
    expect(rows[2].tool).toEqual({
      id: 'call_tasks',
      name: 'task_stream',
      input: '{"days":7}',
      result: '{"todayTasks":[]}',
      pending: false,
      unsettled: false,
    });
  });

  it('the stored question shows with the option the user answered', () => {
    expect(rows[3].ask).toEqual({ id: 'call_ask', text: 'Which subject first?', options: ['A', 'B'], allowMultiple: false, answer: 'B' });
  });

  it('a call whose result is not on the page is an unsettled tool row', () => {
    expect(rows[5]).toMatchObject({ role: 'tool', text: '', tool: { id: 'call_open', name: 'read', unsettled: true, result: '' } });
  });

  it('an unparsable time is 0', () => {
    expect(historyRows([{ role: 'user', content: 'x', created_at: 'yesterday' }], 1)[0].at).toBe(0);
  });
});
