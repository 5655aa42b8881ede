import type { PageState } from '../boot/page';
export interface TranslateAnchor {
  text: string;
  barLeft: number;
  barTop: number;
  scrollTop: number;
}
export function TranslatePopover(props: {
  page: PageState;
  anchor: TranslateAnchor;
  area: () => HTMLElement;
  transcript: () => HTMLElement | undefined;
  onClose(): void;
}) {
  return <div class="translate" data-testid="translate">{props.anchor.text}</div>;
}
