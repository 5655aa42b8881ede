// The page runtime: how calls and events reach the host. One bundle serves
// three settings, chosen once at load:
//
//  - the desktop window (WebKit): the page dispatches each JSON message as the
//    `detail` of a cancelable CustomEvent "zendro:host" on its document; the
//    shell's relay (top frame only, in a script world of its own) cancels it
//    and hands it to the host, which answers through the functions the page
//    installs as `window.__zendroHost`. No frame or window the page makes can
//    reach the host;
//  - the test stand-in: a browser test installs `window.__hostStandIn` before
//    the page's scripts run and answers from its own tables;
//  - none: a plain browser; the page runs without a backend.
//
// Messages from the page to the shell (one JSON text each):
//   {"kind":"call","callId":N,"methodId":N,"method":"Service.Method","args":[...]}
//   {"kind":"dialog","callId":N,"options":{title,multiple,directories,filters}}
//   {"kind":"browser","callId":N,"url":"..."}
// The shell answers each with `__zendroHost.resolve(callId, value)` or
// `__zendroHost.reject(callId, errorText)`, or, for a long answer, with
// `__zendroHost.fetchAnswer(callId)`: the answer is the JSON body at
// `/_answers/<callId>` of the page's own origin, to be fetched once. It
// delivers events with `__zendroHost.emit(name, payload)`.

export interface HostEvent<T = unknown> {
  data: T;
}

export interface FileFilter {
  name: string;
  pattern: string;
}

export interface FileDialogOptions {
  title: string;
  multiple: boolean;
  directories: boolean;
  filters: FileFilter[];
}

export interface Runtime {
  readonly kind: 'webkit' | 'stand-in';
  call(methodId: number, method: string, args: unknown[]): Promise<unknown>;
  on(event: string, listener: (event: HostEvent) => void): () => void;
  openFileDialog(options: FileDialogOptions): Promise<string[]>;
  openURL(url: string): Promise<void>;
  // Asks the user where to keep a file the page made; the path written, or
  // null when the user cancelled.
  saveFile(suggestedName: string, content: string): Promise<string | null>;
}

// What a browser test installs before the page loads.
export interface StandIn {
  call(methodId: number, method: string, args: unknown[]): Promise<unknown>;
  on(event: string, listener: (payload: unknown) => void): () => void;
  openFileDialog?(options: FileDialogOptions): Promise<string[] | null>;
  openURL?(url: string): Promise<void>;
  saveFile?(suggestedName: string, content: string): Promise<string | null>;
}

interface WebKitWindow {
  document?: EventTarget;
  CustomEvent?: typeof CustomEvent;
  __hostStandIn?: StandIn;
  __zendroHost?: unknown;
  fetch?: typeof fetch;
}

const HOST_EVENT = 'zendro:host';

// How a message reaches the desktop window's relay, or null without one: the
// relay cancels every "zendro:host" event, so dispatchEvent returns false.
function hostRelay(win: WebKitWindow): ((message: string) => void) | null {
  const doc = win.document;
  const Event = win.CustomEvent;
  if (!doc || typeof doc.dispatchEvent !== 'function' || !Event) return null;
  const taken = (detail?: string) => !doc.dispatchEvent(new Event(HOST_EVENT, { detail, cancelable: true }));
  if (!taken()) return null;
  return (message) => {
    if (!taken(message)) throw new HostError('the host did not take the message');
  };
}

// An error carrying the host's error text as its message.
export class HostError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'HostError';
  }
}

type Listener = (event: HostEvent) => void;

function webkitRuntime(win: WebKitWindow, post: (message: string) => void): Runtime {
  let nextId = 1;
  const pending = new Map<number, { resolve(v: unknown): void; reject(e: Error): void }>();
  const listeners = new Map<string, Set<Listener>>();
  win.__zendroHost = {
    resolve(callId: number, value: unknown) {
      const p = pending.get(callId);
      pending.delete(callId);
      p?.resolve(value);
    },
    reject(callId: number, message: unknown) {
      const p = pending.get(callId);
      pending.delete(callId);
      p?.reject(new HostError(typeof message === 'string' ? message : String(message)));
    },
    fetchAnswer(callId: number) {
      const p = pending.get(callId);
      pending.delete(callId);
      if (!p) return;
      const url = `/_answers/${callId}`;
      (win.fetch ? win.fetch(url) : fetch(url))
        .then((r) => (r.ok ? r.json() : Promise.reject(new HostError(`answer ${callId}: ${r.status}`))))
        .then(p.resolve, (e: unknown) => p.reject(e instanceof Error ? e : new HostError(String(e))));
    },
    emit(name: string, payload: unknown) {
      for (const l of [...(listeners.get(name) ?? [])]) l({ data: payload });
    },
  };
  const send = (message: Record<string, unknown>) =>
    new Promise<unknown>((resolve, reject) => {
      const callId = nextId++;
      pending.set(callId, { resolve, reject });
      try {
        post(JSON.stringify({ ...message, callId }));
      } catch (e) {
        pending.delete(callId);
        reject(e instanceof Error ? e : new HostError(String(e)));
      }
    });
  return {
    kind: 'webkit',
    call: (methodId, method, args) => send({ kind: 'call', methodId, method, args }),
    on(event, listener) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(listener);
      return () => set!.delete(listener);
    },
    openFileDialog: async (options) => {
      const paths = await send({ kind: 'dialog', options });
      return Array.isArray(paths) ? paths.filter((p): p is string => typeof p === 'string') : [];
    },
    openURL: async (url) => {
      await send({ kind: 'browser', url });
    },
    saveFile: async (name, content) => {
      const path = await send({ kind: 'save', name, content });
      return typeof path === 'string' ? path : null;
    },
  };
}

function standInRuntime(standIn: StandIn): Runtime {
  return {
    kind: 'stand-in',
    call: (methodId, method, args) => standIn.call(methodId, method, args),
    on: (event, listener) => standIn.on(event, (payload) => listener({ data: payload })),
    openFileDialog: async (options) => (await standIn.openFileDialog?.(options)) ?? [],
    openURL: async (url) => {
      await standIn.openURL?.(url);
    },
    saveFile: async (name, content) => (await standIn.saveFile?.(name, content)) ?? null,
  };
}

export function detectRuntime(win: unknown = globalThis): Runtime | null {
  const w = win as WebKitWindow;
  const relay = hostRelay(w);
  if (relay) return webkitRuntime(w, relay);
  if (w.__hostStandIn) return standInRuntime(w.__hostStandIn);
  return null;
}

let current: Runtime | null = null;

export function setRuntime(runtime: Runtime | null): void {
  current = runtime;
}

export function runtime(): Runtime | null {
  return current;
}

export const NO_BACKEND_ERROR = 'no backend';

// Used by the generated wrappers.
export function invoke(methodId: number, method: string, args: unknown[]): Promise<unknown> {
  if (!current) return Promise.reject(new HostError(NO_BACKEND_ERROR));
  return current.call(methodId, method, args);
}
