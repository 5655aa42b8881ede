import './ui/app.css';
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
void page.load().then(() => framePainted('screen'));
// The typesetter follows the first frame.
requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => void loadFormulas(), 0)));
