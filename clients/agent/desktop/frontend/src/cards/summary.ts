// The one-line summary of a tool's input shown in the tool row's head.

function cut(text: string, max: number): string {
  return text.length > max ? text.slice(0, max - 1) + '…' : text;
}

function shorten(text: string, max: number): string {
  return cut(text.replace(/\s+/g, ' '), max);
}

function showable(value: unknown): string | null {
  if (typeof value === 'string') return value === '' ? null : value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  if (Array.isArray(value)) return value.length > 0 ? `[${value.length}]` : null;
  return null;
}

export function toolInputSummary(input: string): string {
  const text = input.trim();
  if (text === '') return '';
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return shorten(text, 56);
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return shorten(text, 56);
  const entries = Object.entries(parsed as Record<string, unknown>);
  if (entries.length === 0) return '';
  const parts: string[] = [];
  for (const [key, value] of entries) {
    const shown = showable(value);
    if (shown === null) continue;
    parts.push(`${key}=${shorten(shown, 32)}`);
    if (parts.length === 2) break;
  }
  return parts.length === 0 ? shorten(text, 56) : cut(parts.join('  '), 56);
}
