// Card models: what each tool's result becomes before it is shown. Parsers
// return null when required data is missing; the row then shows the raw fold.
import {
  datePart,
  fields,
  flag,
  has,
  hostOf,
  isObj,
  list,
  monthDay,
  num,
  obj,
  objs,
  type Obj,
  present,
  str,
  textOrNumber,
  texts,
} from './read';

export type CardAction =
  | { kind: 'say'; text: string }
  | { kind: 'open-questions'; title: string; drillId: number; questions: PracticeQuestion[] }
  | { kind: 'open-vocab-check'; title: string; checkId: number; questions: PracticeQuestion[] }
  | { kind: 'open-paper'; title: string; assignmentId: number; questions: PaperQuestion[] }
  | { kind: 'open-doc'; title: string; questionId: number }
  | { kind: 'open-docs'; title: string; questionIds: number[] }
  | { kind: 'open-vocab'; model: VocabCardsModel }
  | { kind: 'open-note'; id: string; title: string }
  | { kind: 'start-task'; goalId: number; taskId: number }
  | { kind: 'nudge'; nudgeId: string; action: 'accepted' | 'snoozed' | 'dismissed'; goalId: number; taskId: number };

export type QuestionKind = 'single' | 'multi' | 'tf' | 'text';

export interface PracticeOption {
  prefix: string;
  content: string;
}
export interface PracticeQuestion {
  idx: number;
  stem: string;
  options: PracticeOption[];
  score: number;
  typeName: string;
  kind: QuestionKind;
}

const TYPE_NAMES: Record<string, number> = {
  single_choice: 1,
  multiple_choice: 2,
  true_false: 3,
  fill_blank: 4,
  short_answer: 5,
  structured: 6,
};
const TYPE_LABELS = ['', '单选题', '多选题', '判断题', '填空题', '简答题', '结构化题'];

export function typeCode(type: unknown): number {
  if (typeof type === 'number' && Number.isFinite(type)) return type;
  if (typeof type === 'string') {
    if (/^\d+$/.test(type.trim())) return Number(type.trim());
    return TYPE_NAMES[type.toLowerCase()] ?? 0;
  }
  return 0;
}

export function questionKind(type: unknown, hasOptions: boolean): QuestionKind {
  const code = typeCode(type);
  if (code === 1) return 'single';
  if (code === 2) return 'multi';
  if (code === 3) return 'tf';
  if (code >= 4 && code <= 6) return 'text';
  return hasOptions ? 'single' : 'text';
}

// The Chinese type name (shown through T), or the type as it came.
export function typeLabel(type: unknown): string {
  const code = typeCode(type);
  if (code >= 1 && code <= 6) return TYPE_LABELS[code];
  return type === undefined || type === null ? '' : String(type);
}

export type Verdict = 'ok' | 'bad' | 'partial';
export function verdict(isCorrect: unknown): Verdict {
  return isCorrect === true ? 'ok' : isCorrect === false ? 'bad' : 'partial';
}

// --- models ---------------------------------------------------------------

export interface TaskItem {
  taskId: number;
  goalId: number;
  title: string;
  type: string;
  status: string;
  estimatedMinutes: number;
  questionCount: number;
  targetDate: string;
}
export interface PaperQuestion {
  id: number;
  no: number;
  score: number;
  parts: number;
}
export interface VocabCard {
  itemId: number;
  word: string;
  meaning: string;
  example: string;
  image: string;
  isNew: boolean;
  isDue: boolean;
}
export interface VocabCardsModel {
  setId: number;
  title: string;
  lang: string;
  total: number;
  dueCount: number;
  newCount: number;
  cards: VocabCard[];
}
export interface QuestionRow {
  id: number;
  totalScore: number;
  difficult: number;
  indexInPastPaper: number;
  paperName: string;
  syllabusName: string;
  parts: number;
}

// What a homework's card and its row in a list of homework both show.
export interface HomeworkSummary {
  id: number;
  title: string;
  studentName: string;
  className: string;
  syllabusName: string;
  score: number;
  total: number;
  submittedAt: string;
}

