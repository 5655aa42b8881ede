// The views of the tool cards. Buttons never act themselves: they hand a card
// action to the screen, which carries it out.
import { createSignal, For, type JSX, Show } from 'solid-js';
import { pick, T } from '../i18n/lang';
import { renderMarkdown } from '../render/markdown';
import { LINK_REL, safeHref, safeImageSrc } from '../render/sanitize';
import { Icon, type IconName } from '../ui/icons';
import { CardDeck } from './CardDeck';
import {
  type Card,
  type CardAction,
  HEATMAP_CHAPTERS,
  HEATMAP_STUDENTS,
  joinAnswers,
  type TaskItem,
  typeLabel,
  type Verdict,
} from './model';
import { hostOf } from './read';

type Emit = (action: CardAction) => void;
type Of<K extends Card['kind']> = Extract<Card, { kind: K }>;

const TASK_ICONS: Record<string, IconName> = {
  learn: 'book',
  drill: 'pencil',
  review: 'repeat',
  test: 'note',
  mock: 'cap',
};
const DAY_TYPES: Record<string, string> = {
  learn: '学习',
  drill: '刷题',
  review: '复习',
  test: '测验',
  mock: '模考',
  diagnostic: '诊断',
};
const PHASES: Record<string, string> = { diagnose: '诊断期', build: '构建期', sprint: '冲刺期', taper: '收尾期' };
const REASONS: Record<string, string> = {
  initial: '首次建计划',
  legacy_plan_replaced: '替换旧的固定计划',
  diagnostic_calibrated: '诊断校准后重排',
  backlog_overflow: '积压过多，重排',
  mastery_jump: '掌握度跃升，重排',
  goal_changed: '目标变更，重排',
  sprint_entered: '进入冲刺期，重排',
  manual: '手动重排',
  gap_fill: '补齐空缺的天',
};
const QUALITY: Record<string, string> = {
  exam_board: '考试局',
  official: '官方',
  academic: '学术',
  reference: '参考',
  news: '新闻',
  community: '社区',
};
const SEVERITY: Record<string, string> = { high: '高', medium: '中', low: '低' };

// A label from a table, shown through the dictionary; unknown codes as they come.
const label = (table: Record<string, string>, code: string) => (table[code] ? T(table[code]) : code);
export const taskTypeLabel = (type: string) => (type ? label(DAY_TYPES, type) : T('任务'));
export const phaseLabel = (phase: string) => label(PHASES, phase);

const clamp = (n: number) => Math.max(0, Math.min(100, n));
const pct1 = (n: number) => (Math.round(n * 10) / 10).toFixed(1);

export function Chip(props: { children: JSX.Element; warn?: boolean; title?: string }) {
  return (
    <span class="chip" classList={{ 'chip--warn': !!props.warn }} title={props.title}>
      {props.children}
    </span>
  );
}

// A chip, or muted text, shown only when `when` holds.
function ChipWhen(props: { when: unknown; warn?: boolean; children: JSX.Element }) {
  return (
    <Show when={props.when}>
      <Chip warn={props.warn}>{props.children}</Chip>
    </Show>
  );
}

function MutedWhen(props: { when: unknown; small?: boolean; children: JSX.Element }) {
  return (
    <Show when={props.when}>
      <span class={props.small ? 'muted small' : 'muted'}>{props.children}</span>
    </Show>
  );
}

// A labelled value on a line of its own: "参考答案：" and the answer.
function Labeled(props: { label: string; children: JSX.Element }) {
  return (
    <div>
      {props.label}
      {props.children}
    </div>
  );
}

// A card's one button, under its body.
function Action(props: { onClick: () => void; testId?: string; children: JSX.Element }) {
  return (
    <div class="card__actions">
      <button class="btn" data-testid={props.testId} onClick={() => props.onClick()}>
        {props.children}
      </button>
    </div>
  );
}

function Head(props: { title: string; icon?: IconName; children?: JSX.Element }) {
  return (
    <div class="card__head">
      <span class="card__title">
        <Show when={props.icon}>{(name) => <Icon name={name()} />}</Show> {props.title}
      </span>
      {props.children}
    </div>
  );
}

