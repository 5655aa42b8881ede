// The data behind the side panel's answer sheets: answer items, sheet ids,
// unsent answers kept in local storage, question documents read from their
// tree, and the messages that hand a finished sheet to the agent.
import type { PaperQuestion, PracticeQuestion, QuestionKind } from '../cards/model';
import { list, num, obj, str, type Obj, isObj } from '../cards/read';
import { sanitizeHtml } from '../render/sanitize';

export type ItemKind = QuestionKind | 'gap';

export interface ItemOption {
  value: string;
  text: string;
  html: boolean;
}

export interface AnswerItem {
  key: string;
  group: string;
  kind: ItemKind;
  wire: { idx: number } | { questionId: number; contentIdx: number };
  heading: string;
  stem: string;
  stemHtml: boolean;
  badges: string[];
  options: ItemOption[];
}

export type Answers = Record<string, string>;

export const letter = (i: number) => String.fromCharCode(65 + i);

// --- drill and vocabulary-check items --------------------------------------

export interface Badges {
  typeName: (name: string) => string;
  points: (n: number) => string;
  noStem: string;
}

export function drillItems(drillId: number, questions: PracticeQuestion[], b: Badges): AnswerItem[] {
  return questions.map((q, i) => ({
    key: String(q.idx),
    group: `d${drillId}-q${q.idx}`,
    kind: q.kind,
    wire: { idx: q.idx },
    heading: String(i + 1),
    stem: q.stem.trim() === '' ? b.noStem : q.stem,
    stemHtml: false,
    badges: [q.typeName ? b.typeName(q.typeName) : '', q.score > 0 ? b.points(q.score) : ''].filter(Boolean),
    options: q.options.map((o, k) => ({ value: o.prefix || letter(k), text: o.content, html: false })),
  }));
}

// --- answers ----------------------------------------------------------------

// A multi-choice box ticked or unticked: the answer is the JSON text of the
// sorted distinct values, "" when none is left.
export function toggleMulti(raw: string, value: string, on: boolean): string {
  let chosen: string[] = [];
  try {
    const parsed = JSON.parse(raw);
    if (Array.isArray(parsed)) chosen = parsed.filter((x): x is string => typeof x === 'string');
  } catch {
    chosen = [];
  }
  const set = new Set(chosen);
  if (on) set.add(value);
  else set.delete(value);
  const sorted = [...set].sort();
  return sorted.length === 0 ? '' : JSON.stringify(sorted);
}

export const answered = (answers: Answers, items: AnswerItem[]) =>
  items.filter((i) => (answers[i.key] ?? '').trim() !== '').length;

export type SheetKind = 'drill' | 'vocab' | 'paper';

export function sheetId(kind: SheetKind, id: number, title: string): string {
  return `${kind}:${id}` + (title !== '' ? `:${title}` : '');
}

// --- stored answers ---------------------------------------------------------

export const DRAFTS_KEY = 'zendro.sheet-drafts';
export const DRAFTS_KEPT = 20;

interface Draft {
  at: number;
  answers: Answers;
}

type StorageLike = Pick<Storage, 'getItem' | 'setItem'>;

function readDrafts(storage: StorageLike): Record<string, Draft> {
  try {
    const parsed = JSON.parse(storage.getItem(DRAFTS_KEY) ?? '');
    return isObj(parsed) ? (parsed as Record<string, Draft>) : {};
  } catch {
    return {};
  }
}

function writeDrafts(storage: StorageLike, drafts: Record<string, Draft>): void {
  try {
    storage.setItem(DRAFTS_KEY, JSON.stringify(drafts));
  } catch {
    // A full or unavailable storage only costs the unsent answers.
  }
}

export function loadDraft(storage: StorageLike, id: string): Answers {
  const draft = readDrafts(storage)[id];
  if (!isObj(draft) || !isObj(draft.answers)) return {};
  const answers: Answers = {};
  for (const [k, v] of Object.entries(draft.answers)) if (typeof v === 'string') answers[k] = v;
  return answers;
}

