// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import type { PracticeQuestion } from '../cards/model';
import {
  clearDraft,
  DRAFTS_KEY,
  drillItems,
  drillSubmission,
  loadDraft,
  paperItems,
  paperSubmission,
  readQuestionDoc,
  revealRequest,
  saveDraft,
  sheetId,
  slidesOf,
  timeSpentSeconds,
  toggleMulti,
} from './sheets';

class MemoryStorage {
  data = new Map<string, string>();
  failWrites = false;
  getItem(k: string) {
    return this.data.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    if (this.failWrites) throw new Error('quota');
    this.data.set(k, v);
  }
}

const item = (extra: object) => ({ kind: 'item', label: '(a)', stem: '<p>stem</p>', item: { score: 2, ...extra } });

describe('question documents', () => {
  const cases: { name: string; item: object; kind: string; answer: string }[] = [
    { name: 'single by id', item: { questionTypeId: 1, singleChoice: { options: [{ prefix: 'A', content: 'x' }], answer: 'A' } }, kind: 'single', answer: 'A' },
    { name: 'single by shape', item: { singleChoice: { options: [{ label: 'A', text: 'x' }] }, answer: 'B' }, kind: 'single', answer: 'B' },
    { name: 'multi by id', item: { questionTypeId: 2, multipleChoice: { answer: ['A', '', 'C'] } }, kind: 'multi', answer: '["A","C"]' },
    { name: 'multi by shape, empty list falls back', item: { multipleChoice: { options: [{ prefix: 'A' }], answer: [] }, answer: 'A' }, kind: 'multi', answer: 'A' },
    { name: 'true/false 1', item: { questionTypeId: 3, trueOrFalse: { answer: 1 } }, kind: 'tf', answer: 'true' },
    { name: 'true/false 2 by shape', item: { trueOrFalse: { answer: 2 } }, kind: 'tf', answer: 'false' },
    { name: 'true/false other', item: { trueOrFalse: { answer: 0 }, answer: 'maybe' }, kind: 'tf', answer: 'maybe' },
    { name: 'gap takes the first answer', item: { gapFilling: { answer: ['mitosis', 'meiosis'] } }, kind: 'gap', answer: 'mitosis' },
    { name: 'short by id', item: { questionTypeId: 5, shortAnswer: { answer: 'because' } }, kind: 'short', answer: 'because' },
    { name: 'unknown shape is short', item: { answer: 'x' }, kind: 'short', answer: 'x' },
  ];
  for (const c of cases)
    it(c.name, () => {
      const doc = readQuestionDoc({ root: { children: [item(c.item)] } }, true)!;
      expect(doc.parts[0]).toMatchObject({ kind: c.kind, answer: c.answer, index: 0 });
      expect(readQuestionDoc({ root: { children: [item(c.item)] } }, false)!.parts[0].answer).toBe('');
    });

  it('reads doc.root, collects the context before the first part, and indexes parts in order', () => {
    const doc = readQuestionDoc(
      {
        doc: {
          root: {
            content: 'Intro',
            children: [
              { stem: 'Table 1', children: [item({ questionTypeId: 4 }), item({ questionTypeId: 5 })] },
              { content: 'Later text', children: [item({ questionTypeId: 1 })] },
            ],
          },
        },
      },
      false,
    )!;
    expect(doc.context).toEqual(['Intro', 'Table 1']);
    expect(doc.parts.map((p) => [p.index, p.kind])).toEqual([
      [0, 'gap'],
      [1, 'short'],
      [2, 'single'],
    ]);
  });

  it('gives no document without a root or without parts', () => {
    expect(readQuestionDoc({}, true)).toBeNull();
    expect(readQuestionDoc({ root: { content: 'x', children: [] } }, true)).toBeNull();
    expect(readQuestionDoc('text', true)).toBeNull();
  });

  it('sanitises the stems and options of paper items', () => {
    const doc = readQuestionDoc(
      { root: { children: [item({ questionTypeId: 1, singleChoice: { options: [{ content: '<img src=x onerror=alert(1)>' }] } })] } },
      false,
    )!;
    const [it0] = paperItems([{ questionId: 7, doc }], (n) => `${n} pts`);
    expect(it0).toMatchObject({ key: '7:0', group: 'q7-p0', kind: 'single', wire: { questionId: 7, contentIdx: 0 }, badges: ['2 pts'] });
    expect(it0.options[0].value).toBe('A');
    expect(it0.options[0].text).not.toContain('onerror');
  });
});