export type Card =
  | { kind: 'task-list'; today: TaskItem[]; upcoming: TaskItem[]; overdue: TaskItem[] }
  | {
      kind: 'completion';
      status: 'needs_confirmation';
      taskId: number;
      needMinutes: number;
      haveMinutes: number;
      needParts: number;
      haveParts: number;
    }
  | { kind: 'completion'; status: 'completed'; completedBy: string; remaining: number; remainingMinutes: number; next: TaskItem | null }
  | { kind: 'nudge'; nudgeId: string; headline: string; task: TaskItem | null; overdueCount: number; done: number; total: number }
  | { kind: 'practice'; drillId: number; title: string; maxScore: number; questions: PracticeQuestion[] }
  | ({ kind: 'vocab-cards' } & VocabCardsModel)
  | { kind: 'vocab-check'; checkId: number; title: string; mode: string; itemCount: number; maxScore: number; questions: PracticeQuestion[] }
  | { kind: 'web-search'; query: string; responseId: string; omittedSources: number; sources: { url: string; title: string }[] }
  | ({ kind: 'question' } & QuestionRow)
  | { kind: 'question-list'; total: number; records: QuestionRow[] }
  | {
      kind: 'answers';
      questionId: number;
      records: { label: string; questionType: unknown; score: number; answer: unknown; analyze: string }[];
    }
  | { kind: 'paper'; title: string; total: number; assignmentId: number; questions: PaperQuestion[] }
  | {
      kind: 'paper-grade';
      score: number;
      total: number;
      recorded: number | null;
      taskCompleted: boolean;
      note: string;
      results: { questionId: number; no: number; subResults: { answer: unknown; analyze: string }[] }[];
    }
  | {
      kind: 'drill-result';
      drillId: number;
      score: number;
      maxScore: number;
      correctCount: number;
      itemCount: number;
      results: {
        idx: number;
        typeName: string;
        verdict: Verdict;
        awarded: number;
        score: number;
        stem: string;
        studentAnswer: string;
        answers: string;
        comment: string;
        explanation: string;
      }[];
    }
  | {
      kind: 'vocab-archive';
      title: string;
      userName: string;
      startedAt: string;
      dueCount: number;
      newCount: number;
      attempted: number;
      correct: number;
      learned: { word: string; meaning: string; example: string; correct: number; total: number; nextReviewAt: string }[];
      checked: { word: string; meaning: string; mode: string; answer: string; verdict: string; awarded: number; score: number; comment: string }[];
    }
  | { kind: 'note'; id: string; title: string; syllabusName: string; chapterName: string; action: string; mode: string; chars: number }
  | ({
      kind: 'homework';
      evaluation: string;
      teacherNote: string;
      pages: { url: string; name: string; kind: string }[];
      questions: {
        idx: number;
        stem: string;
        studentAnswer: string;
        referenceAnswer: string;
        verdict: Verdict;
        awarded: number;
        score: number;
        comment: string;
        chapterNames: string[];
      }[];
    } & HomeworkSummary)
  | { kind: 'homework-list'; total: number; list: (HomeworkSummary & { questionCount: number })[] }
  | {
      kind: 'forecast';
      p10: number;
      p50: number;
      p90: number;
      confidence: string;
      phase: string;
      daysToExam: number | null;
      evidenceTotal: number;
      coveredChapters: number;
      totalChapters: number;
      examNodes: { name: string; percent: number; weight: number }[];
      chapters: { name: string; expectedAccuracy: number; weight: number; evidenceCount: number }[];
      note: string;
    }
  | {
      kind: 'plan';
      version: number;
      phase: string;
      dailyMinutes: number;
      daysToExam: number | null;
      nextDays: { date: string; tasks: number; minutes: number; types: string[] }[];
      revisions: {
        version: number;
        reasonCode: string;
        reasonText: string;
        replacedTasks: number;
        at: string;
        coverage: number;
        mastery: number;
        dueChapters: number;
      }[];
    }
  | { kind: 'plan-ensure'; status: string; version: number; created: number; phase: string; superseded: number; days: number; dailyMinutes: number }
  | { kind: 'progress'; coverage: number; mastery: number; stability: number }
  | {
      kind: 'web-doc';
      responseId: string;
      urls: { url: string; title: string; via: string; status: number; chars: number; excerpt: string; error: string; host: string }[];
    }
  | {
      kind: 'web-content';
      query: string;
      url: string;
      title: string;
      offset: number;
      total: number;
      nextOffset: number;
      totalMatches: number;
      truncated: boolean;
      content: string;
      passages: { match: string; text: string; offset: number }[];
    }
  | {
      kind: 'source-check';
      status: 'missing-evidence' | 'unclear';
      claim: string;
      omittedSources: number;
      sources: { url: string; rank: number; title: string; domain: string; quality: string; fetched: boolean; error: string }[];
      passages: { sourceRank: number; url: string; text: string; origin: string; truncated: boolean }[];
    }
  | { kind: 'class-code'; heading: 'created' | 'reset' | 'list'; classes: { name: string; classType: number; inviteCode: string }[] }
  | {
      kind: 'class-summary';
      className: string;
      totalStudents: number;
      activeStudents: number;
      atRiskCount: number;
      avgMastery: number;
      avgCoverage: number;
      avgAccuracy: number;
      totalAttempts: number;
      weeklyAttempts: number;
    }
  | {
      kind: 'class-students';
      total: number;
      list: {
        userId: number;
        name: string;
        masteryLevel: number;
        coverageLevel: number;
        accuracyRate: number;
        totalAttempts: number;
        weeklyAttempts: number;
        isAtRisk: boolean;
        riskReasons: string[];
      }[];
    }
  | {
      kind: 'class-heatmap';
      students: { userId: number; userName: string }[];
      chapters: { chapterId: number; name: string; avgMastery: number; cells: Map<number, { masteryLevel: number; isCovered: boolean }> }[];
    }
  | { kind: 'class-trends'; days: { date: string; totalAttempts: number; correctAttempts: number }[] }
  | { kind: 'class-warning'; list: { userId: number; userName: string; severity: string; reasons: string[] }[] }
  | {
      kind: 'student-attempts';
      total: number;
      list: { questionId: number; chapterId: number; verdict: Verdict; score: number; maxScore: number; attemptedAt: string }[];
    }
  | { kind: 'done'; result: string; command: string };

