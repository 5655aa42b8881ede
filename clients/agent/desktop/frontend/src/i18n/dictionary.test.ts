// A lint over the page's sources: every literal passed to T has a dictionary
// entry with the same placeholders, every entry keeps its key's placeholders,
// and no entry of an area whose screens exist goes unused.
import { readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';
import { type Area, DICTIONARY, SECTIONS } from './dictionary';
import { pageSources } from '../testing/sources';
import { placeholders } from './lang';

// Areas whose screens are built; the others' entries wait for their screens.
const BUILT_AREAS: Area[] = ['bridge', 'messages', 'inspector', 'screens', 'signin', 'settings', 'followup'];

const root = join(__dirname, '..');

const files = pageSources(root).filter((f) => !f.endsWith(join('i18n', 'dictionary.ts')));
const texts = new Map(files.map((f) => [relative(root, f), readFileSync(f, 'utf8')]));

// T('...') and T("...") with a plain literal as the first argument.
const T_CALL = /\bT\(\s*(['"])((?:\\.|(?!\1).)*)\1/g;
const LITERAL = /(['"])((?:\\.|(?!\1)[^\n])*)\1/g;
const unescape = (s: string) => s.replace(/\\(.)/g, '$1');

describe('dictionary lint', () => {
  it('every literal passed to T has an entry with the same placeholders', () => {
    const problems: string[] = [];
    let count = 0;
    for (const [file, text] of texts) {
      for (const m of text.matchAll(T_CALL)) {
        count++;
        const key = unescape(m[2]);
        const value = DICTIONARY[key];
        if (value === undefined) problems.push(`${file}: no entry for ${JSON.stringify(key)}`);
        else if (placeholders(value).sort().join() !== placeholders(key).sort().join())
          problems.push(`${file}: placeholders differ for ${JSON.stringify(key)}`);
      }
    }
    expect(count).toBeGreaterThan(10);
    expect(problems).toEqual([]);
  });

  it('every entry keeps the placeholders of its key', () => {
    const problems = Object.entries(DICTIONARY)
      .filter(([k, v]) => placeholders(k).sort().join() !== placeholders(v).sort().join())
      .map(([k, v]) => `${k} -> ${v}`);
    expect(problems).toEqual([]);
  });

  it('each text has one entry across the areas', () => {
    const seen = new Map<string, string>();
    const dupes: string[] = [];
    for (const [area, entries] of Object.entries(SECTIONS)) {
      for (const key of Object.keys(entries)) {
        if (seen.has(key)) dupes.push(`${key} in ${seen.get(key)} and ${area}`);
        seen.set(key, area);
      }
    }
    expect(dupes).toEqual([]);
  });

  it('no entry of a built area is unused', () => {
    const used = new Set<string>();
    for (const text of texts.values()) for (const m of text.matchAll(LITERAL)) used.add(unescape(m[2]));
    const unused = BUILT_AREAS.flatMap((area) => Object.keys(SECTIONS[area]).filter((k) => !used.has(k)));
    expect(unused).toEqual([]);
  });
});
