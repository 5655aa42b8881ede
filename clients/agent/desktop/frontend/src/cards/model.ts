// Card models: what each tool's result becomes before it is shown. Parsers
// return null when required data is missing; the row then shows the raw fold.
import { datePart, hostOf, list, monthDay, num, obj, present, str, type Obj, isObj, has } from './read';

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
  | {
      kind: 'homework';
      id: number;
      title: string;
      studentName: string;
      className: string;
      syllabusName: string;
      score: number;
      total: number;
      submittedAt: string;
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
    }
  | {
      kind: 'homework-list';
      total: number;
      list: {
        id: number;
        title: string;
        studentName: string;
        className: string;
        syllabusName: string;
        score: number;
        total: number;
        questionCount: number;
        submittedAt: string;
      }[];
    }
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

function task(v: unknown): TaskItem | null {
  const t = obj(v);
  const taskId = num(t.taskId) || num(t.id);
  const title = str(t.title) || str(t.chapterName);
  if (!title && !taskId) return null;
  return {
    taskId,
    goalId: num(t.goalId),
    title,
    type: str(t.type),
    status: str(t.status),
    estimatedMinutes: num(t.estimatedMinutes),
    questionCount: num(t.questionCount),
    targetDate: monthDay(t.targetDate),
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
      taskId: num(r.taskId),
      needMinutes: num(r.needMinutes),
      haveMinutes: num(r.haveMinutes),
      needParts: num(r.needParts),
      haveParts: num(r.haveParts),
    };
  if (r.status === 'completed')
    return {
      kind: 'completion',
      status: 'completed',
      completedBy: str(r.completedBy),
      remaining: num(r.remaining),
      remainingMinutes: num(r.remainingMinutes),
      next: isObj(r.next) ? task(r.next) : null,
    };
  return null;
}

function nudge(r: Obj): Card | null {
  const nudgeId = typeof r.nudgeId === 'number' ? String(r.nudgeId) : str(r.nudgeId);
  if (!nudgeId) return null;
  return {
    kind: 'nudge',
    nudgeId,
    headline: str(r.headline),
    task: isObj(r.task) ? task(r.task) : null,
    overdueCount: num(r.overdueCount),
    done: num(r.done),
    total: num(r.total),
  };
}

function options(v: unknown): PracticeOption[] {
  return list(v).map((o) => {
    const x = obj(o);
    return { prefix: str(x.prefix) || str(x.label), content: str(x.content) || str(x.text) };
  });
}

function practiceQuestion(v: unknown, i: number, vocab: boolean): PracticeQuestion {
  const q = obj(v);
  const opts = vocab ? list(q.options).map((o) => ({ prefix: str(obj(o).prefix), content: str(obj(o).content) })) : options(q.options);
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
  const cards = r.cards
    .map(obj)
    .filter((c) => str(c.word).trim() !== '' && str(c.meaning).trim() !== '')
    .map((c) => ({
      itemId: num(c.itemId),
      word: str(c.word),
      meaning: str(c.meaning),
      example: str(c.example),
      image: str(c.image),
      isNew: c.isNew === true,
      isDue: c.isDue === true,
    }));
  if (r.cards.length > 0 && cards.length === 0) return null;
  return {
    kind: 'vocab-cards',
    setId: num(r.setId),
    title: str(r.title),
    lang: str(r.lang),
    total: num(r.total),
    dueCount: num(r.dueCount),
    newCount: num(r.newCount),
    cards,
  };
}

function vocabCheck(r: Obj): Card | null {
  const checkId = num(r.checkId) || num(r.id);
  const questions = list(r.questions).map((q, i) => practiceQuestion(q, i, true));
  if (!checkId || questions.length === 0) return null;
  return {
    kind: 'vocab-check',
    checkId,
    title: str(r.title),
    mode: str(r.mode),
    itemCount: num(r.itemCount),
    maxScore: num(r.maxScore),
    questions,
  };
}