export type CardKind = Card['kind'];

// --- parsers --------------------------------------------------------------

// The count a result gives as its total, or the rows' own count without one.
const totalOr = (r: Obj, rows: number) => (present(r, 'total') ? num(r.total) : rows);

function task(v: unknown): TaskItem | null {
  const t = obj(v);
  const taskId = num(t.taskId) || num(t.id);
  const title = str(t.title) || str(t.chapterName);
  if (!title && !taskId) return null;
  return {
    taskId,
    title,
    ...fields(t, { goalId: num, type: str, status: str, estimatedMinutes: num, questionCount: num, targetDate: monthDay }),
  };
}
const tasks = (v: unknown) => list(v).map(task).filter((t): t is TaskItem => t !== null);

function taskList(r: Obj): Card | null {
  const today = tasks(r.todayTasks);
  const upcoming = tasks(r.upcomingTasks);
  const overdue = tasks(r.overdueTasks);
  if (today.length + upcoming.length + overdue.length === 0) return null;
  return { kind: 'task-list', today, upcoming, overdue };
}

function completion(r: Obj): Card | null {
  if (r.status === 'needs_confirmation')
    return {
      kind: 'completion',
      status: 'needs_confirmation',
      ...fields(r, { taskId: num, needMinutes: num, haveMinutes: num, needParts: num, haveParts: num }),
    };
  if (r.status === 'completed')
    return {
      kind: 'completion',
      status: 'completed',
      ...fields(r, { completedBy: str, remaining: num, remainingMinutes: num }),
      next: isObj(r.next) ? task(r.next) : null,
    };
  return null;
}

function nudge(r: Obj): Card | null {
  const nudgeId = textOrNumber(r.nudgeId);
  if (!nudgeId) return null;
  return {
    kind: 'nudge',
    nudgeId,
    task: isObj(r.task) ? task(r.task) : null,
    ...fields(r, { headline: str, overdueCount: num, done: num, total: num }),
  };
}

function options(v: unknown): PracticeOption[] {
  return objs(v).map((x) => ({ prefix: str(x.prefix) || str(x.label), content: str(x.content) || str(x.text) }));
}

function practiceQuestion(v: unknown, i: number, vocab: boolean): PracticeQuestion {
  const q = obj(v);
  const opts = vocab ? objs(q.options).map((o) => fields(o, { prefix: str, content: str })) : options(q.options);
  const type = vocab ? q.type : has(q, 'typeName') ? q.typeName : q.type;
  return {
    idx: has(q, 'idx') ? num(q.idx) : i,
    stem: vocab ? str(q.prompt) : str(q.stem) || str(q.content),
    options: opts,
    score: vocab ? (has(q, 'score') ? num(q.score) : 1) : num(q.score),
    typeName: typeLabel(type),
    kind: questionKind(type, opts.length > 0),
  };
}

