// What the side panel shows, and which card action opens it: apart from the
// panel itself, which the page loads only when a panel first opens.
import type { CardAction, PaperQuestion, PracticeQuestion, VocabCardsModel } from '../cards/model';
import type { SubmitSpec } from './sheets';

export type PanelState =
  | { kind: 'questions'; title: string; drillId: number; questions: PracticeQuestion[]; submit?: SubmitSpec; paged: boolean }
  | { kind: 'paper'; title: string; assignmentId: number; questions: PaperQuestion[] }
  | { kind: 'doc'; title: string; questionIds: number[] }
  | { kind: 'vocab'; model: VocabCardsModel }
  | { kind: 'note'; id: string };

// The panel a card action opens, if it opens one.
export function panelFor(action: CardAction): PanelState | null {
  switch (action.kind) {
    case 'open-questions':
      return { kind: 'questions', title: action.title, drillId: action.drillId, questions: action.questions, paged: false };
    case 'open-vocab-check':
      return {
        kind: 'questions',
        title: action.title,
        drillId: action.checkId,
        questions: action.questions,
        submit: { tool: 'vocabulary_check_submit', idKey: 'checkId' },
        paged: true,
      };
    case 'open-paper':
      return { kind: 'paper', title: action.title, assignmentId: action.assignmentId, questions: action.questions };
    case 'open-doc':
      return { kind: 'doc', title: action.title, questionIds: [action.questionId] };
    case 'open-docs':
      return { kind: 'doc', title: action.title, questionIds: action.questionIds };
    case 'open-vocab':
      return { kind: 'vocab', model: action.model };
    case 'open-note':
      return { kind: 'note', id: action.id };
    default:
      return null;
  }
}
