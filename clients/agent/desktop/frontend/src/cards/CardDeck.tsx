// The vocabulary card deck: one card at a time, flipped between the word and
// its meaning. Flipping stays on this computer.
import { createSignal, Show } from 'solid-js';
import { T } from '../i18n/lang';
import { safeImageSrc } from '../render/sanitize';
import type { VocabCard } from './model';

export function CardDeck(props: { cards: VocabCard[]; onPosition?: (i: number) => void; panel?: boolean }) {
  const [index, setIndex] = createSignal(0);
  const [flipped, setFlipped] = createSignal(false);
  const card = () => props.cards[index()];
  const move = (by: number) => {
    const next = Math.max(0, Math.min(props.cards.length - 1, index() + by));
    setIndex(next);
    setFlipped(false);
    props.onPosition?.(next);
  };
  return (
    <Show when={props.cards.length > 0} fallback={<div class="muted">{T('这批词卡已经全部复习完了。')}</div>}>
      <div class="deck" classList={{ 'deck--panel': !!props.panel }}>
        <button
          class="deck__card"
          data-testid="deck-card"
          aria-label={T('点击切换单词和释义')}
          onClick={() => setFlipped(!flipped())}
        >
          <Show
            when={flipped()}
            fallback={
              <>
                <div class="deck__word">{card().word}</div>
                <div class="chips">
                  <Show when={card().isNew}>
                    <span class="chip">{T('新词')}</span>
                  </Show>
                  <Show when={card().isDue}>
                    <span class="chip chip--warn">{T('到期')}</span>
                  </Show>
                </div>
                <div class="muted small">{T('点击看释义')}</div>
              </>
            }
          >
            <div class="deck__meaning">{card().meaning}</div>
            <Show when={card().example}>
              <div class="deck__example">{card().example}</div>
            </Show>
            <Show when={safeImageSrc(card().image)}>{(src) => <img class="deck__image" src={src()} alt="" />}</Show>
            <div class="muted small">{T('点击回到单词')}</div>
          </Show>
        </button>
        <div class="deck__nav">
          <button class="btn btn--small" disabled={index() === 0} onClick={() => move(-1)}>
            {T('上一张')}
          </button>
          <button class="btn btn--small" onClick={() => setFlipped(!flipped())}>
            {flipped() ? T('看单词') : T('看释义')}
          </button>
          <button class="btn btn--small" disabled={index() >= props.cards.length - 1} onClick={() => move(1)}>
            {T('下一张')}
          </button>
        </div>
      </div>
    </Show>
  );
}
