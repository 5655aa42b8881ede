// A yes-or-no question before an action that cannot be undone, in the web
// view's own confirmation dialog.
export function confirmText(question: string): boolean {
  try {
    return globalThis.confirm?.(question) === true;
  } catch {
    return false;
  }
}
