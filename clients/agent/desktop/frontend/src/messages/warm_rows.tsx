// The first conversation opened after start-up runs code that nothing ran
// before: reading the host's page into rows, the state update, the rows'
// views with their Markdown. Run once while the page is idle, on a small
// conversation of its own in an element that is never shown, that code is
// compiled before the user's first open, as the Markdown's parser is
// (warmMarkdown). Nothing is kept and nothing is counted.
import { For } from 'solid-js';
import { render } from 'solid-js/web';
import { daySeparator, timeOfDay } from '../i18n/lang';
import { markdownStats } from '../render/markdown';
import { historyRows } from '../store/history_rows';
import { SessionReducer } from '../store/reducer';
import { emptySession } from '../store/types';
import { rowMarks } from '../ui/layout';
import { MessageRow } from './MessageRow';

const AT = '2026-01-05T09:30:00+08:00';
const WARM_MESSAGES = [
  { role: 'user', content: '什么是导数？', created_at: AT },
  {
    role: 'assistant',
    content: '## 导数\n\n- **定义**：变化率的极限\n- 二\n\n| 函数 | 导数 |\n|---|---|\n| x | 1 |\n\n```js\nlet y = 2;\n```\n\n> 例',
    created_at: AT,
  },
];

export function warmRows(): void {
  const { parses, ms } = markdownStats;
  const rows = historyRows(WARM_MESSAGES, 1);
  const state = SessionReducer(emptySession(''), { type: 'load/rows', rows, title: '', head: true });
  const marks = rowMarks(state.messages);
  const unseen = document.createElement('div');
  const noop = () => {};
  const noAnswer = () => Promise.resolve();
  const dispose = render(
    () => (
      <For each={state.messages}>
        {(row) => (
          <MessageRow
            row={row}
            day={marks.get(row.id)?.newDay ? daySeparator(row.at) : undefined}
            time={marks.get(row.id)?.timeLine ? timeOfDay(row.at) : undefined}
            formulasAfterPaint
            onAnswer={noAnswer}
            onAction={noop}
          />
        )}
      </For>
    ),
    unseen,
  );
  dispose();
  Object.assign(markdownStats, { parses, ms });
}