function webSearch(r: Obj): Card | null {
  const sources = list(r.sources)
    .map(obj)
    .filter((s) => str(s.url) !== '')
    .map((s) => ({ url: str(s.url), title: str(s.title) || str(s.url) }));
  if (sources.length === 0) return null;
  return { kind: 'web-search', query: str(r.query), responseId: str(r.responseId), omittedSources: num(r.omittedSources), sources };
}

function questionRow(v: unknown): QuestionRow | null {
  const q = obj(v);
  const id = num(q.id) || num(q.questionId);
  if (!id) return null;
  return {
    id,
    totalScore: num(q.totalScore),
    difficult: num(q.difficult),
    indexInPastPaper: num(q.indexInPastPaper),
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
  return { kind: 'question-list', total: present(r, 'total') ? num(r.total) : records.length, records };
}

function answers(r: Obj): Card | null {
  const questionId = num(r.questionId);
  const records = list(r.records).map((v) => {
    const x = obj(v);
    return { label: str(x.label), questionType: x.questionType, score: num(x.score), answer: x.answer, analyze: str(x.analyze) };
  });
  if (!questionId || records.length === 0) return null;
  return { kind: 'answers', questionId, records };
}

function paper(r: Obj): Card | null {
  const records = list(r.records).map(obj);
  const questions = records
    .map((q, i) => ({ id: num(q.id), no: num(q.indexInPastPaper) || i + 1, score: num(q.totalScore), parts: list(q.items).length }))
    .filter((q) => q.id !== 0);
  if (questions.length === 0) return null;
  const firstPaper = str(obj(records[0]?.pastPaper).name);
  return {
    kind: 'paper',
    title: str(r.title) || firstPaper,
    total: present(r, 'total') ? num(r.total) : questions.length,
    assignmentId: num(r.assignmentId),
    questions,
  };
}

function paperGrade(r: Obj): Card | null {
  const results = list(r.results).map((v, i) => {
    const x = obj(v);
    return {
      questionId: num(x.questionId),
      no: i + 1,
      subResults: list(x.subResults).map((s) => ({ answer: obj(s).answer, analyze: str(obj(s).analyze) })),
    };
  });
  if (!present(r, 'score') || !present(r, 'total') || results.length === 0) return null;
  return {
    kind: 'paper-grade',
    score: num(r.score),
    total: num(r.total),
    recorded: present(r, 'recorded') ? num(r.recorded) : null,
    taskCompleted: r.taskCompleted === true,
    note: str(r.note),
    results,
  };
}

export function joinAnswers(v: unknown): string {
  if (Array.isArray(v)) return v.map((x) => (typeof x === 'string' ? x : JSON.stringify(x))).join('、');
  return typeof v === 'string' ? v : v === undefined || v === null ? '' : String(v);
}

function drillResult(r: Obj, tool: string): Card | null {
  const drillId = tool === 'vocabulary_check_submit' ? num(r.checkId) : num(r.drillId) || num(r.id);
  const results = list(r.results).map((v) => {
    const x = obj(v);
    return {
      idx: num(x.idx),
      typeName: typeLabel(x.typeName),
      verdict: verdict(x.isCorrect),
      awarded: num(x.awarded),
      score: num(x.score),
      stem: str(x.stem),
      studentAnswer: str(x.studentAnswer),
      answers: joinAnswers(x.answers),
      comment: str(x.comment),
      explanation: str(x.explanation),
    };
  });
  if (!drillId || results.length === 0) return null;
  return {
    kind: 'drill-result',
    drillId,
    score: num(r.score),
    maxScore: num(r.maxScore),
    correctCount: num(r.correctCount),
    itemCount: num(r.itemCount),
    results,
  };
}

function vocabArchive(r: Obj): Card | null {
  if (!isObj(r.vocabulary)) return null;
  const v = r.vocabulary;
  const learned = list(v.learned)
    .map(obj)
    .filter((w) => str(w.word) !== '')
    .map((w) => ({
      word: str(w.word),
      meaning: str(w.meaning),
      example: str(w.example),
      correct: num(w.correct),
      total: num(w.total),
      nextReviewAt: datePart(w.nextReviewAt),
    }));
  const checked = list(v.checked)
    .map(obj)
    .filter((w) => str(w.word) !== '')
    .map((w) => ({
      word: str(w.word),
      meaning: str(w.meaning),
      mode: str(w.mode),
      answer: str(w.answer),
      verdict: str(w.verdict),
      awarded: num(w.awarded),
      score: num(w.score),
      comment: str(w.comment),
    }));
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
  const id = typeof r.id === 'number' ? String(r.id) : str(r.id);
  if (!id || (!num(r.chars) && !str(r.mode))) return null;
  return {
    kind: 'note',
    id,
    title: str(r.title),
    syllabusName: str(r.syllabusName),
    chapterName: str(r.chapterName),
    action: str(r.action),
    mode: str(r.mode),
    chars: num(r.chars),
  };
}

function homework(r: Obj): Card | null {
  const questions = list(r.questions).map((v, i) => {
    const x = obj(v);
    return {
      idx: has(x, 'idx') ? num(x.idx) : i + 1,
      stem: str(x.stem),
      studentAnswer: str(x.studentAnswer),
      referenceAnswer: joinAnswers(x.referenceAnswer),
      verdict: verdict(x.isCorrect),
      awarded: num(x.awarded),
      score: num(x.score),
      comment: str(x.comment),
      chapterNames: list(x.chapterNames).filter((c): c is string => typeof c === 'string'),
    };
  });
  const pages = list(r.pages)
    .map(obj)
    .filter((p) => str(p.url) !== '')
    .map((p) => ({ url: str(p.url), name: str(p.name), kind: str(p.kind) || 'image' }));
  if (questions.length + pages.length === 0) return null;
  return {
    kind: 'homework',
    id: num(r.id),
    title: str(r.title),
    studentName: str(r.studentName),
    className: str(r.className),
    syllabusName: str(r.syllabusName),
    score: num(r.score),
    total: num(r.total),
    submittedAt: datePart(r.submittedAt),
    evaluation: str(r.evaluation),
    teacherNote: str(r.teacherNote),
    pages,
    questions,
  };
}

function homeworkList(r: Obj): Card | null {
  const rows = list(r.list)
    .map(obj)
    .filter((x) => num(x.id) !== 0)
    .map((x) => ({
      id: num(x.id),
      title: str(x.title),
      studentName: str(x.studentName),
      className: str(x.className),
      syllabusName: str(x.syllabusName),
      score: num(x.score),
      total: num(x.total),
      questionCount: num(x.questionCount),
      submittedAt: datePart(x.submittedAt),
    }));
  if (rows.length === 0) return null;
  return { kind: 'homework-list', total: present(r, 'total') ? num(r.total) : rows.length, list: rows };
}

function forecast(r: Obj): Card | null {
  if (!present(r, 'p10') || !present(r, 'p50') || !present(r, 'p90') || !has(r, 'confidence')) return null;
  return {
    kind: 'forecast',
    p10: num(r.p10),
    p50: num(r.p50),
    p90: num(r.p90),
    confidence: typeof r.confidence === 'number' ? String(r.confidence) : str(r.confidence),
    phase: str(r.phase),
    daysToExam: present(r, 'daysToExam') ? num(r.daysToExam) : null,
    evidenceTotal: num(r.evidenceTotal),
    coveredChapters: num(r.coveredChapters),
    totalChapters: num(r.totalChapters),
    examNodes: list(r.examNodes)
      .map(obj)
      .map((n) => ({ name: str(n.examNodeName) || str(n.name), percent: num(n.percent), weight: num(n.weight) })),
    chapters: list(r.chapters)
      .map(obj)
      .map((c) => ({
        name: str(c.chapterName) || str(c.name),
        expectedAccuracy: num(c.expectedAccuracy),
        weight: num(c.weight),
        evidenceCount: num(c.evidenceCount),
      })),
    note: str(r.note),
  };
}

function plan(r: Obj): Card | null {
  if (!has(r, 'revisions') || !has(r, 'version')) return null;
  return {
    kind: 'plan',
    version: num(r.version),
    phase: str(r.phase),
    dailyMinutes: num(r.dailyMinutes),
    daysToExam: present(r, 'daysToExam') ? num(r.daysToExam) : null,
    nextDays: list(r.nextDays)
      .map(obj)
      .map((d) => ({
        date: monthDay(d.date),
        tasks: num(d.tasks),
        minutes: num(d.minutes),
        types: list(d.types).filter((t): t is string => typeof t === 'string'),
      })),
    revisions: list(r.revisions)
      .map(obj)
      .map((x) => ({
        version: num(x.version),
        reasonCode: str(x.reasonCode),
        reasonText: str(x.reasonText),
        replacedTasks: num(x.replacedTasks),
        at: datePart(x.at),
        coverage: num(obj(x.metrics).coverage),
        mastery: num(obj(x.metrics).mastery),
        dueChapters: num(obj(x.metrics).dueChapters),
      })),
  };
}

function planEnsure(r: Obj): Card | null {
  if (!str(r.status) || !has(r, 'version') || !has(r, 'created')) return null;
  return {
    kind: 'plan-ensure',
    status: str(r.status),
    version: num(r.version),
    created: num(r.created),
    phase: str(r.phase),
    superseded: num(r.superseded),
    days: num(r.days),
    dailyMinutes: num(r.dailyMinutes),
  };
}

function progress(r: Obj): Card | null {
  if (!has(r, 'coverage') || !has(r, 'mastery') || !has(r, 'stability')) return null;
  return { kind: 'progress', coverage: num(r.coverage), mastery: num(r.mastery), stability: num(r.stability) };
}

function webDoc(r: Obj): Card | null {
  const urls = list(r.urls)
    .map(obj)
    .filter((u) => str(u.url) !== '')
    .map((u) => ({
      url: str(u.url),
      title: str(u.title),
      via: str(u.via),
      status: num(u.status),
      chars: num(u.chars),
      excerpt: str(u.excerpt),
      error: str(u.error),
      host: hostOf(str(u.url)),
    }));
  if (urls.length === 0) return null;
  return { kind: 'web-doc', responseId: str(r.responseId), urls };
}

function webContent(r: Obj): Card | null {
  const passages = list(r.passages)
    .map(obj)
    .map((p) => ({ match: str(p.match), text: str(p.text), offset: num(p.offset) }));
  const content = str(r.content);
  if (passages.length === 0 && content === '') return null;
  return {
    kind: 'web-content',
    query: str(r.query),
    url: str(r.url),
    title: str(r.title),
    offset: num(r.offset),
    total: num(r.total),
    nextOffset: num(r.nextOffset),
    totalMatches: num(r.totalMatches),
    truncated: r.truncated === true,
    content,
    passages,
  };
}

function sourceCheck(r: Obj): Card | null {
  if (r.status !== 'missing-evidence' && r.status !== 'unclear') return null;
  const sources = list(r.sources)
    .map(obj)
    .filter((s) => str(s.url) !== '')
    .map((s) => ({
      url: str(s.url),
      rank: num(s.rank),
      title: str(s.title),
      domain: str(s.domain),
      quality: str(s.quality),
      fetched: s.fetched === true,
      error: str(s.error),
    }));
  const passages = list(r.passages)
    .map(obj)
    .map((p) => ({ sourceRank: num(p.sourceRank), url: str(p.url), text: str(p.text), origin: str(p.origin), truncated: p.truncated === true }));
  if (sources.length + passages.length === 0) return null;
  return { kind: 'source-check', status: r.status, claim: str(r.claim), omittedSources: num(r.omittedSources), sources, passages };
}

function classCode(r: Obj, tool: string): Card | null {
  const items = Array.isArray(r.list) ? r.list.map(obj) : [r];
  const classes = items
    .filter((c) => str(c.inviteCode) !== '')
    .map((c) => ({ name: str(c.name), classType: num(c.classType), inviteCode: str(c.inviteCode) }));
  if (classes.length === 0) return null;
  const heading = tool === 'class_create' ? 'created' : tool === 'class_reset_invite_code' ? 'reset' : 'list';
  return { kind: 'class-code', heading, classes };
}

function classSummary(r: Obj): Card | null {
  if (!str(r.className)) return null;
  return {
    kind: 'class-summary',
    className: str(r.className),
    totalStudents: num(r.totalStudents),
    activeStudents: num(r.activeStudents),
    atRiskCount: num(r.atRiskCount),
    avgMastery: num(r.avgMastery),
    avgCoverage: num(r.avgCoverage),
    avgAccuracy: num(r.avgAccuracy),
    totalAttempts: num(r.totalAttempts),
    weeklyAttempts: num(r.weeklyAttempts),
  };
}

function classStudents(r: Obj): Card | null {
  const rows = list(r.list)
    .map(obj)
    .map((s) => ({
      userId: num(s.userId),
      name: str(s.userName) || str(s.realname) || `#${num(s.userId)}`,
      masteryLevel: num(s.masteryLevel),
      coverageLevel: num(s.coverageLevel),
      accuracyRate: num(s.accuracyRate),
      totalAttempts: num(s.totalAttempts),
      weeklyAttempts: num(s.weeklyAttempts),
      isAtRisk: s.isAtRisk === true,
      riskReasons: list(s.riskReasons).filter((x): x is string => typeof x === 'string'),
    }));
  if (rows.length === 0) return null;
  return { kind: 'class-students', total: present(r, 'total') ? num(r.total) : rows.length, list: rows };
}

export const HEATMAP_STUDENTS = 8;
export const HEATMAP_CHAPTERS = 12;

function classHeatmap(r: Obj): Card | null {
  const students = list(r.students)
    .map(obj)
    .map((s) => ({ userId: num(s.userId), userName: str(s.userName) }));
  const chapters = list(r.chapters)
    .map(obj)
    .map((c) => ({
      chapterId: num(c.chapterId),
      name: str(c.chapterName) || `#${num(c.chapterId)}`,
      avgMastery: num(c.avgMastery),
      cells: new Map(
        list(c.studentData)
          .map(obj)
          .map((d) => [num(d.userId), { masteryLevel: num(d.masteryLevel), isCovered: d.isCovered === true }] as const),
      ),
    }));
  if (students.length === 0 || chapters.length === 0) return null;
  return { kind: 'class-heatmap', students, chapters };
}

function classTrends(v: unknown): Card | null {
  const days = list(v)
    .map(obj)
    .filter((d) => str(d.date) !== '')
    .map((d) => ({ date: datePart(d.date), totalAttempts: num(d.totalAttempts), correctAttempts: num(d.correctAttempts) }));
  return days.length === 0 ? null : { kind: 'class-trends', days };
}

function classWarning(r: Obj): Card {
  return {
    kind: 'class-warning',
    list: list(r.list)
      .map(obj)
      .map((s) => ({
        userId: num(s.userId),
        userName: str(s.userName),
        severity: str(s.severity),
        reasons: list(s.reasons).filter((x): x is string => typeof x === 'string'),
      })),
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
  const rows = list(r.list)
    .map(obj)
    .map((x) => ({
      questionId: num(x.questionId),
      chapterId: num(x.chapterId),
      verdict: verdict(x.isCorrect),
      score: num(x.score),
      maxScore: num(x.maxScore),
      attemptedAt: datePart(x.attemptedAt),
    }));
  if (rows.length === 0) return null;
  return { kind: 'student-attempts', total: present(r, 'total') ? num(r.total) : rows.length, list: rows };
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
