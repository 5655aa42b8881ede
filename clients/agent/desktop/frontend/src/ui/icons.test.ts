import { readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';
import { pageSources } from '../testing/sources';

// Characters drawn in colour by an emoji font by default, and the selector
// that asks for that presentation. A desktop without such a font shows a
// box, so the page draws its icons itself (icons.tsx).
const EMOJI = /\p{Emoji_Presentation}|\uFE0F/gu;

describe('icons', () => {
  it('no text the page shows relies on an emoji font', () => {
    const root = join(__dirname, '..');
    const found = pageSources(root).flatMap((file) =>
      readFileSync(file, 'utf8')
        .split('\n')
        .flatMap((line, i) => [...line.matchAll(EMOJI)].map((m) => `${relative(root, file)}:${i + 1}: ${m[0]}`)),
    );
    expect(found).toEqual([]);
  });
});
