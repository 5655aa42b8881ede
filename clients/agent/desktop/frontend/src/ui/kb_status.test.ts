import { describe, expect, it } from 'vitest';
import { DICTIONARY } from '../i18n/dictionary';
import { KB_STATUSES, kbStatus } from './kb_status';

describe('knowledge base status names', () => {
  const cases: [unknown, string, boolean][] = [
    ['', '等待处理', false],
    ['parsing', '解析中', false],
    ['chunked', '分段中', false],
    ['embedding', '向量化中', false],
    ['indexing', '建索引中', false],
    ['indexed', '已索引', false],
    ['error', '失败', true],
    ['failed', '处理中', false],
    [null, '等待处理', false],
  ];
  it.each(cases)('%j is %s', (status, label, failed) => expect(kbStatus(status)).toEqual({ label, failed }));

  it('every status has an English name', () => {
    for (const s of [...KB_STATUSES, 'unknown']) expect(DICTIONARY[kbStatus(s).label], s).toBeTruthy();
  });
});
