// The teacher's class cards: class codes, the class analytics views and one
// student's answers.
import { createSignal, For, Show } from 'solid-js';
import { pick, T } from '../i18n/lang';
import { type CardViews, Chip, ChipWhen, Head, label, Meter, Note, VerdictText } from './CardParts';
import { HEATMAP_CHAPTERS, HEATMAP_STUDENTS } from './model';

const SEVERITY: Record<string, string> = { high: '高', medium: '中', low: '低' };

export const classViews: CardViews<
  'class-code' | 'class-summary' | 'class-students' | 'class-heatmap' | 'class-trends' | 'class-warning' | 'student-attempts'
> = {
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
