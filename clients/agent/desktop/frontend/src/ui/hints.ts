// The hints of the composer's tip line and the empty conversation: the text
// shown and the phrase a click puts into the composer (Chinese in both
// languages).
export interface Hint {
  shown: string;
  phrase: string;
}

export const HINTS: readonly Hint[] = [
  { shown: '想练手？说「随机出 10 道第三章的练习」', phrase: '随机出10道第三章的练习' },
  { shown: '先刷小题？说「出 5 道这几节的简单小题」', phrase: '出5道这几节的简单小题' },
  { shown: '今天做什么？说「今天要做什么」', phrase: '今天要做什么' },
  { shown: '想复习？说「帮我复习昨天做错的题」', phrase: '帮我复习昨天做错的题' },
  { shown: '出题？说「帮我出一道选择题」', phrase: '帮我出一道选择题' },
  { shown: '看进度？说「我这几章学得怎么样」', phrase: '我这几章学得怎么样' },
];

export const HINT_ROTATE_MS = 9_000;
