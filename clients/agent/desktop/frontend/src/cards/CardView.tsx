// A tool card: the view of its family, in the card's frame.
import type { JSX } from 'solid-js';
import type { CardViews, Emit } from './CardParts';
import { classViews } from './ClassCards';
import { doneViews } from './DoneCard';
import { homeworkViews } from './HomeworkCards';
import type { Card } from './model';
import { noteViews } from './NoteCard';
import { questionViews } from './QuestionCards';
import { studyViews } from './StudyCards';
import { vocabViews } from './VocabCards';
import { webViews } from './WebCards';

const views: CardViews<Card['kind']> = {
  ...studyViews,
  ...questionViews,
  ...vocabViews,
  ...webViews,
  ...homeworkViews,
  ...classViews,
  ...noteViews,
  ...doneViews,
};

export function CardView(props: { card: Card; onAction: Emit }) {
  const view = views[props.card.kind] as (c: Card, emit: Emit) => JSX.Element;
  return (
    <div class={`card card--${props.card.kind}`} data-card={props.card.kind}>
      {view(props.card, props.onAction)}
    </div>
  );
}