function practice(r: Obj): Card | null {
  const drillId = num(r.drillId) || num(r.id);
  const questions = list(r.questions).map((q, i) => practiceQuestion(q, i, false));
  if (!drillId || questions.length === 0) return null;
  return { kind: 'practice', drillId, title: str(r.title), maxScore: num(r.maxScore), questions };
}

function vocabCards(r: Obj): Card | null {
  if (!Array.isArray(r.cards)) return null;
  const cards = objs(r.cards)
    .filter((c) => str(c.word).trim() !== '' && str(c.meaning).trim() !== '')
    .map((c) => fields(c, { itemId: num, word: str, meaning: str, example: str, image: str, isNew: flag, isDue: flag }));
  if (r.cards.length > 0 && cards.length === 0) return null;
  return {
    kind: 'vocab-cards',
    ...fields(r, { setId: num, title: str, lang: str, total: num, dueCount: num, newCount: num }),
    cards,
  };
}

function vocabCheck(r: Obj): Card | null {
  const checkId = num(r.checkId) || num(r.id);
  const questions = list(r.questions).map((q, i) => practiceQuestion(q, i, true));
  if (!checkId || questions.length === 0) return null;
  return { kind: 'vocab-check', checkId, ...fields(r, { title: str, mode: str, itemCount: num, maxScore: num }), questions };
}

function webSearch(r: Obj): Card | null {
  const sources = objs(r.sources)
    .filter((s) => str(s.url) !== '')
    .map((s) => ({ url: str(s.url), title: str(s.title) || str(s.url) }));
  if (sources.length === 0) return null;
  return { kind: 'web-search', ...fields(r, { query: str, responseId: str, omittedSources: num }), sources };
}

function questionRow(v: unknown): QuestionRow | null {
  const q = obj(v);
  const id = num(q.id) || num(q.questionId);
  if (!id) return null;
  return {
    id,
    ...fields(q, { totalScore: num, difficult: num, indexInPastPaper: num }),
    paperName: str(obj(q.pastPaper).name),
    syllabusName: str(obj(q.syllabus).name),
    parts: list(q.items).length,
  };
}

function question(r: Obj): Card | null {
  const q = questionRow(r);
  return q ? { kind: 'question', ...q } : null;
}

function questionList(r: Obj): Card | null {
  const records = list(r.records)
    .map(questionRow)
    .filter((q): q is QuestionRow => q !== null);
  if (records.length === 0) return null;
  return { kind: 'question-list', total: totalOr(r, records.length), records };
}

function answers(r: Obj): Card | null {
  const questionId = num(r.questionId);
  const records = objs(r.records).map((x) => ({
    ...fields(x, { label: str, score: num, analyze: str }),
    questionType: x.questionType,
    answer: x.answer,
  }));
  if (!questionId || records.length === 0) return null;
  return { kind: 'answers', questionId, records };
}

function paper(r: Obj): Card | null {
  const records = objs(r.records);
  const questions = records
    .map((q, i) => ({ id: num(q.id), no: num(q.indexInPastPaper) || i + 1, score: num(q.totalScore), parts: list(q.items).length }))
    .filter((q) => q.id !== 0);
  if (questions.length === 0) return null;
  const firstPaper = str(obj(records[0]?.pastPaper).name);
  return {
    kind: 'paper',
    title: str(r.title) || firstPaper,
    total: totalOr(r, questions.length),
    assignmentId: num(r.assignmentId),
    questions,
  };
}

function paperGrade(r: Obj): Card | null {
  const results = objs(r.results).map((x, i) => ({
    questionId: num(x.questionId),
    no: i + 1,
    subResults: objs(x.subResults).map((s) => ({ answer: s.answer, analyze: str(s.analyze) })),
  }));
  if (!present(r, 'score') || !present(r, 'total') || results.length === 0) return null;
  return {
    kind: 'paper-grade',
    ...fields(r, { score: num, total: num, note: str }),
    recorded: present(r, 'recorded') ? num(r.recorded) : null,
    taskCompleted: flag(r.taskCompleted),
    results,
  };
}

export function joinAnswers(v: unknown): string {
  if (Array.isArray(v)) return v.map((x) => (typeof x === 'string' ? x : JSON.stringify(x))).join('、');
  return typeof v === 'string' ? v : v === undefined || v === null ? '' : String(v);
}

