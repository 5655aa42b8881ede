// The card of a note the agent wrote or changed.
import { T } from '../i18n/lang';
import { Action, type CardViews, Chip, ChipWhen, Head } from './CardParts';

export const noteViews: CardViews<'note'> = {
  note: (c, emit) => (
    <>
      <Head icon="note" title={c.title}>
        <Chip>{c.action === 'updated' ? T('已更新笔记') : T('已创建笔记')}</Chip>
        <ChipWhen when={c.mode}>{c.mode === 'note' ? T('笔记模式') : c.mode === 'slide' ? T('幻灯模式') : T('笔记 + 幻灯')}</ChipWhen>
        <ChipWhen when={c.chars > 0}>{T('{n} 字符', { n: c.chars })}</ChipWhen>
      </Head>
      <div class="muted">{[c.syllabusName, c.chapterName].filter(Boolean).join(' / ')}</div>
      <Action onClick={() => emit({ kind: 'open-note', id: c.id, title: c.title })}>{T('打开笔记')}</Action>
    </>
  ),
};
