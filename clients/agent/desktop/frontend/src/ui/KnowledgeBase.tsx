// The knowledge base over the main view: the imported documents with a name
// search and a type filter, one document's detail, deleting, and importing
// files chosen in the open-file dialog.
import { createEffect, createSignal, For, on, onCleanup, onMount, Show } from 'solid-js';
import type { PageState } from '../boot/page';
import { stackKey } from '../boot/stack';
import { AgentService } from '../host/bindings.gen';
import type { KnowledgeDocument } from '../host/records';
import { errorText } from '../host/transport';
import { storedTime, T } from '../i18n/lang';
import { confirmText } from './confirm';
import { kbStatus } from './kb_status';
import { lastPathElement } from './layout';

export const KB_TYPES: { value: string; label: string }[] = [
  { value: '', label: '全部类型' },
  { value: 'textbook', label: '教材' },
  { value: 'syllabus', label: '考纲' },
  { value: 'notes', label: '笔记' },
  { value: 'past_paper', label: '试卷' },
  { value: 'lecture', label: '课件' },
  { value: 'generic', label: '其他' },
];

export const KB_PICK_OPTIONS = {
  title: '选择要导入的知识库文档',
  multiple: true,
  directories: false,
  filters: [
    {
      name: '文档',
      pattern: '*.pdf;*.md;*.txt;*.docx;*.doc;*.xlsx;*.xls;*.pptx;*.ppt;*.odt;*.ods;*.odp;*.rtf;*.epub;*.csv;*.html;*.htm',
    },
    { name: '所有文件', pattern: '*' },
  ],
};

