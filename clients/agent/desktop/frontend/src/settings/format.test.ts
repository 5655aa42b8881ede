import { describe, expect, it } from 'vitest';
import { barWidth, buildText, formatSize, progressOf, roleBadge, updateViewAfter, type UpdateView } from './format';

describe('sizes', () => {
  it.each([
    [0, '—'],
    [NaN, '—'],
    [Infinity, '—'],
    [-5, '—'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1_048_575, '1024 KB'],
    [1_048_576, '1.0 MB'],
    [52_428_800, '50.0 MB'],
  ])('%d bytes read %s', (n, text) => expect(formatSize(n)).toBe(text));
});

describe('update progress', () => {
  const idle: UpdateView = { state: 'idle', percent: 0, text: '' };
  it.each([
    [{ phase: 'download', received: 1_048_576, total: 10_485_760, percent: 10 }, { state: 'running', percent: 10, text: '下载中 1.0 MB / 10.0 MB (10%)' }],
    [{ phase: 'verify' }, { state: 'running', percent: 100, text: '校验文件完整性…' }],
    [{ phase: 'apply' }, { state: 'running', percent: 100, text: '安装中，应用即将重启…' }],
    [{ phase: 'done' }, { state: 'running', percent: 100, text: '已就绪，正在重启…' }],
    [{ phase: 'error', err: 'digest mismatch' }, { state: 'failed', percent: 0, text: '更新失败：digest mismatch' }],
    [{ phase: 'error', err: '' }, { state: 'failed', percent: 0, text: '更新失败：未知错误' }],
    [{ phase: 'error' }, { state: 'failed', percent: 0, text: '更新失败：未知错误' }],
    [{ phase: 'mystery' }, idle],
    [null, idle],
  ])('%j', (payload, want) => expect(updateViewAfter(progressOf(payload), idle)).toEqual(want));

  it.each([
    [-3, 0],
    [42, 42],
    [250, 100],
    [NaN, 0],
  ])('bar at %d is %d%% wide', (pct, width) => expect(barWidth(pct)).toBe(width));
});

describe('about and account texts', () => {
  it.each([
    ['2026-12-01', 'abcdef0123', '2026-12-01 · abcdef0'],
    ['unknown', 'abcdef0123', 'abcdef0'],
    ['2026-12-01', 'unknown', '2026-12-01'],
    ['', '', '开发构建（无构建戳）'],
  ])('build %s %s', (date, commit, text) => expect(buildText(date, commit)).toBe(text));

  it.each([
    ['admin', false, '管理员'],
    ['teacher', false, '教师'],
    ['student', true, '学生'],
    ['owner', true, '管理员'],
    ['', false, '学生'],
  ])('role %s (admin flag %s) shows %s', (role, admin, badge) => expect(roleBadge(role, admin)).toBe(badge));
});
