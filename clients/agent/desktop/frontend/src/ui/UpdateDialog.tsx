import type { PageState } from '../boot/page';
import type { UpdateInfo } from '../host/records';
import { T } from '../i18n/lang';
export function UpdateDialog(props: { page: PageState; offer: UpdateInfo }) {
  return (
    <div class="dialog" role="dialog" data-testid="update-dialog">
      <button data-testid="update-later" onClick={() => props.page.updates.later(props.offer.latestVersion)}>
        {T('稍后')}
      </button>
      <button data-testid="update-skip" onClick={() => props.page.updates.skip(props.offer.latestVersion)}>
        {T('跳过这个版本')}
      </button>
    </div>
  );
}
