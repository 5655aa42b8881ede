// A worker runs one test file after another in the same DOM (the test
// config's isolate: false): each file starts from an empty document and
// empty storage, as in an environment of its own.
if (typeof document !== 'undefined') {
  document.documentElement.replaceChildren(document.createElement('head'), document.createElement('body'));
  globalThis.localStorage?.clear();
  globalThis.sessionStorage?.clear();
}