describe('answers and ids', () => {
  it('multi A then C then A stores ["C"]', () => {
    let raw = '';
    raw = toggleMulti(raw, 'A', true);
    raw = toggleMulti(raw, 'C', true);
    raw = toggleMulti(raw, 'A', false);
    expect(raw).toBe('["C"]');
    expect(toggleMulti(raw, 'C', false)).toBe('');
    expect(toggleMulti('["C"]', 'A', true)).toBe('["A","C"]');
  });

  it('builds sheet ids with and without a title', () => {
    expect(sheetId('drill', 4, '')).toBe('drill:4');
    expect(sheetId('paper', 9, 'June')).toBe('paper:9:June');
  });

  it('builds drill items with letters, badges and the empty-stem text', () => {
    const q: PracticeQuestion = { idx: 3, stem: ' ', options: [{ prefix: '', content: 'a' }, { prefix: 'X', content: 'b' }], score: 2, typeName: '单选题', kind: 'single' };
    const [i] = drillItems(5, [q], { typeName: (n) => n, points: (n) => `${n} 分`, noStem: '（无题干）' });
    expect(i).toMatchObject({ key: '3', group: 'd5-q3', heading: '1', stem: '（无题干）', badges: ['单选题', '2 分'] });
    expect(i.options.map((o) => o.value)).toEqual(['A', 'X']);
  });
});

describe('stored answers', () => {
  it('restores a sheet and forgets it once cleared', () => {
    const s = new MemoryStorage();
    saveDraft(s, 'drill:1', { '0': 'A' }, 1000);
    expect(loadDraft(s, 'drill:1')).toEqual({ '0': 'A' });
    clearDraft(s, 'drill:1');
    expect(loadDraft(s, 'drill:1')).toEqual({});
  });

  it('keeps the 20 newest: the 21st evicts the oldest save', () => {
    const s = new MemoryStorage();
    for (let i = 0; i < 21; i++) saveDraft(s, `drill:${i}`, { '0': String(i) }, 1000 + i);
    const kept = Object.keys(JSON.parse(s.getItem(DRAFTS_KEY)!));
    expect(kept).toHaveLength(20);
    expect(kept).not.toContain('drill:0');
    expect(kept).toContain('drill:20');
  });

  it('orders saves made at the same clock, and a resave refreshes its entry', () => {
    const s = new MemoryStorage();
    for (let i = 0; i < 20; i++) saveDraft(s, `drill:${i}`, {}, 5000);
    saveDraft(s, 'drill:0', { '0': 'B' }, 5000);
    saveDraft(s, 'drill:20', {}, 5000);
    const drafts = JSON.parse(s.getItem(DRAFTS_KEY)!);
    expect(Object.keys(drafts)).not.toContain('drill:1');
    expect(drafts['drill:0'].at).toBe(5020);
    expect(drafts['drill:20'].at).toBe(5021);
  });

  it('treats unreadable content as empty and ignores storage failures', () => {
    const s = new MemoryStorage();
    s.data.set(DRAFTS_KEY, '[1,2]');
    expect(loadDraft(s, 'x')).toEqual({});
    s.data.set(DRAFTS_KEY, '{oops');
    saveDraft(s, 'x', { a: '1' });
    expect(loadDraft(s, 'x')).toEqual({ a: '1' });
    s.failWrites = true;
    expect(() => saveDraft(s, 'y', {})).not.toThrow();
  });
});

