// The vocabulary cards: a batch of flashcards, a vocabulary check to take and
// the archive of a finished session.
import { createSignal, For, Show } from 'solid-js';
import { T } from '../i18n/lang';
import { CardDeck } from './CardDeck';
import { Action, type CardViews, Chip, ChipWhen, Head, MutedWhen, Note } from './CardParts';

export const vocabViews: CardViews<'vocab-cards' | 'vocab-check' | 'vocab-archive'> = {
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
};
