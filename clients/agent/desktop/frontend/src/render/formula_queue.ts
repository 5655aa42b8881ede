// Typesets the formulas that messages were first shown without, after the
// frame that shows them is painted and a few at a time, so that opening a
// conversation paints its text at once and no frame waits long for the
// typesetter. Each formula replaces its placeholder in the message's element.
// The newest request goes first: the rows built last are the ones the user
// is looking at (the tail, or the rows a scroll just reached).
import { formulasLoaded, loadFormulas, renderFormula } from './formula';
import type { PendingFormula } from './markdown';

// Work per slice, in milliseconds; a slice always typesets one formula.
export const SLICE_MS = 8;

interface Job {
  root: HTMLElement;
  pending: PendingFormula[];
  next: number;
}

const jobs: Job[] = [];
let scheduled = false;
const idleWaiters: (() => void)[] = [];

// Queues the formulas of `root`, which holds their placeholders; the
// returned function drops what is left (the element is going away).
export function typesetLater(root: HTMLElement, pending: PendingFormula[]): () => void {
  if (pending.length === 0) return () => {};
  const job: Job = { root, pending, next: 0 };
  jobs.push(job);
  schedule();
  return () => {
    const i = jobs.indexOf(job);
    if (i >= 0) jobs.splice(i, 1);
    if (jobs.length === 0) wakeIdle();
  };
}

// Runs `fn` once nothing is left to typeset.
export function whenTypeset(fn: () => void): void {
  if (jobs.length === 0) fn();
  else idleWaiters.push(fn);
}

export function pendingFormulaJobs(): number {
  return jobs.length;
}

function schedule(): void {
  if (scheduled) return;
  scheduled = true;
  // A task queued from a frame callback runs after that frame is painted.
  requestAnimationFrame(() => setTimeout(slice, 0));
}

function slice(): void {
  scheduled = false;
  if (!formulasLoaded()) {
    scheduled = true;
    void loadFormulas().then(() => {
      scheduled = false;
      schedule();
    });
    return;
  }
  const end = performance.now() + SLICE_MS;
  do {
    const job = jobs[jobs.length - 1];
    if (!job) break;
    if (!job.root.isConnected) {
      jobs.pop();
      continue;
    }
    const i = job.next++;
    if (job.next >= job.pending.length) jobs.pop();
    const { source, display } = job.pending[i];
    const html = renderFormula(source, display);
    const holder = job.root.querySelector(`[data-formula-pending="${i}"]`);
    if (holder) holder.outerHTML = html;
  } while (performance.now() < end);
  if (jobs.length > 0) schedule();
  else wakeIdle();
}

function wakeIdle(): void {
  for (const fn of idleWaiters.splice(0)) fn();
}
