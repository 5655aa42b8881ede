// One well-formed result per card kind, shaped like the tools' replies. The
// card tests, the screenshots and the benchmarks all read these.
export interface CardFixture {
  kind: string;
  tool: string;
  input?: unknown;
  result: unknown;
}

const task = (id: number, title: string, type = 'drill') => ({
  taskId: id,
  goalId: 7,
  title,
  type,
  status: 'pending',
  estimatedMinutes: 25,
  questionCount: 10,
  targetDate: '2026-12-15',
});

export const CARD_FIXTURES: CardFixture[] = [
  {
    kind: 'task-list',
    tool: 'task_stream',
    result: { todayTasks: [task(1, 'Cell division')], upcomingTasks: [task(2, 'Genetics', 'review')], overdueTasks: [task(3, 'Enzymes', 'learn')] },
  },
  {
    kind: 'completion',
    tool: 'task_complete',
    result: { status: 'completed', completedBy: 'evidence', remaining: 2, remainingMinutes: 40, next: task(4, 'Photosynthesis') },
  },
  {
    kind: 'nudge',
    tool: 'study_nudge',
    result: { nudgeId: 'n-1', headline: 'Two tasks wait for you', task: task(5, 'Respiration'), overdueCount: 1, done: 1, total: 3 },
  },
  {
    kind: 'practice',
    tool: 'drill_create',
    result: {
      drillId: 41,
      title: 'Cells',
      maxScore: 4,
      questions: [
        { idx: 0, stem: 'Which organelle makes ATP?', options: [{ prefix: 'A', content: 'Mitochondrion' }, { label: 'B', text: 'Ribosome' }], score: 2, typeName: 'single_choice' },
        { idx: 1, content: 'Name two stages of mitosis.', score: 2, type: 5 },
      ],
    },
  },
  {
    kind: 'vocab-cards',
    tool: 'vocabulary_draw',
    result: {
      setId: 3,
      title: 'Unit 1',
      lang: 'en',
      total: 2,
      dueCount: 1,
      newCount: 1,
      cards: [
        { itemId: 1, word: 'abundant', meaning: 'plentiful', example: 'Water is abundant here.', image: '', isNew: true, isDue: false },
        { itemId: 2, word: 'scarce', meaning: 'in short supply', example: '', image: 'https://img.test/scarce.png', isNew: false, isDue: true },
      ],
    },
  },
  {
    kind: 'vocab-check',
    tool: 'vocabulary_check_start',
    result: {
      checkId: 9,
      title: 'Unit 1 check',
      mode: 'mixed',
      itemCount: 2,
      maxScore: 2,
      questions: [
        { idx: 0, prompt: 'abundant', type: 'single_choice', options: [{ prefix: 'A', content: 'plentiful' }, { prefix: 'B', content: 'rare' }] },
        { idx: 1, prompt: 'Spell: in short supply', type: 'fill_blank', score: 1 },
      ],
    },
  },
  {
    kind: 'web-search',
    tool: 'web_search',
    result: {
      query: 'mitosis stages',
      responseId: 'r-1',
      omittedSources: 2,
      sources: [{ url: 'https://bio.test/mitosis', title: 'Mitosis' }, { url: 'https://www.cells.test/a' }],
    },
  },
  {
    kind: 'question',
    tool: 'question_get',
    result: { id: 1001, totalScore: 6, difficult: 3, indexInPastPaper: 4, pastPaper: { name: 'June 2024 P1' }, syllabus: { name: 'Biology' }, items: [{}, {}] },
  },
  {
    kind: 'question-list',
    tool: 'question_list',
    result: {
      total: 5,
      records: [
        { id: 1001, totalScore: 6, difficult: 3, indexInPastPaper: 4, pastPaper: { name: 'June 2024 P1' } },
        { id: 1002, totalScore: 4, difficult: 2, indexInPastPaper: 5, pastPaper: { name: 'June 2024 P1' } },
      ],
    },
  },
  {
    kind: 'answers',
    tool: 'question_answers_get',
    result: {
      questionId: 1001,
      records: [
        { label: '(a)', questionType: 1, score: 2, answer: 'B', analyze: 'Because **B**.' },
        { label: '', questionType: 2, score: 2, answer: '["A","C"]', analyze: '' },
        { label: '(c)', questionType: 3, score: 1, answer: 'true', analyze: '' },
      ],
    },
  },
  {
    kind: 'paper',
    tool: 'practice_start',
    result: {
      total: 2,
      records: [
        { id: 1001, indexInPastPaper: 1, totalScore: 6, items: [{}, {}], pastPaper: { name: 'June 2024 P1' } },
        { id: 1002, totalScore: 4, items: [{}] },
      ],
    },
  },
  {
    kind: 'paper-grade',
    tool: 'practice_grade',
    result: {
      score: 7,
      total: 10,
      recorded: 0,
      taskCompleted: true,
      note: 'Well done.',
      results: [{ questionId: 1001, subResults: [{ answer: 'B', analyze: '$x^2$ grows' }, { answer: '', analyze: 'see notes' }] }],
    },
  },
  {
    kind: 'drill-result',
    tool: 'drill_submit',
    result: {
      drillId: 41,
      score: 3,
      maxScore: 4,
      correctCount: 1,
      itemCount: 2,
      results: [
        { idx: 0, typeName: 1, isCorrect: true, awarded: 2, score: 2, stem: 'Which organelle?', studentAnswer: 'A', answers: ['A'], explanation: 'ATP.' },
        { idx: 1, typeName: 5, isCorrect: null, awarded: 1, score: 2, stem: 'Stages?', studentAnswer: '', answers: [], comment: 'One stage missing' },
      ],
    },
  },
  {
    kind: 'vocab-archive',
    tool: 'learning_record_get',
    result: {
      id: 5,
      title: 'Record',
      userName: 'amy',
      setTitle: 'Unit 1',
      startedAt: '2026-12-10T08:00:00Z',
      dueCount: 2,
      newCount: 3,
      questionsAttempted: 2,
      questionsCorrect: 1,
      vocabulary: {
        learned: [{ word: 'abundant', meaning: 'plentiful', correct: 2, total: 3, nextReviewAt: '2026-12-20T00:00:00Z' }, { word: 'scarce' }],
        checked: [{ word: 'abundant', answer: 'plentiful', verdict: 'correct' }, { word: 'scarce', answer: '', verdict: 'wrong' }],
      },
    },
  },
  {
    kind: 'note',
    tool: 'note_create',
    result: {
      action: 'created',
      chapterId: 12,
      chapterName: '细胞的分裂',
      chars: 3,
      id: '0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b',
      mode: 'slide',
      syllabusName: 'Biology',
      title: 'Mitosis',
    },
  },
  {
    kind: 'homework',
    tool: 'homework_get',
    result: {
      id: 77,
      title: 'Week 3',
      studentName: 'Amy',
      className: '7B',
      syllabusName: 'Biology',
      score: 8,
      total: 10,
      submittedAt: '2026-12-01T10:00:00Z',
      evaluation: 'Good **work**.',
      teacherNote: 'See me.',
      pages: [{ url: 'https://files.test/p1.png', name: 'Page 1' }, { url: 'https://files.test/all.pdf', kind: 'pdf' }],
      questions: [{ stem: 'Define osmosis', studentAnswer: 'Water moves', referenceAnswer: 'Net movement of water', isCorrect: null, awarded: 1, score: 2, chapterNames: ['Transport'] }],
    },
  },
  {
    kind: 'homework-list',
    tool: 'homework_list',
    result: { total: 3, list: [{ id: 77, title: 'Week 3', studentName: 'Amy', className: '7B', score: 8, total: 10, questionCount: 5, submittedAt: '2026-12-01T10:00:00Z' }] },
  },
  {
    kind: 'forecast',
    tool: 'forecast_get',
    result: {
      p10: 48.25,
      p50: 61.5,
      p90: 74,
      confidence: 'low',
      phase: 'build',
      daysToExam: 120,
      evidenceTotal: 87,
      coveredChapters: 6,
      totalChapters: 14,
      examNodes: [{ examNodeName: 'Paper 1', percent: 58.2, weight: 0.6 }, { name: 'Paper 2', percent: 66.1, weight: 0.4 }],
      chapters: [{ chapterName: 'Genetics', expectedAccuracy: 35.5, weight: 0.2, evidenceCount: 4 }, { name: 'Cells', expectedAccuracy: 70, evidenceCount: 9 }],
      note: 'Based on recent answers.',
    },
  },
  {
    kind: 'plan',
    tool: 'plan_get',
    result: {
      version: 3,
      phase: 'sprint',
      dailyMinutes: 60,
      daysToExam: 30,
      nextDays: [{ date: '2026-12-15', tasks: 3, minutes: 60, types: ['drill', 'review', 'drill'] }, { date: '2026-12-16', tasks: 0, minutes: 0, types: [] }],
      revisions: [{ version: 3, reasonCode: 'sprint_entered', reasonText: 'exam close', replacedTasks: 4, at: '2026-12-14T08:00:00Z', metrics: { coverage: 0.5, mastery: 0.4, dueChapters: 2 } }],
    },
  },
  {
    kind: 'plan-ensure',
    tool: 'task_generate_plan',
    result: { status: 'created', version: 1, created: 12, phase: 'diagnose', superseded: 0, days: 7, dailyMinutes: 45 },
  },
  { kind: 'progress', tool: 'knowledge_state_progress_get', result: { coverage: 42.4, mastery: 120, stability: 63 } },
  {
    kind: 'web-doc',
    tool: 'fetch_content',
    result: {
      responseId: 'resp-9',
      urls: [
        { url: 'https://www.bio.test/mitosis', title: 'Mitosis', via: 'direct', status: 200, chars: 5400, excerpt: 'Mitosis is…' },
        { url: 'https://slow.test/x', via: 'reader', status: 504, error: 'timeout' },
      ],
    },
  },
  {
    kind: 'web-content',
    tool: 'get_search_content',
    result: { query: 'prophase', url: 'https://bio.test/mitosis', title: 'Mitosis', totalMatches: 5, truncated: true, passages: [{ match: 'prophase', text: 'In prophase the…', offset: 120 }] },
  },
  {
    kind: 'source-check',
    tool: 'source_check',
    result: {
      status: 'unclear',
      claim: 'Mitosis has five stages.',
      omittedSources: 1,
      sources: [{ url: 'https://board.test/spec', rank: 1, title: 'Spec', domain: 'board.test', quality: 'exam_board', fetched: true }],
      passages: [{ sourceRank: 1, url: 'https://board.test/spec', text: 'Mitosis: prophase, metaphase…', origin: 'page', truncated: true }],
    },
  },
  { kind: 'class-code', tool: 'class_create', result: { name: '7B Biology', classType: 1, inviteCode: 'K7Q2' } },
  {
    kind: 'class-summary',
    tool: 'class_analytics',
    input: { view: 'summary' },
    result: { className: '7B', totalStudents: 30, activeStudents: 21, atRiskCount: 3, avgMastery: 55, avgCoverage: 60, avgAccuracy: 70, totalAttempts: 900, weeklyAttempts: 120 },
  },
  {
    kind: 'class-students',
    tool: 'class_analytics',
    input: { view: 'students' },
    result: {
      total: 30,
      list: [
        { userId: 1, userName: 'Amy', masteryLevel: 70, coverageLevel: 80, accuracyRate: 75, totalAttempts: 40, weeklyAttempts: 5 },
        { userId: 2, realname: 'Ben', masteryLevel: 20, isAtRisk: true, riskReasons: ['No answers this week'] },
      ],
    },
  },
  {
    kind: 'class-heatmap',
    tool: 'class_analytics',
    input: { view: 'heatmap' },
    result: {
      students: [{ userId: 1, userName: 'Amelia' }, { userId: 2, userName: 'Ben' }],
      chapters: [
        { chapterId: 10, chapterName: 'Cells', avgMastery: 70, studentData: [{ userId: 1, masteryLevel: 85, isCovered: true }, { userId: 2, masteryLevel: 30, isCovered: true }] },
        { chapterId: 11, avgMastery: 35, studentData: [{ userId: 1, masteryLevel: 50, isCovered: true }] },
      ],
    },
  },
  {
    kind: 'class-trends',
    tool: 'class_analytics',
    input: { view: 'trends' },
    result: [{ date: '2026-12-13T00:00:00Z', totalAttempts: 40, correctAttempts: 30 }, { date: '2026-12-14', totalAttempts: 10, correctAttempts: 4 }],
  },
  {
    kind: 'class-warning',
    tool: 'class_analytics',
    input: { view: 'earlyWarning' },
    result: { list: [{ userId: 2, userName: 'Ben', severity: 'high', reasons: ['Mastery dropping'] }] },
  },
  {
    kind: 'student-attempts',
    tool: 'class_student_attempts',
    result: { total: 9, list: [{ questionId: 1001, chapterId: 10, isCorrect: false, score: 1, maxScore: 2, attemptedAt: '2026-12-12T09:00:00Z' }] },
  },
  { kind: 'done', tool: 'attempt_completion', input: { result: 'All **done**.', command: 'open notes' }, result: '' },
];

