// The page's own source files, for lints over them: TypeScript and TSX under
// a folder, without tests, generated bindings or these test helpers.
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';

export function pageSources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'testing' ? [] : pageSources(path);
    return /\.(ts|tsx)$/.test(name) && !/\.test\.tsx?$/.test(name) && !/\.gen\.ts$/.test(name) ? [path] : [];
  });
}
