import './ui/app.css';
import { createEffect, createRoot } from 'solid-js';
import { render } from 'solid-js/web';
import { framePainted } from './boot/first_frames';
import { PageState } from './boot/page';
import { runtime } from './host/runtime';
import { loadFormulas } from './render/formula';
import { openLinksThroughHost } from './render/sanitize';
import { App } from './ui/App';
import { applyStoredAppearance, installFit } from './ui/appearance';

framePainted('first');
applyStoredAppearance();
const page = new PageState();
// Links open in the system browser; the web view never navigates away.
openLinksThroughHost(document, (url) => runtime()?.openURL(url));
render(() => <App page={page} />, document.getElementById('app')!);
installFit();
void page.load();
// The first screen (the sign-in screen or the main view) is built as soon as
// the settings say which, before the agent's start has ended; the list of
// conversations follows when it is read.
const paintedOnce = (name: 'screen' | 'list', done: () => boolean) =>
  createRoot((dispose) =>
    createEffect(() => {
      if (!done()) return;
      framePainted(name);
      dispose();
    }),
  );
paintedOnce('screen', () => page.ready[0]());
paintedOnce('list', () => page.listed[0]());
// The typesetter follows the first frame.
requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => void loadFormulas(), 0)));