function drillResult(r: Obj, tool: string): Card | null {
  const drillId = tool === 'vocabulary_check_submit' ? num(r.checkId) : num(r.drillId) || num(r.id);
  const results = objs(r.results).map((x) => ({
    ...fields(x, { idx: num, typeName: typeLabel, awarded: num, score: num, stem: str, studentAnswer: str }),
    ...fields(x, { answers: joinAnswers, comment: str, explanation: str }),
    verdict: verdict(x.isCorrect),
  }));
  if (!drillId || results.length === 0) return null;
  return { kind: 'drill-result', drillId, ...fields(r, { score: num, maxScore: num, correctCount: num, itemCount: num }), results };
}

function vocabArchive(r: Obj): Card | null {
  if (!isObj(r.vocabulary)) return null;
  const v = r.vocabulary;
  const words = (x: unknown) => objs(x).filter((w) => str(w.word) !== '');
  const learned = words(v.learned).map((w) =>
    fields(w, { word: str, meaning: str, example: str, correct: num, total: num, nextReviewAt: datePart }),
  );
  const checked = words(v.checked).map((w) =>
    fields(w, { word: str, meaning: str, mode: str, answer: str, verdict: str, awarded: num, score: num, comment: str }),
  );
  if (learned.length + checked.length === 0) return null;
  return {
    kind: 'vocab-archive',
    title: str(r.setTitle) || str(r.title),
    userName: str(r.userName),
    startedAt: str(r.startedAt) || str(r.createdAt),
    dueCount: num(r.dueCount),
    newCount: num(r.newCount),
    attempted: num(r.questionsAttempted) || checked.length,
    correct: num(r.questionsCorrect),
    learned,
    checked,
  };
}

function note(r: Obj): Card | null {
  const id = textOrNumber(r.id);
  if (!id || (!num(r.chars) && !str(r.mode))) return null;
  return { kind: 'note', id, ...fields(r, { title: str, syllabusName: str, chapterName: str, action: str, mode: str, chars: num }) };
}

const homeworkSummary = (x: Obj): HomeworkSummary =>
  fields(x, { id: num, title: str, studentName: str, className: str, syllabusName: str, score: num, total: num, submittedAt: datePart });

function homework(r: Obj): Card | null {
  const questions = objs(r.questions).map((x, i) => ({
    idx: has(x, 'idx') ? num(x.idx) : i + 1,
    ...fields(x, { stem: str, studentAnswer: str, referenceAnswer: joinAnswers, awarded: num, score: num, comment: str }),
    verdict: verdict(x.isCorrect),
    chapterNames: texts(x.chapterNames),
  }));
  const pages = objs(r.pages)
    .filter((p) => str(p.url) !== '')
    .map((p) => ({ url: str(p.url), name: str(p.name), kind: str(p.kind) || 'image' }));
  if (questions.length + pages.length === 0) return null;
  return {
    kind: 'homework',
    ...homeworkSummary(r),
    ...fields(r, { evaluation: str, teacherNote: str }),
    pages,
    questions,
  };
}

function homeworkList(r: Obj): Card | null {
  const rows = objs(r.list)
    .filter((x) => num(x.id) !== 0)
    .map((x) => ({ ...homeworkSummary(x), questionCount: num(x.questionCount) }));
  if (rows.length === 0) return null;
  return { kind: 'homework-list', total: totalOr(r, rows.length), list: rows };
}

function forecast(r: Obj): Card | null {
  if (!present(r, 'p10') || !present(r, 'p50') || !present(r, 'p90') || !has(r, 'confidence')) return null;
  return {
    kind: 'forecast',
    ...fields(r, { p10: num, p50: num, p90: num, confidence: textOrNumber, phase: str }),
    daysToExam: present(r, 'daysToExam') ? num(r.daysToExam) : null,
    ...fields(r, { evidenceTotal: num, coveredChapters: num, totalChapters: num, note: str }),
    examNodes: objs(r.examNodes).map((n) => ({ name: str(n.examNodeName) || str(n.name), ...fields(n, { percent: num, weight: num }) })),
    chapters: objs(r.chapters).map((c) => ({
      name: str(c.chapterName) || str(c.name),
      ...fields(c, { expectedAccuracy: num, weight: num, evidenceCount: num }),
    })),
  };
}

