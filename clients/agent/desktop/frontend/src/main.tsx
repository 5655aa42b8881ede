import './ui/app.css';
import { render } from 'solid-js/web';
import { PageState } from './boot/page';
import { App } from './ui/App';

const page = new PageState();
render(() => <App page={page} />, document.getElementById('app')!);
void page.load();
