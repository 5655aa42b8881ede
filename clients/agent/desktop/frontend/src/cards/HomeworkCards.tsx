// The homework cards: one marked homework with its pages, and the list of
// submissions.
import { For, Show } from 'solid-js';
import { T } from '../i18n/lang';
import { safeImageSrc } from '../render/sanitize';
import { Icon } from '../ui/icons';
import { type CardViews, Chip, ChipWhen, Head, Labeled, Markdown, MutedWhen, Note, SafeLink, VerdictText } from './CardParts';

export const homeworkViews: CardViews<'homework' | 'homework-list'> = {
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
};
