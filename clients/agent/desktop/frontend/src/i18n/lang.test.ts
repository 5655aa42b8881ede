// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { apply, daySeparator, fullTimestamp, normalise, pick, storedTime, T, timeOfDay } from './lang';

afterEach(() => apply('zh'));

describe('normalise and apply', () => {
  const cases: [unknown, 'zh' | 'en', string][] = [
    ['en', 'en', 'en'],
    ['en-GB', 'en', 'en'],
    ['English', 'en', 'en'],
    ['EN', 'en', 'en'],
    ['fr', 'zh', 'zh-CN'],
    ['zh', 'zh', 'zh-CN'],
    ['', 'zh', 'zh-CN'],
    [undefined, 'zh', 'zh-CN'],
    [42, 'zh', 'zh-CN'],
  ];
  it.each(cases)('%j gives %s', (value, lang, attr) => {
    expect(normalise(value)).toBe(lang);
    apply(value);
    expect(document.documentElement.lang).toBe(attr);
  });
});

describe('T and pick', () => {
  const cases: [string, string, Record<string, string | number> | undefined, string][] = [
    ['en', '已导入 {n} 个文档', { n: 3 }, 'Imported 3 document(s)'],
    ['zh', '已导入 {n} 个文档', { n: 3 }, '已导入 3 个文档'],
    ['en', '没有这个词条的文本', undefined, '没有这个词条的文本'],
    ['en', '已导入 {n} 个文档', { other: 1 }, 'Imported {n} document(s)'],
    ['zh', '{a} 和 {b} 和 {a}', { a: 'x' }, 'x 和 {b} 和 x'],
    ['en', '就绪', undefined, 'Ready'],
    ['en', '这一轮失败了：', undefined, 'This round failed: '],
  ];
  it.each(cases)('%s %s', (lang, text, values, want) => {
    apply(lang);
    expect(T(text, values)).toBe(want);
  });

  it('pick chooses by language and fills placeholders', () => {
    expect(pick('第 {n} 题', 'Question {n}', { n: 2 })).toBe('第 2 题');
    apply('en');
    expect(pick('第 {n} 题', 'Question {n}', { n: 2 })).toBe('Question 2');
  });
});

describe('dates', () => {
  const now = new Date(2026, 11, 14, 15, 30).getTime();
  it('today, yesterday, this year and another year', () => {
    expect(daySeparator(new Date(2026, 11, 14, 1, 0).getTime(), now)).toBe('今天');
    expect(daySeparator(new Date(2026, 11, 13, 23, 0).getTime(), now)).toBe('昨天');
    expect(daySeparator(new Date(2026, 2, 5).getTime(), now)).toBe('3月5日');
    expect(daySeparator(new Date(2025, 2, 5).getTime(), now)).toBe('2025年3月5日');
    apply('en');
    expect(daySeparator(new Date(2026, 11, 14, 1, 0).getTime(), now)).toBe('Today');
    expect(daySeparator(new Date(2026, 11, 13).getTime(), now)).toBe('Yesterday');
    expect(daySeparator(new Date(2026, 2, 5).getTime(), now)).toBe('Mar 5');
    expect(daySeparator(new Date(2025, 2, 5).getTime(), now)).toBe('Mar 5, 2025');
  });

  it('times are two-digit hours and minutes', () => {
    expect(timeOfDay(new Date(2026, 0, 1, 7, 5).getTime())).toBe('07:05');
    apply('en');
    expect(timeOfDay(new Date(2026, 0, 1, 17, 5).getTime())).toBe('17:05');
  });
});

describe('storedTime', () => {
  it('shows the host\'s RFC 3339 text in local time, nanoseconds and offsets included', () => {
    const at = Date.UTC(2026, 11, 15, 19, 28, 6, 57);
    expect(storedTime('2026-12-15T19:28:06.057164992Z')).toBe(fullTimestamp(at));
    expect(storedTime('2026-12-16T03:28:06+08:00')).toBe(fullTimestamp(at - 57));
  });

  it('reads as the user\'s wall clock', () => {
    const zone = process.env.TZ;
    process.env.TZ = 'Asia/Shanghai';
    try {
      expect(storedTime('2026-12-15T19:28:06.057164992Z')).toBe('2026年12月16日 03:28');
    } finally {
      if (zone === undefined) delete process.env.TZ;
      else process.env.TZ = zone;
    }
  });

  it('the zero time is a dash and other text stays as written', () => {
    expect(storedTime('0001-01-01T00:00:00Z')).toBe('—');
    expect(storedTime('')).toBe('');
    expect(storedTime(undefined)).toBe('');
    expect(storedTime('yesterday')).toBe('yesterday');
  });
});
