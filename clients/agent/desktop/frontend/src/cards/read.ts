// Lenient readers for tool results: numbers only when finite, texts only
// when texts, lists only when lists. A card parser decides what is required.

export type Obj = Record<string, unknown>;

export function obj(v: unknown): Obj {
  return v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Obj) : {};
}
export function isObj(v: unknown): v is Obj {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}
export function num(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}
export function str(v: unknown): string {
  return typeof v === 'string' ? v : '';
}
export function list(v: unknown): unknown[] {
  return Array.isArray(v) ? v : [];
}
export function has(o: Obj, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(o, key) && o[key] !== undefined && o[key] !== null;
}
// A number that is present and finite.
export function present(o: Obj, key: string): boolean {
  return typeof o[key] === 'number' && Number.isFinite(o[key] as number);
}
// The date part of a timestamp text.
export function datePart(v: unknown): string {
  return str(v).slice(0, 10);
}
// Characters 6 to 10 of a date ("MM-DD" of "YYYY-MM-DD").
export function monthDay(v: unknown): string {
  return str(v).slice(5, 10);
}
export function hostOf(url: string): string {
  try {
    return new URL(url).hostname.replace(/^www\./, '');
  } catch {
    return '';
  }
}
// The objects of a list (anything else in it as an empty object).
export function objs(v: unknown): Obj[] {
  return list(v).map(obj);
}
// The texts of a list; anything else in it is left out.
export function texts(v: unknown): string[] {
  return list(v).filter((x): x is string => typeof x === 'string');
}
// True only for true itself.
export function flag(v: unknown): boolean {
  return v === true;
}
// A text, or a number written as text.
export function textOrNumber(v: unknown): string {
  return typeof v === 'number' ? String(v) : str(v);
}

type Readers = Record<string, (v: unknown) => unknown>;
// The fields of `o` named by `readers`, each read by its reader:
// fields(o, { id: num, title: str }) is { id: num(o.id), title: str(o.title) }.
export function fields<R extends Readers>(o: Obj, readers: R): { [K in keyof R]: ReturnType<R[K]> } {
  const out: Record<string, unknown> = {};
  for (const [key, read] of Object.entries(readers)) out[key] = read(o[key]);
  return out as { [K in keyof R]: ReturnType<R[K]> };
}