// Results that miss what their card needs: each shows the raw fold.
export const BROKEN_FIXTURES: CardFixture[] = [
  { kind: 'task-list', tool: 'task_stream', result: { todayTasks: [{ status: 'pending' }], upcomingTasks: [], overdueTasks: [] } },
  { kind: 'completion', tool: 'task_complete', result: { status: 'skipped' } },
  { kind: 'nudge', tool: 'study_nudge', result: { headline: 'no id' } },
  { kind: 'practice', tool: 'drill_create', result: { drillId: 0, questions: [{ stem: 'x' }] } },
  { kind: 'vocab-cards', tool: 'vocabulary_draw', result: { cards: [{ word: 'x', meaning: '  ' }] } },
  { kind: 'vocab-check', tool: 'vocabulary_check_start', result: { checkId: 9, questions: [] } },
  { kind: 'web-search', tool: 'web_search', result: { sources: [{ title: 'no address', url: '' }] } },
  { kind: 'question', tool: 'question_get', result: { id: 0 } },
  { kind: 'question-list', tool: 'question_list', result: { records: [{ title: 'no id' }] } },
  { kind: 'answers', tool: 'question_answers_get', result: { questionId: 5, records: [] } },
  { kind: 'paper', tool: 'practice_start', result: { records: [{ id: 0 }] } },
  { kind: 'paper-grade', tool: 'practice_grade', result: { score: 1, results: [{}] } },
  { kind: 'drill-result', tool: 'drill_submit', result: { drillId: 41, results: [] } },
  { kind: 'vocab-archive', tool: 'learning_record_get', result: { vocabulary: { learned: [{ meaning: 'no word' }] } } },
  { kind: 'note', tool: 'note_create', result: { id: 'n1', chars: 0, mode: '' } },
  { kind: 'homework', tool: 'homework_get', result: { pages: [{ name: 'no url' }] } },
  { kind: 'homework-list', tool: 'homework_list', result: { list: [{ id: 0 }] } },
  { kind: 'forecast', tool: 'forecast_get', result: { p10: 1, p50: 2, p90: 'x', confidence: 'low' } },
  { kind: 'plan', tool: 'plan_get', result: { version: 1 } },
  { kind: 'plan-ensure', tool: 'task_generate_plan', result: { status: '', version: 1, created: 0 } },
  { kind: 'progress', tool: 'knowledge_state_progress_get', result: { coverage: 1, mastery: 2 } },
  { kind: 'web-doc', tool: 'fetch_content', result: { urls: [] } },
  { kind: 'web-content', tool: 'get_search_content', result: { content: '', passages: [] } },
  { kind: 'source-check', tool: 'source_check', result: { status: 'supported', sources: [{ url: 'https://x.test' }] } },
  { kind: 'class-code', tool: 'class_list', result: { list: [{ name: 'no code' }] } },
  { kind: 'class-summary', tool: 'class_analytics', input: { view: 'summary' }, result: { totalStudents: 3 } },
  { kind: 'class-students', tool: 'class_analytics', input: { view: 'students' }, result: { list: [] } },
  { kind: 'class-heatmap', tool: 'class_analytics', input: { view: 'heatmap' }, result: { students: [{ userId: 1 }] } },
  { kind: 'class-trends', tool: 'class_analytics', input: { view: 'trends' }, result: [{ totalAttempts: 3 }] },
  { kind: 'class-warning', tool: 'class_analytics', input: { view: 'earlyWarning' }, result: [] },
  { kind: 'student-attempts', tool: 'class_student_attempts', result: { list: [] } },
  { kind: 'done', tool: 'attempt_completion', input: { result: '   ' }, result: '' },
];

export const asText = (v: unknown) => (v === undefined ? '' : typeof v === 'string' ? v : JSON.stringify(v));
