// The cards of questions and practice: a question, a list of them, their
// answers, a quick drill or a paper to answer, and the marking that comes back.
import { For, Show } from 'solid-js';
import { T } from '../i18n/lang';
import { Action, type CardViews, Chip, ChipWhen, Head, Labeled, Markdown, MutedWhen, Note, VerdictText } from './CardParts';
import { joinAnswers, typeLabel } from './model';

export const questionViews: CardViews<
  'practice' | 'question' | 'question-list' | 'answers' | 'paper' | 'paper-grade' | 'drill-result'
> = {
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
};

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