export function KnowledgeBase(props: { page: PageState; onClose(): void }) {
  const page = props.page;
  const [search, setSearch] = createSignal('');
  const [type, setType] = createSignal('');
  const [docs, setDocs] = createSignal<KnowledgeDocument[]>([]);
  const [loadError, setLoadError] = createSignal('');
  const [note, setNote] = createSignal('');
  const [importing, setImporting] = createSignal(false);
  const [selected, setSelected] = createSignal<string | null>(null);
  const [deleteError, setDeleteError] = createSignal('');

  let generation = 0;
  const reload = async () => {
    const mine = ++generation;
    try {
      const list = await AgentService.ListKnowledgeDocuments(type(), search());
      if (mine !== generation) return;
      setDocs(Array.isArray(list) ? list : []);
      setLoadError('');
    } catch (e) {
      if (mine === generation) setLoadError(T('加载失败：{msg}', { msg: errorText(e) }));
    }
  };
  // The knowledge base exists once the agent's start has ended: opened
  // before, the screen says it waits and reads then, and again after each
  // start (a change of model opens the base anew).
  const waiting = () => page.stack.waiting();
  createEffect(
    on([type, search, () => stackKey(page.stack)], ([, , key]) => {
      if (key !== false) void reload();
    }),
  );

  onMount(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') props.onClose();
    };
    document.addEventListener('keydown', onKey);
    onCleanup(() => document.removeEventListener('keydown', onKey));
  });

  const upload = async () => {
    if (!page.transport || importing()) return;
    setNote(T('选择文件…'));
    let paths: string[];
    try {
      paths = await page.transport.runtime.openFileDialog(KB_PICK_OPTIONS);
    } catch (e) {
      setNote(T('上传失败：{msg}', { msg: errorText(e) }));
      return;
    }
    if (paths.length === 0) return void setNote('');
    setImporting(true);
    setNote(T('导入中…'));
    try {
      const docType = type();
      const done = await AgentService.ImportKnowledgeDocuments(
        paths.map((p) => ({ file_path: p, name: lastPathElement(p), doc_type: docType })),
      );
      setNote(T('已导入 {n} 个文档', { n: Array.isArray(done) ? done.length : 0 }));
      await reload();
    } catch (e) {
      setNote(T('上传失败：{msg}', { msg: errorText(e) }));
    } finally {
      setImporting(false);
    }
  };

  const current = () => docs().find((d) => d.id === selected());

  const remove = async (doc: KnowledgeDocument) => {
    if (!confirmText(T('确定删除文档「{name}」吗？', { name: doc.name }))) return;
    try {
      await AgentService.DeleteKnowledgeDocument(doc.id);
      setSelected(null);
      setDeleteError('');
      await reload();
    } catch (e) {
      setDeleteError(T('删除失败：{msg}', { msg: errorText(e) }));
    }
  };

  const statusChip = (status: string) => {
    const name = kbStatus(status);
    return (
      <span class="chip" classList={{ 'chip--warn': name.failed }} data-testid="kb-status">
        {T(name.label)}
      </span>
    );
  };
  const typeName = (docType: string) => {
    const label = KB_TYPES.find((t) => t.value !== '' && t.value === docType)?.label;
    return label ? T(label) : docType || '—';
  };

  return (
    <div class="overlay kb" data-testid="knowledge">
      <header class="kb__head">
        <button class="btn btn--ghost" data-testid="kb-back" onClick={() => props.onClose()}>
          ← {T('返回聊天')}
        </button>
        <span class="kb__title">{T('知识库')}</span>
        <button class="btn btn--primary" data-testid="kb-upload" disabled={importing() || waiting()} onClick={() => void upload()}>
          {importing() ? T('导入中…') : T('上传文档')}
        </button>
      </header>
      <div class="kb__tools">
        <input
          data-testid="kb-search"
          placeholder={T('搜索文件名…')}
          value={search()}
          onInput={(e) => setSearch(e.currentTarget.value)}
        />
        <select data-testid="kb-type" value={type()} onChange={(e) => setType(e.currentTarget.value)}>
          <For each={KB_TYPES}>{(t) => <option value={t.value}>{T(t.label)}</option>}</For>
        </select>
        <span class="muted small" data-testid="kb-note">
          {note()}
        </span>
      </div>
      <div class="kb__body">
        <div class="kb__list" data-testid="kb-list">
          <Show when={loadError()}>
            <div class="error small">{loadError()}</div>
          </Show>
          <Show
            when={docs().length > 0}
            fallback={
              <Show when={!loadError()}>
                <div class="muted" data-testid="kb-empty" aria-busy={waiting()}>
                  {waiting() ? T('知识库启动中…') : T('暂无文档，点击右上角上传')}
                </div>
              </Show>
            }
          >
            <For each={docs()}>
              {(d) => (
                <button class="kb__row" classList={{ active: selected() === d.id }} data-doc-id={d.id} onClick={() => setSelected(d.id)}>
                  <span>{d.name}</span>
                  {statusChip(d.status)}
                </button>
              )}
            </For>
          </Show>
        </div>
        <div class="kb__detail" data-testid="kb-detail">
          <Show when={current()} fallback={<div class="muted">{T('选择左侧文档查看详情')}</div>}>
            {(d) => (
              <>
                <h3>{d().name}</h3>
                <dl class="facts">
                  <dt>{T('类型')}</dt>
                  <dd>{typeName(d().doc_type)}</dd>
                  <dt>{T('状态')}</dt>
                  <dd>{T(kbStatus(d().status).label)}</dd>
                  <dt>{T('分段数')}</dt>
                  <dd>{d().chunk_count}</dd>
                  <dt>{T('原始路径')}</dt>
                  <dd>{d().file_path}</dd>
                  <dt>{T('更新时间')}</dt>
                  <dd>{storedTime(d().updated_at)}</dd>
                </dl>
                <Show when={d().error}>
                  <p class="error">
                    {T('错误：')}
                    {d().error}
                  </p>
                </Show>
                <button class="btn" data-testid="kb-delete" onClick={() => void remove(d())}>
                  {T('删除')}
                </button>
                <Show when={deleteError()}>
                  <p class="error small">{deleteError()}</p>
                </Show>
              </>
            )}
          </Show>
        </div>
      </div>
    </div>
  );
}
