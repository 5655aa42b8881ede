// The agent stack (the model, the tools, the notes, the knowledge base and
// the memory) as the page sees it. It is waiting from the page's start and
// from each sign-in until the host has run its start, then up or failed.
// The views that read from it follow `generation`, which moves on each time
// the host says it started the stack again (a sign-in, a change of model),
// so they read once it is there, without asking in a loop.
import { batch, createSignal } from 'solid-js';

export type StackState = 'waiting' | 'up' | 'failed';

// The event the host sends after each start of the stack, {ok}.
export const STACK_READY_EVENT = 'agent:ready';

export class AgentStack {
  private readonly stateSignal = createSignal<StackState>('waiting');
  private readonly generationSignal = createSignal(0);
  private waiters: (() => void)[] = [];

  state = () => this.stateSignal[0]();
  generation = () => this.generationSignal[0]();
  waiting = () => this.stateSignal[0]() === 'waiting';

  // A start is under way (the page's start, a sign-in) or no user is signed
  // in to start it for.
  wait(): void {
    this.stateSignal[1]('waiting');
  }

  // The host says a start ended: every reader reads again.
  heard(ok: boolean): void {
    this.settle(ok, true);
  }

  // The start the page asked for answered. The host's event may come before
  // or after this answer; the readers read again only for the first.
  answered(ok: boolean): void {
    this.settle(ok, false);
  }

  // Settles at once while the stack is not waiting; resolves whether the
  // start went well or not, since a send then meets the host's own answer.
  settled(): Promise<void> {
    if (!this.waiting()) return Promise.resolve();
    return new Promise((resolve) => this.waiters.push(resolve));
  }

  private settle(ok: boolean, always: boolean): void {
    if (!always && !this.waiting()) return;
    batch(() => {
      this.stateSignal[1](ok ? 'up' : 'failed');
      this.generationSignal[1]((n) => n + 1);
    });
    const waiters = this.waiters;
    this.waiters = [];
    for (const resolve of waiters) resolve();
  }
}

// The key a reader follows: nothing while the stack is waiting, else a new
// value for each start, so a resource keyed on it reads once per start.
export function stackKey(stack: AgentStack): number | false {
  return stack.waiting() ? false : stack.generation();
}