// Saves a sheet's answers as the newest entry: its time is the later of now
// and one past the newest stored, so equal clocks still order the saves.
export function saveDraft(storage: StorageLike, id: string, answers: Answers, now: number = Date.now()): void {
  const drafts = readDrafts(storage);
  const newest = Math.max(-Infinity, ...Object.values(drafts).map((d) => num(obj(d).at)));
  drafts[id] = { at: Math.max(now, newest + 1), answers };
  const kept = Object.entries(drafts)
    .sort((a, b) => num(obj(b[1]).at) - num(obj(a[1]).at))
    .slice(0, DRAFTS_KEPT);
  writeDrafts(storage, Object.fromEntries(kept));
}

export function clearDraft(storage: StorageLike, id: string): void {
  const drafts = readDrafts(storage);
  if (!(id in drafts)) return;
  delete drafts[id];
  writeDrafts(storage, drafts);
}

// --- question documents -----------------------------------------------------

export type PartKind = 'single' | 'multi' | 'tf' | 'gap' | 'short';

export interface DocPart {
  index: number;
  label: string;
  stem: string;
  kind: PartKind;
  score: number;
  options: { prefix: string; content: string }[];
  answer: string;
  analyze: string;
}

export interface QuestionDoc {
  context: string[];
  parts: DocPart[];
}

const TYPE_KINDS: Record<number, PartKind> = { 1: 'single', 2: 'multi', 3: 'tf', 4: 'gap', 5: 'short' };

function partKind(item: Obj): PartKind {
  const byId = TYPE_KINDS[num(item.questionTypeId)];
  if (byId) return byId;
  if (list(obj(item.singleChoice).options).length > 0) return 'single';
  if (list(obj(item.multipleChoice).options).length > 0) return 'multi';
  if (isObj(item.trueOrFalse)) return 'tf';
  if (isObj(item.gapFilling)) return 'gap';
  return 'short';
}

const text = (v: unknown) => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

function partAnswer(kind: PartKind, item: Obj): string {
  switch (kind) {
    case 'single':
      return text(obj(item.singleChoice).answer) || text(item.answer);
    case 'multi': {
      const chosen = list(obj(item.multipleChoice).answer)
        .map(text)
        .filter((x) => x !== '');
      return chosen.length > 0 ? JSON.stringify(chosen) : text(item.answer);
    }
    case 'tf': {
      const a = obj(item.trueOrFalse).answer;
      return a === 1 ? 'true' : a === 2 ? 'false' : text(item.answer);
    }
    case 'gap':
      return text(list(obj(item.gapFilling).answer)[0]) || text(item.answer);
    case 'short':
      return text(obj(item.shortAnswer).answer) || text(item.answer);
  }
}

// Reads a question document; null when it has no root or no part.
export function readQuestionDoc(parsed: unknown, withAnswers: boolean): QuestionDoc | null {
  const top = obj(parsed);
  const root = isObj(top.root) ? top.root : isObj(obj(top.doc).root) ? obj(top.doc).root : null;
  if (!isObj(root)) return null;
  const parts: DocPart[] = [];
  let context: string[] | null = null;
  const walk = (node: Obj, path: string[]) => {
    if (node.kind === 'item') {
      if (context === null) context = path;
      const item = obj(node.item);
      const kind = partKind(item);
      const source = kind === 'single' ? obj(item.singleChoice) : kind === 'multi' ? obj(item.multipleChoice) : {};
      parts.push({
        index: parts.length,
        label: str(node.label),
        stem: str(node.stem),
        kind,
        score: num(item.score),
        options: list(source.options)
          .map(obj)
          .map((o) => ({ prefix: str(o.prefix) || str(o.label), content: str(o.content) || str(o.text) })),
        answer: withAnswers ? partAnswer(kind, item) : '',
        analyze: withAnswers ? str(item.analyze) : '',
      });
      return;
    }
    const own = str(node.content) || str(node.stem);
    const next = own !== '' ? [...path, own] : path;
    for (const child of list(node.children)) if (isObj(child)) walk(child, next);
  };
  walk(root, []);
  if (parts.length === 0) return null;
  return { context: context ?? [], parts };
}

export function paperItems(questions: { questionId: number; doc: QuestionDoc }[], points: (n: number) => string): AnswerItem[] {
  return questions.flatMap(({ questionId, doc }) =>
    doc.parts.map((p) => ({
      key: `${questionId}:${p.index}`,
      group: `q${questionId}-p${p.index}`,
      kind: p.kind === 'short' ? 'text' : p.kind,
      wire: { questionId, contentIdx: p.index },
      heading: p.label,
      stem: sanitizeHtml(p.stem),
      stemHtml: true,
      badges: p.score > 0 ? [points(p.score)] : [],
      options: p.options.map((o, k) => ({ value: o.prefix || letter(k), text: sanitizeHtml(o.content), html: true })),
    })),
  );
}