function plan(r: Obj): Card | null {
  if (!has(r, 'revisions') || !has(r, 'version')) return null;
  return {
    kind: 'plan',
    ...fields(r, { version: num, phase: str, dailyMinutes: num }),
    daysToExam: present(r, 'daysToExam') ? num(r.daysToExam) : null,
    nextDays: objs(r.nextDays).map((d) => fields(d, { date: monthDay, tasks: num, minutes: num, types: texts })),
    revisions: objs(r.revisions).map((x) => ({
      ...fields(x, { version: num, reasonCode: str, reasonText: str, replacedTasks: num, at: datePart }),
      ...fields(obj(x.metrics), { coverage: num, mastery: num, dueChapters: num }),
    })),
  };
}

function planEnsure(r: Obj): Card | null {
  if (!str(r.status) || !has(r, 'version') || !has(r, 'created')) return null;
  return {
    kind: 'plan-ensure',
    ...fields(r, { status: str, version: num, created: num, phase: str, superseded: num, days: num, dailyMinutes: num }),
  };
}

function progress(r: Obj): Card | null {
  if (!has(r, 'coverage') || !has(r, 'mastery') || !has(r, 'stability')) return null;
  return { kind: 'progress', ...fields(r, { coverage: num, mastery: num, stability: num }) };
}

function webDoc(r: Obj): Card | null {
  const urls = objs(r.urls)
    .filter((u) => str(u.url) !== '')
    .map((u) => ({
      ...fields(u, { url: str, title: str, via: str, status: num, chars: num, excerpt: str, error: str }),
      host: hostOf(str(u.url)),
    }));
  if (urls.length === 0) return null;
  return { kind: 'web-doc', responseId: str(r.responseId), urls };
}

function webContent(r: Obj): Card | null {
  const passages = objs(r.passages).map((p) => fields(p, { match: str, text: str, offset: num }));
  const content = str(r.content);
  if (passages.length === 0 && content === '') return null;
  return {
    kind: 'web-content',
    ...fields(r, { query: str, url: str, title: str, offset: num, total: num, nextOffset: num, totalMatches: num }),
    truncated: flag(r.truncated),
    content,
    passages,
  };
}

function sourceCheck(r: Obj): Card | null {
  if (r.status !== 'missing-evidence' && r.status !== 'unclear') return null;
  const sources = objs(r.sources)
    .filter((s) => str(s.url) !== '')
    .map((s) => fields(s, { url: str, rank: num, title: str, domain: str, quality: str, fetched: flag, error: str }));
  const passages = objs(r.passages).map((p) =>
    fields(p, { sourceRank: num, url: str, text: str, origin: str, truncated: flag }),
  );
  if (sources.length + passages.length === 0) return null;
  return { kind: 'source-check', status: r.status, claim: str(r.claim), omittedSources: num(r.omittedSources), sources, passages };
}

function classCode(r: Obj, tool: string): Card | null {
  const items = Array.isArray(r.list) ? r.list.map(obj) : [r];
  const classes = items
    .filter((c) => str(c.inviteCode) !== '')
    .map((c) => fields(c, { name: str, classType: num, inviteCode: str }));
  if (classes.length === 0) return null;
  const heading = tool === 'class_create' ? 'created' : tool === 'class_reset_invite_code' ? 'reset' : 'list';
  return { kind: 'class-code', heading, classes };
}

function classSummary(r: Obj): Card | null {
  if (!str(r.className)) return null;
  return {
    kind: 'class-summary',
    ...fields(r, { className: str, totalStudents: num, activeStudents: num, atRiskCount: num, avgMastery: num }),
    ...fields(r, { avgCoverage: num, avgAccuracy: num, totalAttempts: num, weeklyAttempts: num }),
  };
}

function classStudents(r: Obj): Card | null {
  const rows = objs(r.list).map((s) => ({
    userId: num(s.userId),
    name: str(s.userName) || str(s.realname) || `#${num(s.userId)}`,
    ...fields(s, { masteryLevel: num, coverageLevel: num, accuracyRate: num, totalAttempts: num, weeklyAttempts: num }),
    isAtRisk: flag(s.isAtRisk),
    riskReasons: texts(s.riskReasons),
  }));
  if (rows.length === 0) return null;
  return { kind: 'class-students', total: totalOr(r, rows.length), list: rows };
}

export const HEATMAP_STUDENTS = 8;
export const HEATMAP_CHAPTERS = 12;

