import { describe, expect, it } from 'vitest';
import { fontSizeOf, openListOf, readKey, sidebarOpenOf, themeOf, writeKey } from './appearance';

describe('stored choices', () => {
  it.each([
    ['dark', 'dark'],
    ['light', 'light'],
    [null, 'light'],
    ['blue', 'light'],
  ])('theme %s reads %s', (v, want) => expect(themeOf(v)).toBe(want));
  it.each([
    ['sm', 'sm'],
    ['xl', 'xl'],
    [null, 'md'],
    ['huge', 'md'],
  ])('font size %s reads %s', (v, want) => expect(fontSizeOf(v)).toBe(want));
  it.each([
    ['0', false],
    ['1', true],
    [null, true],
  ])('sidebar %s reads open=%s', (v, want) => expect(sidebarOpenOf(v)).toBe(want));
  it.each([
    ['notes', 'notes'],
    ['history', 'history'],
    ['NOTES', 'history'],
    [null, 'history'],
  ])('open list %s reads %s', (v, want) => expect(openListOf(v)).toBe(want));

  it('storage that throws is ignored', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('full');
      },
    };
    expect(readKey('zendro-theme', broken)).toBeNull();
    expect(() => writeKey('zendro-theme', 'dark', broken)).not.toThrow();
  });
});