describe('submissions', () => {
  const doc = readQuestionDoc({ root: { children: [item({ questionTypeId: 1 }), item({ questionTypeId: 5 })] } }, false)!;
  const qs = [{ questionId: 11, doc }];

  it('paper with an assignment, both languages', () => {
    const zh = paperSubmission('zh', 8, qs, { '11:0': 'B' });
    expect(zh).toBe(
      '我已完成这份作业（共 1 题），答卷如下。请调用 assignment_submit 提交：assignmentId=8，submissions 已按题目分组，questionContentId 是小题在本题内的序号（0 开始）。' +
        '\n\n```json\n{"assignmentId":8,"submissions":[{"questionId":11,"answers":[{"questionContentId":0,"answer":"B"},{"questionContentId":1,"answer":""}]}]}\n```',
    );
    expect(paperSubmission('en', 8, qs, {})).toMatch(
      /^I have finished this assignment \(1 questions\)\. Here is my answer sheet — please call assignment_submit with assignmentId=8\. submissions/,
    );
  });

  it('paper without an assignment goes to practice_grade', () => {
    const zh = paperSubmission('zh', 0, qs, {});
    expect(zh).toMatch(/^我已完成这张卷（共 1 题），答卷如下。请调用 practice_grade 判分：/);
    expect(zh).toContain('```json\n{"submissions":[');
    expect(paperSubmission('en', 0, qs, {})).toMatch(/^I have finished this paper \(1 questions\)\. Here is my answer sheet — please call practice_grade\./);
  });

  const items = drillItems(
    3,
    [
      { idx: 0, stem: 'a', options: [], score: 1, typeName: '', kind: 'text' },
      { idx: 1, stem: 'b', options: [], score: 1, typeName: '', kind: 'text' },
    ],
    { typeName: (n) => n, points: (n) => String(n), noStem: '' },
  );

  it('drill and vocabulary check texts with their JSON block', () => {
    const drill = drillSubmission('zh', undefined, 3, items, { '1': 'x' }, 1);
    expect(drill).toBe(
      '我已完成这套小题练习（共 2 题），答卷如下。请调用 drill_submit 判分，并按每个简答题的评分要点补上 subjective 判定（客观题不用你判，服务端自己算）：' +
        '\n\n```json\n{"drillId":3,"answers":[{"idx":0,"answer":""},{"idx":1,"answer":"x"}],"timeSpentSeconds":1}\n```',
    );
    expect(drillSubmission('en', undefined, 3, items, {}, 4)).toMatch(/^I have finished this drill \(2 questions\)\. Here is my answer sheet — please call drill_submit to mark it/);
    const vocab = drillSubmission('en', { tool: 'vocabulary_check_submit', idKey: 'checkId' }, 9, items, {}, 2);
    expect(vocab).toMatch(/^I have finished this vocabulary check \(2 questions\)\. Here is my answer sheet — please call vocabulary_check_submit: /);
    expect(vocab).toContain('{"checkId":9,');
    expect(drillSubmission('zh', { tool: 'vocabulary_check_submit', idKey: 'checkId' }, 9, items, {}, 2)).toMatch(
      /^我已完成这套词测（共 2 题），答卷如下。请调用 vocabulary_check_submit 判分：选择和拼写题/,
    );
  });

  it('time spent is at least one second', () => {
    expect(timeSpentSeconds(1000, 1000)).toBe(1);
    expect(timeSpentSeconds(1000, 2000)).toBe(1);
    expect(timeSpentSeconds(1000, 4999)).toBe(3);
  });

  it('reveal request in both languages', () => {
    expect(revealRequest('zh', 5)).toBe('请揭示题目 5 的答案与解析（调用 question_answers_get）。');
    expect(revealRequest('en', 5)).toBe('Please reveal the answers and explanation for question 5 (call question_answers_get).');
  });
});

describe('slides', () => {
  it('splits at the separator and drops empty slides', () => {
    expect(slidesOf('# A\n<!--slide-->\n\n<!--slide-->B')).toEqual(['# A', 'B']);
    expect(slidesOf('one page only')).toEqual(['one page only']);
    expect(slidesOf('  ')).toEqual([]);
  });
});
