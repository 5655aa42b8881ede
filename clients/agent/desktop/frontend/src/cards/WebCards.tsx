// The web cards: a search, the pages read, a passage of a stored page and a
// source check.
import { For, Show } from 'solid-js';
import { T } from '../i18n/lang';
import { type CardViews, Chip, ChipWhen, Head, MutedWhen, Note, SafeLink } from './CardParts';
import { hostOf } from './read';

const QUALITY: Record<string, string> = {
  exam_board: '考试局',
  official: '官方',
  academic: '学术',
  reference: '参考',
  news: '新闻',
  community: '社区',
};

export const webViews: CardViews<'web-search' | 'web-doc' | 'web-content' | 'source-check'> = {
  'web-search': (c) => (
    <>
      <Head icon="globe" title={T('联网搜索')}>
        <Chip>{T('{n} 个来源', { n: c.sources.length })}</Chip>
        <ChipWhen when={c.omittedSources > 0} warn>{T('另有 {n} 条未显示', { n: c.omittedSources })}</ChipWhen>
      </Head>
      <Show when={c.query}>
        <div class="muted">“{c.query}”</div>
      </Show>
      <ol class="sources">
        <For each={c.sources}>
          {(s) => (
            <li>
              <SafeLink url={s.url}>{s.title}</SafeLink> <span class="muted small">{hostOf(s.url)}</span>
            </li>
          )}
        </For>
      </ol>
    </>
  ),
  'web-doc': (c) => {
    const read = c.urls.filter((u) => !u.error && u.chars > 0).length;
    const vias = [...new Set(c.urls.map((u) => u.via).filter(Boolean))];
    return (
      <>
        <Head icon="file" title={c.responseId ? T('读取页面') : T('抓取失败')}>
          <Chip>{T('{n} 个页面', { n: read })}</Chip>
          <For each={vias}>{(v) => <Chip>{v}</Chip>}</For>
        </Head>
        <ul class="rows">
          <For each={c.urls}>
            {(u) => (
              <li>
                <SafeLink url={u.url}>{u.title || u.host || u.url}</SafeLink>
                <span class="muted small">{u.host}</span>
                <MutedWhen when={u.status > 0} small>HTTP {u.status}</MutedWhen>
                <MutedWhen when={u.chars > 0} small>{T('{n} 字', { n: u.chars })}</MutedWhen>
                <Show when={u.error}>
                  <span class="warn">{u.error}</span>
                </Show>
                <Show when={u.excerpt}>
                  <div class="muted small">{u.excerpt}</div>
                </Show>
              </li>
            )}
          </For>
        </ul>
        <Note>
          {c.responseId
            ? T('全文已存入本次会话（{id}）· 需要时让我翻页或查找原句', { id: c.responseId })
            : T('没有取到可读文本，所以没有存下任何内容 —— 检查链接，或换一个来源。')}
        </Note>
      </>
    );
  },
  'web-content': (c) => {
    const host = hostOf(c.url);
    const to = c.offset + [...c.content].length;
    return (
      <>
        <Head icon={c.passages.length > 0 ? 'search' : 'file'} title={c.passages.length > 0 ? T('原文命中') : T('原文片段')}>
          <Chip>
            {c.passages.length > 0
              ? T('{n} 处', { n: c.totalMatches || c.passages.length })
              : T('第 {from}–{to} / {total} 字', { from: c.offset + 1, to, total: c.total })}
          </Chip>
        </Head>
        <div class="muted">
          {c.url ? <SafeLink url={c.url}>{c.query || c.title || c.url}</SafeLink> : c.query || c.title} {host}
        </div>
        <For each={c.passages}>
          {(p) => (
            <div class="passage">
              <b>{p.match}</b> <span class="muted small">{T('第 {n} 字起', { n: p.offset })}</span>
              <div>{p.text}</div>
            </div>
          )}
        </For>
        <Show when={c.truncated}>
          <Note>{T('只显示了前 {n} 处；换个更具体的词，或让我翻页读上下文。', { n: c.passages.length })}</Note>
        </Show>
        <Show when={c.content}>
          <pre class="excerpt">{c.content}</pre>
          <Show when={c.nextOffset > 0}>
            <Note>{T('还有 {n} 字未显示 · 可以让我继续翻页', { n: Math.max(0, c.total - c.nextOffset) })}</Note>
          </Show>
        </Show>
      </>
    );
  },
  'source-check': (c) => (
    <>
      <Head icon="search" title={T('来源核对')}>
        <Chip warn={c.status === 'missing-evidence'}>{c.status === 'missing-evidence' ? T('未取到证据') : T('待核对')}</Chip>
        <Chip>{T('{n} 个来源', { n: c.sources.length })}</Chip>
        <Chip>{T('{n} 段证据', { n: c.passages.length })}</Chip>
        <ChipWhen when={c.omittedSources > 0}>{T('另有 {n} 个来源未列出', { n: c.omittedSources })}</ChipWhen>
      </Head>
      <div class="muted">
        {c.status === 'missing-evidence'
          ? T('没有检索到相关材料 —— 这是未核对，不是被推翻')
          : T('证据已列出，工具不下结论：请自行对照原文')}
      </div>
      <Show when={c.claim}>
        <div class="card__group">{T('待核对的说法')}</div>
        <blockquote>{c.claim}</blockquote>
      </Show>
      <ul class="rows">
        <For each={c.sources}>
          {(s) => (
            <li>
              <span class="muted">#{s.rank}</span> <SafeLink url={s.url}>{s.title || s.url}</SafeLink>
              <span class="muted small">{s.domain || hostOf(s.url)}</span>
              <Chip>{QUALITY[s.quality] ? T(QUALITY[s.quality]) : T('未知来源')}</Chip>
              <span class="muted small">{s.fetched ? T('已读原文') : T('仅摘要')}</span>
              <Show when={s.error}>
                <span class="warn">{s.error}</span>
              </Show>
            </li>
          )}
        </For>
      </ul>
      <For each={c.passages}>
        {(p) => (
          <div class="passage">
            <span class="muted">#{p.sourceRank}</span> <Chip>{p.origin === 'page' ? T('原文') : T('引擎转述·非引文')}</Chip>
            <ChipWhen when={p.truncated}>{T('已截断')}</ChipWhen>
            <div>{p.text}</div>
          </div>
        )}
      </For>
    </>
  ),
};