function classHeatmap(r: Obj): Card | null {
  const students = objs(r.students).map((s) => fields(s, { userId: num, userName: str }));
  const chapters = objs(r.chapters).map((c) => ({
    chapterId: num(c.chapterId),
    name: str(c.chapterName) || `#${num(c.chapterId)}`,
    avgMastery: num(c.avgMastery),
    cells: new Map(objs(c.studentData).map((d) => [num(d.userId), fields(d, { masteryLevel: num, isCovered: flag })] as const)),
  }));
  if (students.length === 0 || chapters.length === 0) return null;
  return { kind: 'class-heatmap', students, chapters };
}

function classTrends(v: unknown): Card | null {
  const days = objs(v)
    .filter((d) => str(d.date) !== '')
    .map((d) => fields(d, { date: datePart, totalAttempts: num, correctAttempts: num }));
  return days.length === 0 ? null : { kind: 'class-trends', days };
}

function classWarning(r: Obj): Card {
  return {
    kind: 'class-warning',
    list: objs(r.list).map((s) => fields(s, { userId: num, userName: str, severity: str, reasons: texts })),
  };
}

function classAnalytics(parsed: unknown, args: Obj): Card | null {
  const r = obj(parsed);
  switch (str(args.view)) {
    case 'earlyWarning':
      return isObj(parsed) ? classWarning(r) : null;
    case 'students':
      return classStudents(r);
    case 'summary':
      return classSummary(r);
    case 'heatmap':
      return classHeatmap(r);
    case 'trends':
      return classTrends(Array.isArray(parsed) ? parsed : r.list);
  }
  if (Array.isArray(parsed)) return classTrends(parsed);
  if (has(r, 'className')) return classSummary(r);
  if (has(r, 'chapters') && has(r, 'students')) return classHeatmap(r);
  if (isObj(list(r.list)[0]) && has(obj(list(r.list)[0]), 'severity')) return classWarning(r);
  return classStudents(r);
}

function studentAttempts(r: Obj): Card | null {
  const rows = objs(r.list).map((x) => ({
    ...fields(x, { questionId: num, chapterId: num, score: num, maxScore: num, attemptedAt: datePart }),
    verdict: verdict(x.isCorrect),
  }));
  if (rows.length === 0) return null;
  return { kind: 'student-attempts', total: totalOr(r, rows.length), list: rows };
}

function done(r: Obj): Card | null {
  const result = str(r.result);
  if (result.trim() === '') return null;
  return { kind: 'done', result, command: str(r.command) };
}

type Parser = (result: Obj, tool: string, args: Obj, parsed: unknown) => Card | null;

const PARSERS: Record<string, Parser> = {
  task_stream: taskList,
  task_complete: completion,
  study_nudge: nudge,
  drill_create: practice,
  vocabulary_draw: vocabCards,
  vocabulary_check_start: vocabCheck,
  web_search: webSearch,
  question_get: question,
  question_list: questionList,
  question_answers_get: answers,
  practice_start: paper,
  assignment_start: paper,
  practice_grade: paperGrade,
  assignment_submit: paperGrade,
  drill_submit: drillResult,
  vocabulary_check_submit: drillResult,
  learning_record_get: vocabArchive,
  note_create: note,
  note_edit: note,
  homework_create: homework,
  homework_get: homework,
  homework_list: homeworkList,
  forecast_get: forecast,
  plan_get: plan,
  task_generate_plan: planEnsure,
  knowledge_state_progress_get: progress,
  fetch_content: webDoc,
  get_search_content: webContent,
  source_check: sourceCheck,
  class_create: classCode,
  class_reset_invite_code: classCode,
  class_list: classCode,
  class_analytics: (_r, _t, args, parsed) => classAnalytics(parsed, args),
  class_student_attempts: studentAttempts,
  attempt_completion: done,
};

export const CARD_TOOLS = Object.keys(PARSERS);

function parseJson(text: string): unknown {
  if (text.trim() === '') return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// The card of a tool row, or null when the tool has none or its result does
// not have the data the card needs.
export function cardFor(toolName: string, result: string, input: string): Card | null {
  const parser = PARSERS[toolName];
  if (!parser) return null;
  const parsed = parseJson(toolName === 'attempt_completion' ? input : result);
  if (parsed === null || typeof parsed !== 'object') return null;
  const args = obj(parseJson(input));
  return parser(obj(parsed), toolName, args, parsed);
}
