// A host stand-in for unit tests: calls are answered from a table of
// handlers keyed by "Service.Method" and recorded; events are pushed with
// emit. Methods without a handler fail, so a test sees every unexpected call.
import type { StandIn } from '../host/runtime';

export type Handler = (...args: any[]) => unknown;

export interface Call {
  method: string;
  args: unknown[];
}

export class TestHost implements StandIn {
  readonly calls: Call[] = [];
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();

  constructor(public handlers: Record<string, Handler> = {}) {}

  async call(_id: number, method: string, args: unknown[]): Promise<unknown> {
    this.calls.push({ method, args });
    const handler = this.handlers[method];
    if (!handler) throw new Error(`no handler for ${method}`);
    return handler(...args);
  }

  on(event: string, listener: (payload: unknown) => void): () => void {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(listener);
    return () => set!.delete(listener);
  }

  emit(event: string, payload: unknown): void {
    for (const l of [...(this.listeners.get(event) ?? [])]) l(payload);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  methods(): string[] {
    return this.calls.map((c) => c.method);
  }
}

// Lets pending promise callbacks run.
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
}
