// A first-in-first-out cache of strings bounded by its number of entries and
// by the bytes its keys and values hold (two per UTF-16 unit). A hit does not
// refresh an entry: the oldest one added leaves first.
export class BoundedCache {
  private readonly map = new Map<string, string>();
  private bytes = 0;

  constructor(
    private readonly maxEntries: number,
    private readonly maxBytes: number,
  ) {}

  get(key: string): string | undefined {
    return this.map.get(key);
  }

  set(key: string, value: string): void {
    const size = 2 * (key.length + value.length);
    if (size > this.maxBytes || this.map.has(key)) return;
    for (const [oldKey, oldValue] of this.map) {
      if (this.map.size < this.maxEntries && this.bytes + size <= this.maxBytes) break;
      this.map.delete(oldKey);
      this.bytes -= 2 * (oldKey.length + oldValue.length);
    }
    this.map.set(key, value);
    this.bytes += size;
  }

  clear(): void {
    this.map.clear();
    this.bytes = 0;
  }

  keys(): string[] {
    return [...this.map.keys()];
  }
}
