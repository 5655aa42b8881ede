// The page's icons, drawn as small stroke pictures on a 24-unit grid. They
// are part of the page, so they show the same on every system: emoji depend
// on a colour-emoji font that a plain desktop may not have.
import type { JSX } from 'solid-js';
import { For } from 'solid-js';

const PATHS = {
  attach: ['M20 11.5 12.4 19a5 5 0 0 1-7.1-7.1l8-8a3.4 3.4 0 0 1 4.8 4.8l-8 8a1.7 1.7 0 0 1-2.4-2.4l7.3-7.3'],
  book: ['M3 5c3-1.3 6-1.3 9 1 3-2.3 6-2.3 9-1v14c-3-1.3-6-1.3-9 1-3-2.3-6-2.3-9-1z', 'M12 6v14'],
  books: ['M4 4h4v16H4z', 'M10 4h4v16h-4z', 'm16 5 3.6-1 3 15.2-3.6 1z'],
  chat: ['M4 5h16v11H9l-5 4z'],
  bell: ['M6 16V11a6 6 0 0 1 12 0v5l2 2H4z', 'M10 20.5a2 2 0 0 0 4 0'],
  note: ['M6 3h9l4 4v14H6z', 'M15 3v4h4', 'M9 12h7M9 16h7'],
  file: ['M6 3h9l4 4v14H6z', 'M15 3v4h4'],
  gear: [
    'M12 15.2a3.2 3.2 0 1 0 0-6.4 3.2 3.2 0 0 0 0 6.4z',
    'M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1',
  ],
  question: ['M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18z', 'M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.7.3-1 .9-1 1.7v.5', 'M12 17.2v.3'],
  bolt: ['M13 2 5 14h6l-1 8 8-12h-6z'],
  cards: ['M4 7h12v13H4z', 'M8 4h12v13'],
  globe: ['M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18z', 'M3 12h18', 'M12 3c-3 3.3-3 14.7 0 18M12 3c3 3.3 3 14.7 0 18'],
  chart: ['M4 20h16', 'M7 20v-6M12 20V8M17 20v-10'],
  trend: ['M4 20h16', 'm4 15 5-5 4 3 7-7', 'M15 6h5v5'],
  target: ['M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18z', 'M12 16a4 4 0 1 0 0-8 4 4 0 0 0 0 8z', 'M12 12.5v-1'],
  calendar: ['M4 6h16v14H4z', 'M4 10h16', 'M8 3v5M16 3v5'],
  search: ['M10.5 17a6.5 6.5 0 1 0 0-13 6.5 6.5 0 0 0 0 13z', 'm15.5 15.5 5 5'],
  school: ['M3 10 12 5l9 5-9 5z', 'M7 12.2V17c3 2 7 2 10 0v-4.8', 'M21 10v5'],
  people: [
    'M9 11a3.5 3.5 0 1 0 0-7 3.5 3.5 0 0 0 0 7z',
    'M3 20c0-3.3 2.7-6 6-6s6 2.7 6 6',
    'M16 4.3a3.5 3.5 0 0 1 0 6.4M18 14.3c1.8.8 3 2.8 3 5.7',
  ],
  fire: ['M12 21c-3.9 0-7-2.7-7-6.5 0-3.9 3.5-5.6 4-10 2.5 1.5 3.5 4 3.5 6 1-.7 1.7-2 2-3.3 2.2 1.8 4.5 4.3 4.5 7.3 0 3.8-3.1 6.5-7 6.5z'],
  warning: ['M12 3 2 20h20z', 'M12 9.5v5', 'M12 17.2v.3'],
  check: ['m4.5 12.5 5 5 10-11'],
  cross: ['m6 6 12 12M18 6 6 18'],
  skip: ['m5 5 8 7-8 7z', 'M17 5v14'],
  rocket: [
    'M12 15c4-2.5 7-6.5 7.5-12-5.5.5-9.5 3.5-12 7.5z',
    'M7.5 10.5 4 11l-1 3 4 .5M13.5 16.5 13 20l-3 1-.5-4',
    'M6 18l-2 2',
  ],
  pencil: ['M4 20h4L19 9l-4-4L4 16z', 'm13.5 6.5 4 4'],
  repeat: ['M4 11V9a3 3 0 0 1 3-3h12', 'm16 3 3 3-3 3', 'M20 13v2a3 3 0 0 1-3 3H5', 'm8 21-3-3 3-3'],
  cap: ['M2 9.5 12 5l10 4.5L12 14z', 'M6 11.5V16c3.5 2.5 8.5 2.5 12 0v-4.5'],
  spark: ['M12 3c.6 4.3 2.7 6.4 7 7-4.3.6-6.4 2.7-7 7-.6-4.3-2.7-6.4-7-7 4.3-.6 6.4-2.7 7-7z'],
} as const satisfies Record<string, readonly string[]>;

export type IconName = keyof typeof PATHS;
export const ICON_NAMES = Object.keys(PATHS) as IconName[];

// Decorative: the text beside it says what it means. With a title it stands
// alone and is named by that title.
export function Icon(props: { name: IconName; title?: string }): JSX.Element {
  return (
    <svg
      class="icon"
      data-icon={props.name}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="1.8"
      stroke-linecap="round"
      stroke-linejoin="round"
      role={props.title ? 'img' : undefined}
      aria-hidden={props.title ? undefined : 'true'}
      aria-label={props.title}
    >
      <For each={PATHS[props.name] as readonly string[]}>{(d) => <path d={d} />}</For>
    </svg>
  );
}