function Note(props: { children: JSX.Element }) {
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

function Meter(props: { label: string; value: number; hint?: string }) {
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

function VerdictText(props: { verdict: Verdict; partial?: string }) {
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

function TaskRow(props: { task: TaskItem; emit?: Emit; start?: boolean }) {
  const t = props.task;
  return (
    <li class="task">
      <span class="task__type">
        <Show when={TASK_ICONS[t.type]}>{(name) => <Icon name={name()} />}</Show> {taskTypeLabel(t.type)}
      </span>
      <span class="task__title">{t.title || T('（无标题）')}</span>
      <MutedWhen when={t.estimatedMinutes > 0}>{T('≈{n} 分钟', { n: t.estimatedMinutes })}</MutedWhen>
      <MutedWhen when={t.questionCount > 0}>{T('{n} 题', { n: t.questionCount })}</MutedWhen>
      <MutedWhen when={t.targetDate}>{t.targetDate}</MutedWhen>
      <ChipWhen when={t.status && t.status !== 'pending'}>{t.status}</ChipWhen>
      <Show when={props.start && t.taskId && props.emit}>
        <button class="btn btn--small" onClick={() => props.emit!({ kind: 'start-task', goalId: t.goalId, taskId: t.taskId })}>
          {T('开始')}
        </button>
      </Show>
    </li>
  );
}

const views: { [K in Card['kind']]: (c: Of<K>, emit: Emit) => JSX.Element } = {
  'task-list': (c, emit) => (
    <>
      <Head title={T('任务流')}>
        <Chip>{T('今日 {n}', { n: c.today.length })}</Chip>
        <Chip>{T('待办 {n}', { n: c.upcoming.length })}</Chip>
        <ChipWhen when={c.overdue.length > 0} warn>{T('逾期 {n}', { n: c.overdue.length })}</ChipWhen>
      </Head>
      <ul class="tasks">
        <For each={c.today}>{(t) => <TaskRow task={t} emit={emit} start />}</For>
      </ul>
      <Show when={c.overdue.length > 0}>
        <div class="card__group">{T('已逾期')}</div>
        <ul class="tasks">
          <For each={c.overdue}>{(t) => <TaskRow task={t} />}</For>
        </ul>
      </Show>
      <Show when={c.upcoming.length > 0}>
        <div class="card__group">{T('未来 7 天')}</div>
        <ul class="tasks">
          <For each={c.upcoming}>{(t) => <TaskRow task={t} />}</For>
        </ul>
      </Show>
    </>
  ),
  completion: (c, emit) =>
    c.status === 'needs_confirmation' ? (
      <>
        <Head title={T('这件事做完了吗？')} />
        <div>
          {T('学习记录 {have}/{need} 分钟', { have: c.haveMinutes, need: c.needMinutes })}
          {c.needParts > 0 ? ' · ' + T('作答 {have}/{need} 题', { have: c.haveParts, need: c.needParts }) : ''}
        </div>
        <Action onClick={() => emit({ kind: 'say', text: T('我做完了') })}>{T('我做完了')}</Action>
      </>
    ) : (
      <>
        <Head title={T('任务已完成')}>
          <Chip>{c.completedBy === 'student' ? T('你确认的') : c.completedBy === 'evidence' ? T('按作答记录') : T('按学习记录')}</Chip>
        </Head>
        <Show when={c.remainingMinutes > 0}>
          <div class="muted">{T('还剩 ≈{n} 分钟', { n: c.remainingMinutes })}</div>
        </Show>
        <Show when={c.next} fallback={<div>{T('今天的任务都做完了 —— 明天再来。')}</div>}>
          {(next) => (
            <div class="card__actions">
              {T('下一件：')}
              {next().title || T('（无标题）')}
              <button class="btn" onClick={() => emit({ kind: 'start-task', goalId: next().goalId, taskId: next().taskId })}>
                {T('现在就去')}
              </button>
            </div>
          )}
        </Show>
      </>
    ),
  nudge: (c, emit) => {
    const act = (action: 'accepted' | 'snoozed' | 'dismissed') =>
      emit({ kind: 'nudge', nudgeId: c.nudgeId, action, goalId: c.task?.goalId ?? 0, taskId: c.task?.taskId ?? 0 });
    return (
      <>
        <Head icon="bell" title={c.headline || T('该学习了')}>
          <ChipWhen when={c.overdueCount > 0} warn>{T('逾期 {n}', { n: c.overdueCount })}</ChipWhen>
          <ChipWhen when={c.total > 0}>{T('今日 {done}/{total}', { done: c.done, total: c.total })}</ChipWhen>
        </Head>
        <Show when={c.task}>
          {(t) => (
            <ul class="tasks">
              <TaskRow task={t()} />
            </ul>
          )}
        </Show>
        <div class="card__actions">
          <button class="btn" onClick={() => act('accepted')}>
            {T('开始')}
          </button>
          <button class="btn btn--ghost" onClick={() => act('snoozed')}>
            {T('晚点')}
          </button>
          <button class="btn btn--ghost" onClick={() => act('dismissed')}>
            {T('今天别提醒')}
          </button>
        </div>
      </>
    );
  },
  practice: (c, emit) => (
    <>
      <Head icon="bolt" title={c.title || T('小题练习')}>
        <Chip>{T('共 {n} 题', { n: c.questions.length })}</Chip>
        <ChipWhen when={c.maxScore > 0}>{T('满分 {n} 分', { n: c.maxScore })}</ChipWhen>
      </Head>
      <Note>{T('点「开始答题」在右侧面板作答，提交后回到聊天由助手判分')}</Note>
      <Action onClick={() => emit({ kind: 'open-questions', title: c.title, drillId: c.drillId, questions: c.questions })}>
        {T('开始答题')}
      </Action>
    </>
  ),
  'vocab-cards': (c, emit) => {
    const [pos, setPos] = createSignal(0);
    return (
      <>
        <Head icon="cards" title={c.title || T('词汇卡')}>
          <ChipWhen when={c.dueCount > 0} warn>{T('{n} 张到期', { n: c.dueCount })}</ChipWhen>
          <ChipWhen when={c.newCount > 0}>{T('{n} 张新词', { n: c.newCount })}</ChipWhen>
          <ChipWhen when={c.cards.length > 0}>{`${pos() + 1}/${c.cards.length}`}</ChipWhen>
          <button class="btn btn--small" onClick={() => emit({ kind: 'open-vocab', model: c })}>
            {T('全屏查看')}
          </button>
        </Head>
        <CardDeck cards={c.cards} onPosition={setPos} />
      </>
    );
  },
  'vocab-check': (c, emit) => {
    const modes: Record<string, string> = { choice: '选释义', spell: '拼写', recall: '写释义', mixed: '选择 + 拼写' };
    return (
      <>
        <Head icon="note" title={c.title || T('词测')}>
          <Chip>{T('共 {n} 题', { n: c.questions.length })}</Chip>
          <Chip>{T(modes[c.mode] ?? '词测')}</Chip>
        </Head>
        <Note>{T('答完后交卷，我会判分并更新这张词表的复习计划。')}</Note>
        <Action onClick={() => emit({ kind: 'open-vocab-check', title: c.title, checkId: c.checkId, questions: c.questions })}>
          {T('开始答题')}
        </Action>
      </>
    );
  },
  'web-search': (c) => (
    <>
      <Head icon="globe" title={T('联网搜索')}>
        <Chip>{T('{n} 个来源', { n: c.sources.length })}</Chip>
        <ChipWhen when={c.omittedSources > 0} warn>{T('另有 {n} 条未显示', { n: c.omittedSources })}</ChipWhen>
      </Head>
      <Show when={c.query}>
        <div class="muted">“{c.query}”</div>
      </Show>
      <ol class="sources">
        <For each={c.sources}>
          {(s) => (
            <li>
              <SafeLink url={s.url}>{s.title}</SafeLink> <span class="muted small">{hostOf(s.url)}</span>
            </li>
          )}
        </For>
      </ol>
    </>
  ),
  question: (c, emit) => (
    <>
      <Head icon="book" title={c.paperName || T('题目 {id}', { id: c.id })}>
        <ChipWhen when={c.indexInPastPaper > 0}>{T('第 {n} 题', { n: c.indexInPastPaper })}</ChipWhen>
        <Chip>{T('题目 {id}', { id: c.id })}</Chip>
        <ChipWhen when={c.totalScore > 0}>{T('满分 {n} 分', { n: c.totalScore })}</ChipWhen>
        <ChipWhen when={c.difficult > 0}>{T('难度 {n}/5', { n: c.difficult })}</ChipWhen>
        <ChipWhen when={c.parts > 0}>{T('{n} 小问', { n: c.parts })}</ChipWhen>
      </Head>
      <Show when={c.syllabusName}>
        <div class="muted">{c.syllabusName}</div>
      </Show>
      <Note>{T('题干在题目文档里，点「打开题目」查看')}</Note>
      <Action onClick={() => emit({ kind: 'open-doc', title: c.paperName, questionId: c.id })}>{T('打开题目')}</Action>
    </>
  ),
  'question-list': (c, emit) => (
    <>
      <Head title={T('题目列表')}>
        <Chip>{T('共 {n} 题', { n: c.total })}</Chip>
        <ChipWhen when={c.records.length < c.total}>{T('这里显示 {n} 条', { n: c.records.length })}</ChipWhen>
      </Head>
      <ul class="rows">
        <For each={c.records}>
          {(q) => (
            <li>
              <span>{T('题目 {id}', { id: q.id })}</span>
              <MutedWhen when={q.indexInPastPaper > 0}>{T('第 {n} 题', { n: q.indexInPastPaper })}</MutedWhen>
              <span class="muted">{q.paperName}</span>
              <MutedWhen when={q.totalScore > 0}>{T('{n} 分', { n: q.totalScore })}</MutedWhen>
              <MutedWhen when={q.difficult > 0}>{T('难度 {n}/5', { n: q.difficult })}</MutedWhen>
              <button class="btn btn--small" onClick={() => emit({ kind: 'open-doc', title: q.paperName, questionId: q.id })}>
                {T('查看')}
              </button>
            </li>
          )}
        </For>
      </ul>
      <Show when={c.records.length > 1}>
        <Action
          testId="preview-all"
          onClick={() => emit({ kind: 'open-docs', title: T('题目列表'), questionIds: c.records.map((q) => q.id) })}
        >
          {T('预览全部（{n} 题）', { n: c.records.length })}
        </Action>
      </Show>
    </>
  ),
  answers: (c) => (
    <>
      <Head title={T('答案与解析')}>
        <Chip>{T('题目 {id}', { id: c.questionId })}</Chip>
        <Chip>{T('{n} 小问', { n: c.records.length })}</Chip>
      </Head>
      <For each={c.records}>
        {(r, i) => (
          <div class="part">
            <div class="part__head">
              <b>{r.label || T('第 {n} 小问', { n: i() + 1 })}</b>
              <ChipWhen when={typeLabel(r.questionType)}>{T(typeLabel(r.questionType))}</ChipWhen>
              <ChipWhen when={r.score > 0}>{T('{n} 分', { n: r.score })}</ChipWhen>
            </div>
            <Labeled label={T('参考答案：')}>{formatAnswer(r.answer)}</Labeled>
            <Show when={r.analyze}>
              <Markdown text={r.analyze} />
            </Show>
          </div>
        )}
      </For>
    </>
  ),
  paper: (c, emit) => {
    const parts = c.questions.reduce((n, q) => n + q.parts, 0);
    const score = c.questions.reduce((n, q) => n + q.score, 0);
    return (
      <>
        <Head icon="file" title={c.title || T('整卷练习')}>
          <Chip>{T('共 {n} 题', { n: c.questions.length })}</Chip>
          <ChipWhen when={parts > 0}>{T('{n} 小问', { n: parts })}</ChipWhen>
          <ChipWhen when={score > 0}>{T('满分 {n} 分', { n: score })}</ChipWhen>
        </Head>
        <ul class="rows">
          <For each={c.questions}>
            {(q) => (
              <li>
                {T('第 {n} 题', { n: q.no })}
                <MutedWhen when={q.parts > 0}>{T('{n} 小问', { n: q.parts })}</MutedWhen>
                <MutedWhen when={q.score > 0}>{T('{n} 分', { n: q.score })}</MutedWhen>
              </li>
            )}
          </For>
        </ul>
        <Note>{T('点「开始答题」在右侧面板作答，提交后回到聊天由助手判分')}</Note>
        <Action
          onClick={() => emit({ kind: 'open-paper', title: c.title, assignmentId: c.assignmentId, questions: c.questions })}
        >
          {T('开始答题')}
        </Action>
      </>
    );
  },
  'paper-grade': (c) => (
    <>
      <Head icon="chart" title={T('练习批改')}>
        <Chip>{T('得分 {score}/{total}', { score: c.score, total: c.total })}</Chip>
        <ChipWhen when={c.taskCompleted}>{T('这张卷的任务已完成')}</ChipWhen>
        <ChipWhen when={c.recorded === 0} warn>{T('没有写入学习记录')}</ChipWhen>
      </Head>
      <For each={c.results}>
        {(q) => (
          <div class="part">
            <div class="part__head">
              <b>Q{q.no}</b> <span class="muted">{T('题目 {id}', { id: q.questionId })}</span>
            </div>
            <Show when={q.subResults.length > 0} fallback={<div class="muted">{T('无批改明细')}</div>}>
              <For each={q.subResults}>
                {(s, i) => (
                  <div class="subpart">
                    <div>{T('第 {n} 小问', { n: i() + 1 })}</div>
                    <Labeled label={T('参考答案：')}>{joinAnswers(s.answer) || T('（见解析）')}</Labeled>
                    <Show when={s.analyze}>
                      <Markdown text={s.analyze} />
                    </Show>
                  </div>
                )}
              </For>
            </Show>
          </div>
        )}
      </For>
      <Show when={c.note}>
        <Note>{c.note}</Note>
      </Show>
    </>
  ),
  'drill-result': (c) => (
    <>
      <Head icon="target" title={T('小题练习结果')}>
        <Chip>{T('得分 {score}/{total}', { score: c.score, total: c.maxScore })}</Chip>
        <Chip>{T('正确 {right}/{total}', { right: c.correctCount, total: c.itemCount })}</Chip>
        <ChipWhen when={c.maxScore > 0}>{Math.round((c.score / c.maxScore) * 100)}%</ChipWhen>
      </Head>
      <For each={c.results}>
        {(r) => (
          <div class={`part verdict--${r.verdict}`}>
            <div class="part__head">
              <b>Q{r.idx + 1}</b>
              <ChipWhen when={r.typeName}>{T(r.typeName)}</ChipWhen>
              <span class="muted">{T('{score}/{total} 分', { score: r.awarded, total: r.score })}</span>
              <VerdictText verdict={r.verdict} />
            </div>
            <div>{r.stem}</div>
            <Labeled label={T('你的答案：')}>{r.studentAnswer || T('（空）')}</Labeled>
            <Labeled label={T('正确答案：')}>{r.answers || T('（见解析）')}</Labeled>
            <Show when={r.comment}>
              <Labeled label={T('点评：')}>{r.comment}</Labeled>
            </Show>
            <Show when={r.explanation}>
              <details>
                <summary>{T('解析')}</summary>
                <Markdown text={r.explanation} />
              </details>
            </Show>
          </div>
        )}
      </For>
      <Note>{T('这份练习与你的答卷已存入学习记录，老师可回看。')}</Note>
    </>
  ),
  'vocab-archive': (c) => {
    const day = c.startedAt ? c.startedAt.slice(5, 10) : '';
    return (
      <>
        <Head icon="books" title={c.title || T('词汇归档')}>
          <ChipWhen when={c.userName}>{c.userName}</ChipWhen>
          <ChipWhen when={day}>{day}</ChipWhen>
          <Chip>{T('学了 {n} 词', { n: c.learned.length })}</Chip>
          <ChipWhen when={c.attempted > 0}>{T('词测 {ok}/{n}', { ok: c.correct, n: c.attempted })}</ChipWhen>
        </Head>
        <Show when={c.learned.length > 0}>
          <div class="card__group">{T('词表（{n}）', { n: c.learned.length })}</div>
          <ul class="rows">
            <For each={c.learned}>
              {(w) => (
                <li>
                  <b>{w.word}</b> <span>{w.meaning}</span>
                  <span class="muted">{w.total > 0 ? T('{ok}/{n} 对', { ok: w.correct, n: w.total }) : T('未测')}</span>
                  <MutedWhen when={w.nextReviewAt}>{T('下次 {date}', { date: w.nextReviewAt })}</MutedWhen>
                </li>
              )}
            </For>
          </ul>
        </Show>
        <Show when={c.checked.length > 0}>
          <div class="card__group">{T('词测逐题（{n}）', { n: c.checked.length })}</div>
          <ul class="rows">
            <For each={c.checked}>
              {(w) => (
                <li>
                  <b>{w.word}</b>
                  <span>{w.verdict === 'correct' ? T('对') : w.verdict === 'partial' ? T('半对') : T('错')}</span>
                  <span class="muted">{w.answer ? T('答：{a}', { a: w.answer }) : T('未作答')}</span>
                </li>
              )}
            </For>
          </ul>
        </Show>
        <Note>{T('上报时：{due} 词到期、{new} 词未测', { due: c.dueCount, new: c.newCount })}</Note>
      </>
    );
  },
  note: (c, emit) => (
    <>
      <Head icon="note" title={c.title}>
        <Chip>{c.action === 'updated' ? T('已更新笔记') : T('已创建笔记')}</Chip>
        <ChipWhen when={c.mode}>{c.mode === 'note' ? T('笔记模式') : c.mode === 'slide' ? T('幻灯模式') : T('笔记 + 幻灯')}</ChipWhen>
        <ChipWhen when={c.chars > 0}>{T('{n} 字符', { n: c.chars })}</ChipWhen>
      </Head>
      <div class="muted">{[c.syllabusName, c.chapterName].filter(Boolean).join(' / ')}</div>
      <Action onClick={() => emit({ kind: 'open-note', id: c.id, title: c.title })}>{T('打开笔记')}</Action>
    </>
  ),
  homework: (c) => (
    <>
      <Head icon="note" title={T('作业批改')}>
        <ChipWhen when={c.title}>{c.title}</ChipWhen>
        <Show when={c.total > 0}>
          <Chip>{T('得分 {score}/{total}', { score: c.score, total: c.total })}</Chip>
          <Chip>{Math.round((c.score / c.total) * 100)}%</Chip>
        </Show>
        <ChipWhen when={c.studentName}>{c.studentName}</ChipWhen>
        <ChipWhen when={c.className}>{c.className}</ChipWhen>
      </Head>
      <Show when={c.syllabusName}>
        <div class="muted">{T('考纲：{name}', { name: c.syllabusName })}</div>
      </Show>
      <Show when={c.pages.length > 0}>
        <div class="pages">
          <For each={c.pages}>
            {(p) => {
              const src = p.kind === 'image' ? safeImageSrc(p.url) : null;
              return src ? (
                <SafeLink url={p.url}>
                  <img class="thumb" src={src} alt={p.name} />
                </SafeLink>
              ) : (
                <SafeLink url={p.url}>
                  <Icon name="file" /> {p.name || T('PDF 原件')}
                </SafeLink>
              );
            }}
          </For>
        </div>
      </Show>
      <For each={c.questions}>
        {(q) => (
          <div class={`part verdict--${q.verdict}`}>
            <div class="part__head">
              <b>Q{q.idx}</b>
              <span class="muted">{T('{score}/{total} 分', { score: q.awarded, total: q.score })}</span>
              <VerdictText verdict={q.verdict} partial="部分得分" />
              <For each={q.chapterNames}>{(n) => <Chip>{n}</Chip>}</For>
            </div>
            <div>{q.stem}</div>
            <Labeled label={T('学生作答：')}>{q.studentAnswer || T('（空）')}</Labeled>
            <Labeled label={T('参考答案：')}>{q.referenceAnswer || T('（见解析）')}</Labeled>
            <Show when={q.comment}>
              <Labeled label={T('点评：')}>{q.comment}</Labeled>
            </Show>
          </div>
        )}
      </For>
      <Show when={c.evaluation}>
        <details open>
          <summary>{T('总评')}</summary>
          <Markdown text={c.evaluation} />
        </details>
      </Show>
      <Show when={c.teacherNote}>
        <div class="card__group">{T('老师批注')}</div>
        <Markdown text={c.teacherNote} />
      </Show>
      <Show when={c.submittedAt}>
        <Note>{T('提交于 {date}', { date: c.submittedAt })}</Note>
      </Show>
    </>
  ),
  'homework-list': (c) => (
    <>
      <Head icon="books" title={T('作业记录')}>
        <Chip>{T('共 {n} 份', { n: c.total })}</Chip>
      </Head>
      <ul class="rows">
        <For each={c.list}>
          {(h) => (
            <li>
              <span class="muted">#{h.id}</span> <b>{h.title || T('作业')}</b>
              <span>{T('{score}/{total} 分', { score: h.score, total: h.total })}</span>
              <span class="muted">{[h.studentName, h.className, h.syllabusName].filter(Boolean).join(' · ')}</span>
              <MutedWhen when={h.questionCount > 0}>{T('{n} 题', { n: h.questionCount })}</MutedWhen>
              <span class="muted">{h.submittedAt}</span>
            </li>
          )}
        </For>
      </ul>
    </>
  ),
  forecast: (c) => {
    const left = clamp(c.p10);
    const right = Math.max(clamp(c.p90), Math.min(100, left + 2));
    const from = Math.min(left, right - 2);
    const single = c.examNodes.length === 1 && c.examNodes[0].weight >= 0.999;
    return (
      <>
        <Head icon="trend" title={T('考试预测')}>
          <ChipWhen when={c.phase}>{phaseLabel(c.phase)}</ChipWhen>
          <Chip warn={c.confidence === 'low'}>
            {T('把握：')}
            {c.confidence === 'low' ? T('低 — 证据不足') : c.confidence === 'medium' ? T('中') : c.confidence === 'high' ? T('高') : c.confidence}
          </Chip>
          <ChipWhen when={c.daysToExam !== null && c.daysToExam >= 0}>{T('距考试 {n} 天', { n: c.daysToExam! })}</ChipWhen>
          <ChipWhen when={c.totalChapters >
             0}>{T('覆盖 {done}/{total} 章', { done: c.coveredChapters, total: c.totalChapters })}
          </ChipWhen>
          <Chip>{T('{n} 条作答', { n: c.evidenceTotal })}</Chip>
        </Head>
        <div class="forecast__median">{pct1(c.p50)}</div>
        <div
          class="band"
          role="img"
          aria-label={T('预测区间 {left} 到 {right}，中位 {mid}', { left: pct1(c.p10), right: pct1(c.p90), mid: pct1(c.p50) })}
        >
          <div class="band__range" style={{ left: `${from}%`, width: `${right - from}%` }} />
          <div class="band__mark" style={{ left: `${clamp(c.p50)}%` }} />
        </div>
        <div class="band__values muted small">
          <span>{pct1(c.p10)}</span>
          <span>{T('中位 {n}', { n: pct1(c.p50) })}</span>
          <span>{pct1(c.p90)}</span>
        </div>
        <Show
          when={single}
          fallback={
            <Show when={c.examNodes.length > 0}>
              <div class="card__group">{T('按考试节点')}</div>
              <For each={c.examNodes}>
                {(n) => (
                  <div class="meter">
                    <div class="meter__top">
                      <span>{n.name}</span>
                      <span class="muted">{T('占分 {pct}%', { pct: pct1(n.weight * 100) })}</span>
                      <b>{pct1(n.percent)}%</b>
                    </div>
                    <div class="bar">
                      <div class="bar__fill" style={{ width: `${clamp(n.percent)}%` }} />
                    </div>
                  </div>
                )}
              </For>
            </Show>
          }
        >
          <Chip>{c.examNodes[0].name}</Chip>
        </Show>
        <Show when={c.chapters.length > 0}>
          <div class="card__group">{T('最该补的章节')}</div>
          <ul class="rows">
            <For each={c.chapters.slice(0, 3)}>
              {(ch) => (
                <li>
                  <b>{ch.name}</b>
                  <Chip warn={ch.expectedAccuracy < 40}>{T('预计正确率 {pct}%', { pct: pct1(ch.expectedAccuracy) })}</Chip>
                  <span class="muted">{T('{n} 条证据', { n: ch.evidenceCount })}</span>
                </li>
              )}
            </For>
          </ul>
        </Show>
        <Show when={c.note}>
          <Note>{c.note}</Note>
        </Show>
      </>
    );
  },
  plan: (c) => (
    <>
      <Head icon="calendar" title={T('学习计划')}>
        <Chip>v{c.version}</Chip>
        <ChipWhen when={c.phase}>{phaseLabel(c.phase)}</ChipWhen>
        <ChipWhen when={c.dailyMinutes > 0}>{T('每天 ≈{n} 分钟', { n: c.dailyMinutes })}</ChipWhen>
        <ChipWhen when={c.daysToExam !== null && c.daysToExam >= 0}>{T('距考试 {n} 天', { n: c.daysToExam! })}</ChipWhen>
      </Head>
      <Show when={c.nextDays.length > 0} fallback={<div class="muted">{T('本周还没有任务 — 说一句「帮我排一下这周」即可生成')}</div>}>
        <ul class="rows">
          <For each={c.nextDays.slice(0, 7)}>
            {(d) => (
              <li>
                <b>{d.date}</b>
                <span>{[...new Set(d.types)].map((t) => label(DAY_TYPES, t)).join('·') || '—'}</span>
                <span class="muted">{T('{tasks} 张 · {minutes} 分', { tasks: d.tasks, minutes: d.minutes })}</span>
              </li>
            )}
          </For>
        </ul>
      </Show>
      <Show when={c.revisions.length > 0}>
        <div class="card__group">{T('计划变更')}</div>
        <ul class="rows">
          <For each={c.revisions.slice(0, 5)}>
            {(r) => (
              <li>
                <b>v{r.version}</b> <span class="muted">{r.at}</span>
                <span>
                  {(r.reasonCode ? label(REASONS, r.reasonCode) : T('重排')) + (r.reasonText ? ' — ' + r.reasonText : '')}
                </span>
                <ChipWhen when={r.replacedTasks > 0} warn>{T('替换 {n} 条', { n: r.replacedTasks })}</ChipWhen>
                <ChipWhen when={r.dueChapters > 0} warn>{T('到期 {n} 章', { n: r.dueChapters })}</ChipWhen>
              </li>
            )}
          </For>
        </ul>
      </Show>
    </>
  ),
  'plan-ensure': (c) => (
    <>
      <Head
        icon="calendar"
        title={c.status === 'unchanged' ? T('计划已是最新，什么都没改') : c.status === 'created' ? T('计划建好了') : T('计划已重排')}
      >
        <Chip>v{c.version}</Chip>
        <ChipWhen when={c.phase}>{phaseLabel(c.phase)}</ChipWhen>
      </Head>
      <div class="chips">
        <Chip>{T('新增 {n} 张', { n: c.created })}</Chip>
        <ChipWhen when={c.superseded > 0}>{T('替换 {n} 张', { n: c.superseded })}</ChipWhen>
        <ChipWhen when={c.days > 0}>{T('排了 {n} 天', { n: c.days })}</ChipWhen>
        <ChipWhen when={c.dailyMinutes > 0}>{T('每天 ≈{n} 分钟', { n: c.dailyMinutes })}</ChipWhen>
      </div>
      <Note>{T('重复调用不会产生重复任务 — 需要按新情况重排时说「重排计划」')}</Note>
    </>
  ),
  progress: (c) => (
    <>
      <Head icon="trend" title={T('学习进度')} />
      <Meter label={T('覆盖度')} value={c.coverage} hint={T('学过的章节占比')} />
      <Meter label={T('掌握度')} value={c.mastery} hint={T('考一道标准题答对的概率')} />
      <Meter label={T('记忆保持')} value={c.stability} hint={T('此刻还记得住的概率')} />
    </>
  ),
  'web-doc': (c) => {
    const read = c.urls.filter((u) => !u.error && u.chars > 0).length;
    const vias = [...new Set(c.urls.map((u) => u.via).filter(Boolean))];
    return (
      <>
        <Head icon="file" title={c.responseId ? T('读取页面') : T('抓取失败')}>
          <Chip>{T('{n} 个页面', { n: read })}</Chip>
          <For each={vias}>{(v) => <Chip>{v}</Chip>}</For>
        </Head>
        <ul class="rows">
          <For each={c.urls}>
            {(u) => (
              <li>
                <SafeLink url={u.url}>{u.title || u.host || u.url}</SafeLink>
                <span class="muted small">{u.host}</span>
                <MutedWhen when={u.status > 0} small>HTTP {u.status}</MutedWhen>
                <MutedWhen when={u.chars > 0} small>{T('{n} 字', { n: u.chars })}</MutedWhen>
                <Show when={u.error}>
                  <span class="warn">{u.error}</span>
                </Show>
                <Show when={u.excerpt}>
                  <div class="muted small">{u.excerpt}</div>
                </Show>
              </li>
            )}
          </For>
        </ul>
        <Note>
          {c.responseId
            ? T('全文已存入本次会话（{id}）· 需要时让我翻页或查找原句', { id: c.responseId })
            : T('没有取到可读文本，所以没有存下任何内容 —— 检查链接，或换一个来源。')}
        </Note>
      </>
    );
  },
  'web-content': (c) => {
    const host = hostOf(c.url);
    const to = c.offset + [...c.content].length;
    return (
      <>
        <Head icon={c.passages.length > 0 ? 'search' : 'file'} title={c.passages.length > 0 ? T('原文命中') : T('原文片段')}>
          <Chip>
            {c.passages.length > 0
              ? T('{n} 处', { n: c.totalMatches || c.passages.length })
              : T('第 {from}–{to} / {total} 字', { from: c.offset + 1, to, total: c.total })}
          </Chip>
        </Head>
        <div class="muted">
          {c.url ? <SafeLink url={c.url}>{c.query || c.title || c.url}</SafeLink> : c.query || c.title} {host}
        </div>
        <For each={c.passages}>
          {(p) => (
            <div class="passage">
              <b>{p.match}</b> <span class="muted small">{T('第 {n} 字起', { n: p.offset })}</span>
              <div>{p.text}</div>
            </div>
          )}
        </For>
        <Show when={c.truncated}>
          <Note>{T('只显示了前 {n} 处；换个更具体的词，或让我翻页读上下文。', { n: c.passages.length })}</Note>
        </Show>
        <Show when={c.content}>
          <pre class="excerpt">{c.content}</pre>
          <Show when={c.nextOffset > 0}>
            <Note>{T('还有 {n} 字未显示 · 可以让我继续翻页', { n: Math.max(0, c.total - c.nextOffset) })}</Note>
          </Show>
        </Show>
      </>
    );
  },
  'source-check': (c) => (
    <>
      <Head icon="search" title={T('来源核对')}>
        <Chip warn={c.status === 'missing-evidence'}>{c.status === 'missing-evidence' ? T('未取到证据') : T('待核对')}</Chip>
        <Chip>{T('{n} 个来源', { n: c.sources.length })}</Chip>
        <Chip>{T('{n} 段证据', { n: c.passages.length })}</Chip>
        <ChipWhen when={c.omittedSources > 0}>{T('另有 {n} 个来源未列出', { n: c.omittedSources })}</ChipWhen>
      </Head>
      <div class="muted">
        {c.status === 'missing-evidence'
          ? T('没有检索到相关材料 —— 这是未核对，不是被推翻')
          : T('证据已列出，工具不下结论：请自行对照原文')}
      </div>
      <Show when={c.claim}>
        <div class="card__group">{T('待核对的说法')}</div>
        <blockquote>{c.claim}</blockquote>
      </Show>
      <ul class="rows">
        <For each={c.sources}>
          {(s) => (
            <li>
              <span class="muted">#{s.rank}</span> <SafeLink url={s.url}>{s.title || s.url}</SafeLink>
              <span class="muted small">{s.domain || hostOf(s.url)}</span>
              <Chip>{QUALITY[s.quality] ? T(QUALITY[s.quality]) : T('未知来源')}</Chip>
              <span class="muted small">{s.fetched ? T('已读原文') : T('仅摘要')}</span>
              <Show when={s.error}>
                <span class="warn">{s.error}</span>
              </Show>
            </li>
          )}
        </For>
      </ul>
      <For each={c.passages}>
        {(p) => (
          <div class="passage">
            <span class="muted">#{p.sourceRank}</span> <Chip>{p.origin === 'page' ? T('原文') : T('引擎转述·非引文')}</Chip>
            <ChipWhen when={p.truncated}>{T('已截断')}</ChipWhen>
            <div>{p.text}</div>
          </div>
        )}
      </For>
    </>
  ),
  'class-code': (c) => (
    <>
      <Head
        icon={c.heading === 'reset' ? 'repeat' : 'school'}
        title={c.heading === 'created' ? T('班级创建成功') : c.heading === 'reset' ? T('班级密码已重置') : T('我的班级')}
      >
        <ChipWhen when={c.classes.length > 1}>{T('共 {n} 个', { n: c.classes.length })}</ChipWhen>
      </Head>
      <ul class="rows">
        <For each={c.classes}>{(k) => <ClassCodeRow name={k.name} classType={k.classType} code={k.inviteCode} />}</For>
      </ul>
      <Show when={c.heading === 'created'}>
        <Note>{T('把密码发给学生，学生在聊天里说「加入班级 <密码>」即可入班')}</Note>
      </Show>
      <Show when={c.heading === 'reset'}>
        <Note>{T('旧密码立即失效 — 请把新密码发给学生')}</Note>
      </Show>
    </>
  ),
  'class-summary': (c) => (
    <>
      <Head icon="school" title={T('班级') + ' ' + c.className}>
        <Chip>{T('学生 {n} 人', { n: c.totalStudents })}</Chip>
        <Chip>{T('近 7 天活跃 {n} 人', { n: c.activeStudents })}</Chip>
        <Chip warn={c.atRiskCount > 0}>{T('需关注 {n} 人', { n: c.atRiskCount })}</Chip>
      </Head>
      <Meter label={T('平均掌握度')} value={c.avgMastery} />
      <Meter label={T('平均覆盖度')} value={c.avgCoverage} />
      <Meter label={T('平均正确率')} value={c.avgAccuracy} />
      <Note>{T('累计作答 {total} 次 · 近 7 天 {weekly} 次', { total: c.totalAttempts, weekly: c.weeklyAttempts })}</Note>
    </>
  ),
  'class-students': (c) => {
    const flagged = c.list.filter((s) => s.riskReasons.length > 0);
    return (
      <>
        <Head icon="people" title={T('学生表现')}>
          <Chip>{T('共 {n} 人', { n: c.total })}</Chip>
          <ChipWhen when={c.list.length < c.total}>{T('这里显示 {n} 条', { n: c.list.length })}</ChipWhen>
        </Head>
        <ul class="rows">
          <For each={c.list}>
            {(s) => (
              <li>
                <b>{s.name}</b>
                <ChipWhen when={s.isAtRisk} warn>{T('需关注')}</ChipWhen>
                <span class="muted">{T('掌握 {n}%', { n: Math.round(s.masteryLevel) })}</span>
                <span class="muted">{T('覆盖 {n}%', { n: Math.round(s.coverageLevel) })}</span>
                <span class="muted">{T('正确 {n}%', { n: Math.round(s.accuracyRate) })}</span>
                <span class="muted">{T('作答 {total} · 本周 {weekly}', { total: s.totalAttempts, weekly: s.weeklyAttempts })}</span>
              </li>
            )}
          </For>
        </ul>
        <Show when={flagged.length > 0}>
          <div class="card__group">{T('关注原因')}</div>
          <ul class="rows">
            <For each={flagged}>
              {(s) => (
                <li>
                  <b>{s.name}</b> {s.riskReasons.join('；')}
                </li>
              )}
            </For>
          </ul>
        </Show>
      </>
    );
  },
  'class-heatmap': (c) => {
    const students = c.students.slice(0, HEATMAP_STUDENTS);
    const chapters = [...c.chapters].sort((a, b) => a.avgMastery - b.avgMastery).slice(0, HEATMAP_CHAPTERS);
    const shade = (m: number) => (m >= 80 ? 10 : m >= 60 ? 28 : m >= 40 ? 52 : 78);
    return (
      <>
        <Head icon="fire" title={T('章节 × 学生')}>
          <Chip>{T('共 {n} 章', { n: c.chapters.length })}</Chip>
          <Chip>{T('{n} 名学生', { n: c.students.length })}</Chip>
          <ChipWhen when={chapters.length < c.chapters.length}>{T('这里显示最弱的 {n} 章', { n: chapters.length })}</ChipWhen>
          <ChipWhen when={students.length < c.students.length}>{T('前 {n} 名学生', { n: students.length })}</ChipWhen>
        </Head>
        <table class="heatmap">
          <thead>
            <tr>
              <th>{T('章节 / 学生')}</th>
              <For each={students}>{(s) => <th title={s.userName}>{[...s.userName].slice(0, 4).join('')}</th>}</For>
            </tr>
          </thead>
          <tbody>
            <For each={chapters}>
              {(ch) => (
                <tr title={T('{name} · 平均 {pct}%', { name: ch.name, pct: Math.round(ch.avgMastery) })}>
                  <th>{ch.name}</th>
                  <For each={students}>
                    {(s) => {
                      const cell = ch.cells.get(s.userId);
                      return cell?.isCovered ? (
                        <td
                          style={{ background: `color-mix(in srgb, var(--accent) ${shade(cell.masteryLevel)}%, var(--panel))` }}
                          title={`${Math.round(cell.masteryLevel)}%`}
                        >
                          {Math.round(cell.masteryLevel)}
                        </td>
                      ) : (
                        <td class="empty" title={T('未覆盖')} />
                      );
                    }}
                  </For>
                </tr>
              )}
            </For>
          </tbody>
        </table>
        <Note>{T('越深的格子表示掌握度越低（未覆盖的格子是空的）')}</Note>
      </>
    );
  },
  'class-trends': (c) => {
    const total = c.days.reduce((n, d) => n + d.totalAttempts, 0);
    const correct = c.days.reduce((n, d) => n + d.correctAttempts, 0);
    const top = Math.max(1, ...c.days.map((d) => d.totalAttempts));
    return (
      <>
        <Head icon="trend" title={T('作答趋势')}>
          <Chip>{T('{n} 天', { n: c.days.length })}</Chip>
          <Chip>{T('共 {n} 次作答', { n: total })}</Chip>
          <ChipWhen when={total > 0}>{T('正确率 {n}%', { n: Math.round((correct / total) * 100) })}</ChipWhen>
        </Head>
        <div class="trend" role="img" aria-label={T('作答趋势：{n} 天，共 {total} 次', { n: c.days.length, total })}>
          <For each={c.days}>
            {(d) => (
              <div class="trend__day" title={`${d.date} · ${d.correctAttempts}/${d.totalAttempts}`}>
                <div class="trend__bar" style={{ height: `${(d.totalAttempts / top) * 100}%` }}>
                  <div class="trend__wrong" style={{ flex: d.totalAttempts - d.correctAttempts }} title={T('未答对')} />
                  <div class="trend__right" style={{ flex: d.correctAttempts }} title={pick('正确', 'correct')} />
                </div>
                <div class="muted small">{d.date.slice(5)}</div>
              </div>
            )}
          </For>
        </div>
      </>
    );
  },
  'class-warning': (c) => (
    <>
      <Head icon="warning" title={T('需要关注的学生')}>
        <Chip>{T('{n} 人', { n: c.list.length })}</Chip>
      </Head>
      <Show when={c.list.length > 0} fallback={<div>{T('现在没有被标记的学生 —— 这是结论，不是空数据。')}</div>}>
        <ul class="rows">
          <For each={c.list}>
            {(s) => (
              <li>
                <b>{s.userName || `#${s.userId}`}</b>
                <Chip warn={s.severity === 'high'}>{label(SEVERITY, s.severity)}</Chip>
                <span class="muted">{s.reasons.join('；')}</span>
              </li>
            )}
          </For>
        </ul>
      </Show>
    </>
  ),
  'student-attempts': (c) => (
    <>
      <Head icon="note" title={T('作答记录')}>
        <Chip>{T('共 {n} 条', { n: c.total })}</Chip>
        <ChipWhen when={c.list.length < c.total}>{T('这里显示 {n} 条', { n: c.list.length })}</ChipWhen>
      </Head>
      <ul class="rows">
        <For each={c.list}>
          {(a) => (
            <li class={`verdict--${a.verdict}`}>
              <span>{T('题目 {id}', { id: a.questionId })}</span>
              <VerdictText verdict={a.verdict} />
              <span class="muted">{T('{score}/{total} 分', { score: a.score, total: a.maxScore })}</span>
              <span class="muted">{T('章节 {id}', { id: a.chapterId })}</span>
              <span class="muted">{a.attemptedAt}</span>
            </li>
          )}
        </For>
      </ul>
    </>
  ),
  done: (c) => (
    <>
      <Head icon="check" title={T('完成')} />
      <Show when={c.command}>
        <div class="muted">
          {T('命令：')}
          <code>{c.command}</code>
        </div>
      </Show>
      <Markdown text={c.result} />
    </>
  ),
};

function ClassCodeRow(props: { name: string; classType: number; code: string }) {
  const [status, setStatus] = createSignal('');
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(props.code);
      setStatus(T('已复制'));
    } catch (e) {
      setStatus(T('复制失败：') + (e instanceof Error ? e.message : String(e)));
    }
  };
  return (
    <li>
      <b>{props.name || T('（未命名班级）')}</b>
      <ChipWhen when={props.classType !== 0}>{props.classType === 1 ? T('教学班') : T('行政班')}</ChipWhen>
      <code class="invite">{props.code}</code>
      <button class="btn btn--small" onClick={() => void copy()}>
        {T('复制密码')}
      </button>
      <span class="muted small">{status()}</span>
    </li>
  );
}

// An answer as cards show it: empty, true and false spelled out, a JSON list
// joined.
export function formatAnswer(answer: unknown): string {
  let value = answer;
  if (typeof value === 'string' && value.trim().startsWith('[')) {
    try {
      value = JSON.parse(value);
    } catch {
      /* shown as written */
    }
  }
  if (Array.isArray(value)) return value.length === 0 ? T('（无答案）') : joinAnswers(value);
  const text = typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value);
  if (text.trim() === '') return T('（无答案）');
  if (text === 'true') return T('正确');
  if (text === 'false') return T('错误');
  return text;
}

export function CardView(props: { card: Card; onAction: Emit }) {
  const view = views[props.card.kind] as (c: Card, emit: Emit) => JSX.Element;
  return (
    <div class={`card card--${props.card.kind}`} data-card={props.card.kind}>
      {view(props.card, props.onAction)}
    </div>
  );
}
