import type { FollowupWindowState, PageState } from '../boot/page';
import type { CardAction } from '../cards/model';
export function FollowupWindow(props: { page: PageState; state: FollowupWindowState; scale: number; onAction(a: CardAction): void }) {
  return <div class="followup" data-testid="followup" data-id={props.state.id} />;
}
