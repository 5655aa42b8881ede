import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { BROKEN_FIXTURES, CARD_FIXTURES, asText } from './fixtures';
import { cardFor, questionKind, typeLabel } from './model';
import { toolInputSummary } from './summary';

describe('cardFor', () => {
  it('has one good and one broken fixture for each of the 32 kinds', () => {
    expect(new Set(CARD_FIXTURES.map((f) => f.kind)).size).toBe(32);
    expect(new Set(BROKEN_FIXTURES.map((f) => f.kind))).toEqual(new Set(CARD_FIXTURES.map((f) => f.kind)));
  });
  for (const f of CARD_FIXTURES)
    it(`${f.kind} from ${f.tool}`, () => expect(cardFor(f.tool, asText(f.result), asText(f.input))?.kind).toBe(f.kind));
  for (const f of BROKEN_FIXTURES)
    it(`broken ${f.kind} shows the raw fold`, () => expect(cardFor(f.tool, asText(f.result), asText(f.input))).toBeNull());

  const raw: [string, string, string, string][] = [
    ['unknown tool', 'bash', '{"a":1}', ''],
    ['result not JSON', 'question_get', 'oops', ''],
    ['result blank', 'question_get', '  ', ''],
    ['result a number', 'question_get', '5', ''],
    ['heatmap view without chapters', 'class_analytics', '{"students":[{"userId":1}],"list":[{"userId":1}]}', '{"view":"heatmap"}'],
  ];
  for (const [name, tool, result, input] of raw) it(name, () => expect(cardFor(tool, result, input)).toBeNull());

  it('reads only finite numbers and only texts', () => {
    const card = cardFor('question_get', '{"id":5,"totalScore":"7","difficult":1e999}', '');
    expect(card).toMatchObject({ kind: 'question', id: 5, totalScore: 0 });
    expect(cardFor('question_get', '{"id":"5"}', '')).toBeNull();
  });

  it('question_list with one row keeps the count as given', () => {
    const card = cardFor('question_list', '{"records":[{"id":3}]}', '');
    expect(card).toMatchObject({ kind: 'question-list', total: 1, records: [{ id: 3 }] });
  });

  it('class_analytics without a view goes by shape', () => {
    const pick = (r: unknown) => cardFor('class_analytics', JSON.stringify(r), '')?.kind;
    expect(pick([{ date: '2026-01-01' }])).toBe('class-trends');
    expect(pick({ className: '7B' })).toBe('class-summary');
    expect(pick({ chapters: [{ chapterId: 1 }], students: [{ userId: 1 }] })).toBe('class-heatmap');
    expect(pick({ list: [{ userId: 1, severity: 'low' }] })).toBe('class-warning');
    expect(pick({ list: [{ userId: 1 }] })).toBe('class-students');
    expect(cardFor('class_analytics', '{"list":[]}', '{"view":"earlyWarning"}')).toMatchObject({ kind: 'class-warning', list: [] });
  });

  it('class_list reads the list, class_reset_invite_code the result itself', () => {
    expect(cardFor('class_list', '{"list":[{"inviteCode":"A"},{"inviteCode":""}]}', '')).toMatchObject({ heading: 'list', classes: [{ inviteCode: 'A' }] });
    expect(cardFor('class_reset_invite_code', '{"inviteCode":"B"}', '')).toMatchObject({ heading: 'reset' });
  });

  it('vocabulary_check_submit reads the check id as the drill id', () => {
    expect(cardFor('vocabulary_check_submit', '{"checkId":3,"results":[{"idx":0}]}', '')).toMatchObject({ kind: 'drill-result', drillId: 3 });
    expect(cardFor('vocabulary_check_submit', '{"drillId":3,"results":[{"idx":0}]}', '')).toBeNull();
  });

  it('an empty card list still makes a deck', () => {
    expect(cardFor('vocabulary_draw', '{"cards":[]}', '')).toMatchObject({ kind: 'vocab-cards', cards: [] });
    expect(cardFor('vocabulary_draw', '{}', '')).toBeNull();
  });
});

describe('question types', () => {
  const cases: [unknown, boolean, string, string][] = [
    [1, false, 'single', '单选题'],
    ['2', false, 'multi', '多选题'],
    ['TRUE_FALSE', false, 'tf', '判断题'],
    ['fill_blank', true, 'text', '填空题'],
    [6, true, 'text', '结构化题'],
    ['essay', true, 'single', 'essay'],
    ['essay', false, 'text', 'essay'],
    [9, false, 'text', '9'],
  ];
  for (const [type, options, kind, label] of cases)
    it(String(type), () => {
      expect(questionKind(type, options)).toBe(kind);
      expect(typeLabel(type)).toBe(label);
    });
});

describe('toolInputSummary', () => {
  const long = 'word '.repeat(30);
  const cases: [string, string, string][] = [
    ['blank', '   ', ''],
    ['not JSON, spaces collapsed', 'find   the\n\tthing', 'find the thing'],
    ['not JSON, cut at 56', long, long.replace(/\s+/g, ' ').slice(0, 55) + '…'],
    ['a list is shown whole', '[1, 2]', '[1, 2]'],
    ['empty object', '{}', ''],
    ['first two showable members', '{"a":"","b":3,"c":[1,2],"d":"x"}', 'b=3  c=[2]'],
    ['boolean', '{"ok":true}', 'ok=true'],
    ['value cut at 32', `{"q":"${'x'.repeat(40)}"}`, `q=${'x'.repeat(31)}…`],
    ['whole line cut at 56', `{"a":"${'y'.repeat(40)}","b":"${'z'.repeat(40)}"}`, `a=${'y'.repeat(31)}…  b=${'z'.repeat(17)}…`],
    ['no showable member', '{"a":"","b":null}', '{"a":"","b":null}'],
  ];
  for (const [name, input, want] of cases) it(name, () => expect(toolInputSummary(input)).toBe(want));
});

// Replies written by the tools' own tests (testdata/tool_results/<tool>.json);
// a tool test fails when its reply drifts from the file, and the card must
// still read the file.
describe('contract fixtures', () => {
  const dir = join(__dirname, '..', '..', 'testdata', 'tool_results');
  const files = readdirSync(dir).filter((f) => f.endsWith('.json'));
  it('has fixtures', () => expect(files.length).toBeGreaterThan(0));
  for (const file of files)
    it(file, () => {
      const tool = file.replace(/\.json$/, '');
      expect(cardFor(tool, readFileSync(join(dir, file), 'utf8'), '')).not.toBeNull();
    });
  it('the note card reads the note tool reply', () => {
    expect(cardFor('note_create', readFileSync(join(dir, 'note_create.json'), 'utf8'), '')).toMatchObject({
      kind: 'note',
      id: '0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b',
      title: 'Mitosis & me',
      syllabusName: '生物 <A>',
      chapterName: '细胞的分裂',
      action: 'created',
      mode: 'slide',
      chars: 3,
    });
  });
});