// --- submissions --------------------------------------------------------------

export type Lang = 'zh' | 'en';

const block = (payload: unknown) => '\n\n```json\n' + JSON.stringify(payload) + '\n```';

export function paperSubmission(
  lang: Lang,
  assignmentId: number,
  questions: { questionId: number; doc: QuestionDoc }[],
  answers: Answers,
): string {
  const submissions = questions.map(({ questionId, doc }) => ({
    questionId,
    answers: doc.parts.map((p) => ({ questionContentId: p.index, answer: answers[`${questionId}:${p.index}`] ?? '' })),
  }));
  const n = questions.length;
  let text: string;
  if (assignmentId > 0)
    text =
      lang === 'en'
        ? `I have finished this assignment (${n} questions). Here is my answer sheet — please call assignment_submit with assignmentId=${assignmentId}. submissions is already grouped by question, and questionContentId is the 0-based part index inside its question.`
        : `我已完成这份作业（共 ${n} 题），答卷如下。请调用 assignment_submit 提交：assignmentId=${assignmentId}，submissions 已按题目分组，questionContentId 是小题在本题内的序号（0 开始）。`;
  else
    text =
      lang === 'en'
        ? `I have finished this paper (${n} questions). Here is my answer sheet — please call practice_grade. submissions is already grouped by question, and questionContentId is the 0-based part index inside its question.`
        : `我已完成这张卷（共 ${n} 题），答卷如下。请调用 practice_grade 判分：submissions 已按题目分组，questionContentId 是小题在本题内的序号（0 开始）。`;
  return text + block(assignmentId > 0 ? { assignmentId, submissions } : { submissions });
}

export interface SubmitSpec {
  tool: string;
  idKey: string;
}

export function timeSpentSeconds(openedAt: number, now: number): number {
  return Math.max(1, Math.floor((now - openedAt) / 1000));
}

export function drillSubmission(
  lang: Lang,
  submit: SubmitSpec | undefined,
  id: number,
  items: AnswerItem[],
  answers: Answers,
  seconds: number,
): string {
  const tool = submit?.tool || 'drill_submit';
  const idKey = submit?.idKey || 'drillId';
  const payload = {
    [idKey]: id,
    answers: items.map((i) => ({ idx: (i.wire as { idx: number }).idx, answer: answers[i.key] ?? '' })),
    timeSpentSeconds: seconds,
  };
  const n = items.length;
  let text: string;
  if (tool === 'drill_submit')
    text =
      lang === 'en'
        ? `I have finished this drill (${n} questions). Here is my answer sheet — please call drill_submit to mark it, and add subjective judgements per marking point for the written answers (the server marks the objective ones itself):`
        : `我已完成这套小题练习（共 ${n} 题），答卷如下。请调用 drill_submit 判分，并按每个简答题的评分要点补上 subjective 判定（客观题不用你判，服务端自己算）：`;
  else
    text =
      lang === 'en'
        ? `I have finished this vocabulary check (${n} questions). Here is my answer sheet — please call ${tool}: the choice and spelling items are marked on this machine from the batch, so add subjective judgements only for the recall (write-the-meaning) items:`
        : `我已完成这套词测（共 ${n} 题），答卷如下。请调用 ${tool} 判分：选择和拼写题由本机按词表自己判，写释义（recall）题请按你手上的释义补上 subjective 判定：`;
  return text + block(payload);
}

export function revealRequest(lang: Lang, questionId: number): string {
  return lang === 'en'
    ? `Please reveal the answers and explanation for question ${questionId} (call question_answers_get).`
    : `请揭示题目 ${questionId} 的答案与解析（调用 question_answers_get）。`;
}

// --- notes --------------------------------------------------------------------

export const SLIDE_SEPARATOR = '<!--slide-->';

export function slidesOf(content: string): string[] {
  return content
    .split(SLIDE_SEPARATOR)
    .map((s) => s.trim())
    .filter((s) => s !== '');
}

export type { PaperQuestion };
