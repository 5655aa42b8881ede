// The study coach's cards: the task stream, a finished task, a nudge, the plan,
// progress and the score forecast.
import { For, Show } from 'solid-js';
import { T } from '../i18n/lang';
import { Icon, type IconName } from '../ui/icons';
import { Action, type CardViews, Chip, ChipWhen, clamp, type Emit, Head, label, Meter, MutedWhen, Note } from './CardParts';
import type { TaskItem } from './model';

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

export const taskTypeLabel = (type: string) => (type ? label(DAY_TYPES, type) : T('任务'));
export const phaseLabel = (phase: string) => label(PHASES, phase);

const pct1 = (n: number) => (Math.round(n * 10) / 10).toFixed(1);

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

export const studyViews: CardViews<
  'task-list' | 'completion' | 'nudge' | 'plan' | 'plan-ensure' | 'progress' | 'forecast'
> = {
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
};
